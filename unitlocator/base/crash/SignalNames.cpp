/*
 * Maps signal numbers and siginfo codes to their symbolic names for the crash report. Signals go
 * through a switch, and codes through a linear scan of a fixed table.
 */
#include "base/crash/SignalNames.h"

#include <csignal>

namespace kq_crash {

namespace {

struct CodeName
{
    // An entry with 0 here matches whichever signal is asked for.
    int signal;  // 0: any signal
    int code;
    const char* name;
};

// Kernel codes are per signal; the sender codes (zero and below) are shared by all signals.
const CodeName kCodeNames[] = {
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
    {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},
    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {0, SI_USER, "SI_USER"},
    {0, SI_QUEUE, "SI_QUEUE"},
    {0, SI_TKILL, "SI_TKILL"},
    {0, SI_KERNEL, "SI_KERNEL"},
};

}  // namespace

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
    }
}

const char* SignalCodeName(int signal, int code)
{
    for (const CodeName& entry : kCodeNames) {
        // The signal must match as well, because kernel codes reuse the same small values across
        // different signals. A SIGBUS code alone could otherwise be reported under a SIGSEGV name.
        // The first matching entry wins.
        if ((entry.signal == signal || entry.signal == 0) && entry.code == code) {
            return entry.name;
        }
    }
    // A pair with no entry, including any kernel code of an unlisted signal, gives null.
    return nullptr;
}

}  // namespace kq_crash
