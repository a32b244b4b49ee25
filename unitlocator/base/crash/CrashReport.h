#pragma once

#include "base/crash/CivilTime.h"

#include <csignal>
#include <cstdint>

#include <sys/types.h>

namespace kq_crash {

// What the report says about one crash. Filled from the signal's siginfo, or by the terminate
// handler for an uncaught exception.
struct CrashContext
{
    int signal = 0;
    bool hasCode = false;
    int code = 0;
    bool hasFaultAddress = false;  // set for faults the kernel raised (code above zero)
    std::uintptr_t faultAddress = 0;
    bool hasSender = false;  // set for signals sent by a process (kill, raise, abort)
    pid_t senderPid = 0;
    uid_t senderUid = 0;
    bool hasInstruction = false;
    std::uintptr_t instruction = 0;
    const char* cause = nullptr;  // free text, for example the uncaught exception
};

// Reads a signal handler's arguments. Async-signal-safe.
CrashContext ContextFromSignal(int signal, const siginfo_t* info, const void* ucontext);

// Writes the text report to `fd`: program, process, time, signal, code, fault address or
// sender, cause, thread, a backtrace of the calling thread and the process's memory map.
// Async-signal-safe once the backtrace machinery is loaded (see PrepareBacktrace). False when
// a write fails, with errno set.
bool WriteCrashReport(int fd, const CrashContext& context, const char* programPath,
                      const CivilTime& localTime);

// Takes one backtrace so that the unwinder library is loaded now, not inside a signal handler
// where loading it could allocate.
void PrepareBacktrace();

}  // namespace kq_crash
