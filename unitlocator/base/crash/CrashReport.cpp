/*
 * Writes a plain-text crash report to a file descriptor from a signal handler's data.
 * ContextFromSignal turns the handler's siginfo and ucontext into a CrashContext. WriteCrashReport
 * formats that context with the time, thread and backtrace, then appends /proc/self/maps. Text is
 * built in fixed stack buffers through CrashText and moved with raw open, read and close calls.
 * PrepareBacktrace makes an early backtrace call, so the loading that backtrace does on its first
 * use has already happened before a crash.
 */
#include "base/crash/CrashReport.h"

#include "base/crash/CrashText.h"
#include "base/crash/SignalNames.h"

#include <cerrno>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kq_crash {

namespace {

// Frames beyond 128 are left out of the backtrace.
constexpr int kMaxFrames = 128;

std::uintptr_t InstructionPointer(const void* ucontext)
{
    // A null context, or an architecture not listed below, gives 0, which ContextFromSignal
    // reports as no instruction.
    if (ucontext == nullptr) {
        return 0;
    }
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Copies a /proc file to `fd`. A file that cannot be opened is noted in the report, which is
// not a failure of the report itself.
bool CopyProcFile(int fd, const char* path)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        // 14 is the text's length without its terminator.
        return WriteAll(fd, "(unavailable)\n", 14);
    }
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(source, chunk, sizeof(chunk));
        // A read cut short by a signal is retried. End of file or any other read error ends the
        // copy without failing it; only a failed write does.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (!WriteAll(fd, chunk, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    // close may overwrite errno, so the value left by the copy is restored for the caller.
    const int savedErrno = errno;
    ::close(source);
    errno = savedErrno;
    return ok;
}

// The thread's name as the kernel keeps it, without the trailing newline.
void AppendThreadName(CrashText& out, long tid)
{
    char pathBuffer[64];
    CrashText path(pathBuffer, sizeof(pathBuffer));
    // Example: tid 1234 gives "/proc/self/task/1234/comm".
    path.Append("/proc/self/task/").AppendDecimal(tid).Append("/comm");
    const int fd = ::open(path.Data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // The kernel keeps thread names to 15 characters followed by a newline, so 32 bytes read the
    // whole name.
    char name[32];
    const ssize_t got = ::read(fd, name, sizeof(name));
    ::close(fd);
    if (got <= 0) {
        return;
    }
    std::size_t length = static_cast<std::size_t>(got);
    while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\0')) {
        --length;
    }
    out.Append(" \"").Append(name, length).Append('"');
}

}  // namespace

CrashContext ContextFromSignal(int signal, const siginfo_t* info, const void* ucontext)
{
    CrashContext context;
    context.signal = signal;
    if (info != nullptr) {
        context.hasCode = true;
        context.code = info->si_code;
        // An si_code of 0 or below comes from kill, sigqueue, tgkill and the like, which fill
        // si_pid and si_uid. A positive code is read as raised by the kernel, and si_addr is then
        // taken as the fault address.
        if (info->si_code > 0) {
            context.hasFaultAddress = true;
            context.faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
        } else {
            context.hasSender = true;
            context.senderPid = info->si_pid;
            context.senderUid = info->si_uid;
        }
    }
    context.instruction = InstructionPointer(ucontext);
    // An instruction pointer of 0 counts as unknown and is left out of the report.
    context.hasInstruction = context.instruction != 0;
    return context;
}

bool WriteCrashReport(int fd, const CrashContext& context, const char* programPath,
                      const CivilTime& localTime)
{
    // The header part is built in this 8 KiB stack buffer and written in one go; the backtrace and
    // the memory map go straight to fd.
    char buffer[8192];
    CrashText text(buffer, sizeof(buffer));
    const long pid = ::getpid();
    // The thread id comes from the gettid syscall; it equals the pid only on the main thread,
    // which the comparison below marks.
    const long tid = ::syscall(SYS_gettid);

    text.Append("Crash report\n");
    text.Append("Program: ").Append(programPath).Append('\n');
    text.Append("Process: ").AppendDecimal(pid).Append('\n');
    // Zero padding to fixed widths gives every time the same YYYY-MM-DD hh:mm:ss shape.
    text.Append("Time: ").AppendDecimal(localTime.year, 4, '0');
    text.Append('-').AppendDecimal(localTime.month, 2, '0');
    text.Append('-').AppendDecimal(localTime.day, 2, '0');
    text.Append(' ').AppendDecimal(localTime.hour, 2, '0');
    text.Append(':').AppendDecimal(localTime.minute, 2, '0');
    text.Append(':').AppendDecimal(localTime.second, 2, '0').Append(" local\n");

    text.Append("Signal: ").AppendDecimal(context.signal);
    if (const char* name = SignalName(context.signal)) {
        text.Append(" (").Append(name).Append(')');
    }
    text.Append('\n');
    if (context.hasCode) {
        text.Append("Code: ").AppendDecimal(context.code);
        if (const char* name = SignalCodeName(context.signal, context.code)) {
            text.Append(" (").Append(name).Append(')');
        }
        text.Append('\n');
    }
    if (context.hasFaultAddress) {
        // Addresses print as 2 * sizeof(void*) hex digits, 16 on a 64-bit build, so every address
        // has the same width.
        text.Append("Fault address: ")
            .AppendHex(context.faultAddress, 2 * sizeof(void*))
            .Append('\n');
    }
    if (context.hasInstruction) {
        text.Append("Instruction: ").AppendHex(context.instruction, 2 * sizeof(void*)).Append('\n');
    }
    if (context.hasSender) {
        text.Append("Sent by: process ").AppendDecimal(context.senderPid);
        text.Append(", user ").AppendDecimal(context.senderUid).Append('\n');
    }
    if (context.cause != nullptr) {
        text.Append("Cause: ").Append(context.cause).Append('\n');
    }
    text.Append("Thread: ").AppendDecimal(tid);
    AppendThreadName(text, tid);
    if (tid == pid) {
        text.Append(" (main thread)");
    }
    text.Append("\n\nBacktrace:\n");
    // A failed write of the text part ends the report with false. The backtrace write below
    // returns nothing to check.
    if (!WriteAll(fd, text)) {
        return false;
    }

    void* frames[kMaxFrames];
    // backtrace_symbols_fd writes the symbol lines straight to fd, with no buffer returned.
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);

    if (!WriteAll(fd, "\nMemory map:\n", 13)) {
        return false;
    }
    // The memory map lets the backtrace addresses be matched to loaded files; the copy's outcome
    // becomes the report's result.
    return CopyProcFile(fd, "/proc/self/maps");
}

void PrepareBacktrace()
{
    // The frames are discarded; only the call itself matters.
    void* frames[4];
    ::backtrace(frames, 4);
}

}  // namespace kq_crash
