#include "base/crash/MiniDumper.h"

#include "base/crash/CrashReport.h"
#include "base/crash/CrashText.h"
#include "base/crash/DumpFileName.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kq_crash;

namespace {

// The armed instance; read by the handlers, so it must be lock-free.
std::atomic<MiniDumper*> s_instance{nullptr};
static_assert(std::atomic<MiniDumper*>::is_always_lock_free);

// The thread that writes (or wrote) the process's one dump; 0 while none does.
std::atomic<long> s_dumpingThread{0};
static_assert(std::atomic<long>::is_always_lock_free);

// Text of the uncaught exception, built by the terminate handler (which is not a signal
// handler and so may allocate) before the dump is written.
char s_terminateCause[1024];

constexpr std::size_t kAltStackSize = 128 * 1024;

long CurrentThreadId()
{
    return ::syscall(SYS_gettid);
}

void DescribeUncaughtException(CrashText& out)
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        out.Append("std::terminate called without an active exception");
        return;
    }
    out.Append("uncaught exception of type ");
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    out.Append(status == 0 && readable != nullptr ? readable : type->name());
    std::free(readable);
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        out.Append(": ").Append(e.what());
    } catch (...) {
    }
}

}  // namespace

const int MiniDumper::kSignals[kSignalCount] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

MiniDumper::MiniDumper(bool print) : m_print(print)
{
    MiniDumper* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, this)) {
        return;
    }
    m_armed = true;
    m_programPath = RunningProgramPath();
    m_dumpPrefix = DumpPrefixFromProgramPath(m_programPath);
    m_utcOffset = LocalUtcOffsetNow();
    PrepareBacktrace();
    InstallAlternateStack();

    struct sigaction action = {};
    action.sa_sigaction = &MiniDumper::OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fatal signal on the same thread while the dump is written kills the process
    // at once instead of entering the handler again.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &action, &m_previousActions[i]);
    }
    m_previousTerminate = std::set_terminate(&MiniDumper::OnTerminate);
}

MiniDumper::~MiniDumper()
{
    if (!m_armed) {
        return;
    }
    // Disarm first: a crash from here on takes the handling that was there before.
    s_instance.store(nullptr);
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &m_previousActions[i], nullptr);
    }
    if (std::get_terminate() == &MiniDumper::OnTerminate) {
        std::set_terminate(m_previousTerminate);
    }
    RemoveAlternateStack();
}

void MiniDumper::InstallAlternateStack()
{
    m_altStackSize = kAltStackSize;
    if (m_altStackSize < static_cast<std::size_t>(SIGSTKSZ)) {
        m_altStackSize = SIGSTKSZ;
    }
    m_altStack = new char[m_altStackSize];
    stack_t stack = {};
    stack.ss_sp = m_altStack;
    stack.ss_size = m_altStackSize;
    if (sigaltstack(&stack, &m_previousAltStack) != 0) {
        delete[] m_altStack;
        m_altStack = nullptr;
    }
}

void MiniDumper::RemoveAlternateStack()
{
    if (m_altStack == nullptr) {
        return;
    }
    stack_t current = {};
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_altStack) {
        // Another thread than the constructing one tears us down: that thread may still use
        // the stack, so it stays allocated.
        return;
    }
    stack_t previous = m_previousAltStack;
    if (previous.ss_sp == nullptr) {
        previous.ss_flags = SS_DISABLE;
    }
    sigaltstack(&previous, nullptr);
    delete[] m_altStack;
    m_altStack = nullptr;
}

bool MiniDumper::ClaimDump()
{
    const long self = CurrentThreadId();
    long expected = 0;
    if (s_dumpingThread.compare_exchange_strong(expected, self)) {
        return true;
    }
    if (expected == self) {
        // Our own abort after the dump (the terminate path): one dump per process.
        return false;
    }
    // Another thread writes the dump and then ends the process; wait for that.
    for (;;) {
        ::pause();
    }
}

void MiniDumper::PassOn(int signal)
{
    // The default action ends the process by this signal, so the parent sees a crash and not
    // a clean exit. A fault signal raised here stays pending (it is blocked in the handler)
    // and is delivered as soon as the handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void MiniDumper::OnFatalSignal(int signal, siginfo_t* info, void* ucontext)
{
    const int savedErrno = errno;
    const MiniDumper* self = s_instance.load();
    if (self != nullptr && ClaimDump()) {
        self->WriteDump(ContextFromSignal(signal, info, ucontext));
    }
    PassOn(signal);
    errno = savedErrno;
}

void MiniDumper::OnTerminate()
{
    const MiniDumper* self = s_instance.load();
    std::terminate_handler previous = self != nullptr ? self->m_previousTerminate : nullptr;
    if (self != nullptr && ClaimDump()) {
        CrashText cause(s_terminateCause, sizeof(s_terminateCause));
        DescribeUncaughtException(cause);
        CrashContext context;
        // The process ends by abort() below.
        context.signal = SIGABRT;
        context.cause = cause.Data();
        self->WriteDump(context);
    }
    // The standard handler prints the exception on stderr and aborts; the SIGABRT handler
    // then sees the dump of this thread and writes no second one.
    if (previous != nullptr) {
        previous();
    }
    std::abort();
}

void MiniDumper::WriteDump(const CrashContext& context) const
{
    char nameBuffer[PATH_MAX + 64];
    CrashText name(nameBuffer, sizeof(nameBuffer));
    const CivilTime now = CivilTimeFromSeconds(ShiftedNow(m_utcOffset));
    AppendDumpFileName(name, m_dumpPrefix.c_str(), now);

    char outcomeBuffer[sizeof(nameBuffer) + 128];
    CrashText outcome(outcomeBuffer, sizeof(outcomeBuffer));

    int fd = -1;
    if (m_dumpPrefix.empty()) {
        // Without the program folder the name would point into the current directory.
        errno = ENOENT;
    } else if (name.WasCut()) {
        errno = ENAMETOOLONG;
    } else {
        fd = ::open(name.Data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    }
    if (fd < 0) {
        outcome.Append("Failed to create the mini-dump file '").Append(name.Data());
        outcome.Append("' (error ").AppendDecimal(errno).Append(')');
        PrintOutcome(outcome.Data());
        return;
    }

    const bool written = WriteCrashReport(fd, context, m_programPath.c_str(), now);
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        outcome.Append("Failed to save the mini-dump file to '").Append(name.Data());
        outcome.Append("' (error ").AppendDecimal(writeErrno).Append(')');
        PrintOutcome(outcome.Data());
    }
}

void MiniDumper::PrintOutcome(const char* text) const
{
    if (!m_print) {
        return;
    }
    char buffer[PATH_MAX + 256];
    CrashText message(buffer, sizeof(buffer));
    message.Append("-----------MiniDumper-----------\n").Append(text).Append('\n');
    WriteAll(STDERR_FILENO, message);
}
