#pragma once

#include <csignal>
#include <cstddef>
#include <exception>
#include <string>

namespace kq_crash {
struct CrashContext;
}

// Turns a crash anywhere in the process (a fatal signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT; or an uncaught C++ exception) into a text dump file in the program folder, named
// "<folder>/<program>_YYYY_MM_DD_hh_mm_ss.dmp", and then lets the process die by that signal.
//
// Construct one instance first thing in main and keep it until the end. Only the first live
// instance is armed; further ones do nothing. The signal handlers run on an alternate stack
// (for the constructing thread) so that a stack overflow there can still be reported.
// Everything the handler needs is prepared here, because the handler itself may only make
// async-signal-safe calls.
class MiniDumper
{
public:
    // `print`: report a dump that could not be written on stderr.
    explicit MiniDumper(bool print);
    ~MiniDumper();

    MiniDumper(const MiniDumper&) = delete;
    MiniDumper& operator=(const MiniDumper&) = delete;

private:
    static constexpr int kSignalCount = 5;
    static const int kSignals[kSignalCount];

    static void OnFatalSignal(int signal, siginfo_t* info, void* ucontext);
    static void OnTerminate();
    static bool ClaimDump();
    static void PassOn(int signal);

    void InstallAlternateStack();
    void RemoveAlternateStack();
    void WriteDump(const kq_crash::CrashContext& context) const;
    void PrintOutcome(const char* text) const;

    bool m_armed = false;
    bool m_print = false;
    std::string m_programPath;  // full path of the running program
    std::string m_dumpPrefix;   // program folder and program name, see DumpPrefixFromProgramPath
    long m_utcOffset = 0;       // local time offset, taken once: localtime is not signal-safe
    struct sigaction m_previousActions[kSignalCount] = {};
    std::terminate_handler m_previousTerminate = nullptr;
    char* m_altStack = nullptr;
    std::size_t m_altStackSize = 0;
    stack_t m_previousAltStack = {};
};
