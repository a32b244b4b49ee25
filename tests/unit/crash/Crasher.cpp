// A program that installs the crash dump writer and then crashes in the way its one argument
// names. The crash tests run it from a folder of their own and look at what it leaves there.
#include "base/crash/DumpFileName.h"
#include "base/crash/MiniDumper.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void WriteThroughNull()
{
    // The pointer itself volatile: a null the compiler can see is undefined behaviour it may
    // drop the store for, so the crash would depend on the optimisation level.
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}

volatile bool s_keepRecursing = true;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!s_keepRecursing) {
        return frame[0];
    }
    // Not a tail call: the result is used after the call returns.
    return Recurse(depth + 1) + frame[0];
}

void DivideByZero()
{
#if defined(__x86_64__) || defined(__i386__)
    // Both operands volatile: with a constant numerator the compiler replaces the division by
    // a comparison that cannot trap.
    volatile int one = 1;
    volatile int zero = 0;
    volatile int result = one / zero;
    (void)result;
#else
    std::raise(SIGFPE);
#endif
}

void ReadPastFileEnd()
{
    // A page mapped over an empty file has no backing: reading it is a bus error.
    const int fd = memfd_create("crasher", 0);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        std::raise(SIGBUS);
    }
    volatile const char* bytes = static_cast<const char*>(page);
    (void)bytes[0];
}

void CrashInTwoThreadsAtOnce()
{
    std::atomic<int> ready{0};
    auto crash = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        WriteThroughNull();
    };
    std::thread first(crash);
    std::thread second(crash);
    first.join();
    second.join();
}

void ThrowUncaught()
{
    throw std::runtime_error("crash test");
}

// Removes the program's own folder, so that no dump can be created in it.
void RemoveOwnFolder()
{
    const std::string self = kq_crash::RunningProgramPath();
    const std::string folder = self.substr(0, self.rfind('/'));
    unlink(self.c_str());
    rmdir(folder.c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "segv-no-writer") {
        WriteThroughNull();
        return 0;
    }
    if (mode == "segv-after-release") {
        {
            MiniDumper released(true);
        }
        WriteThroughNull();
        return 0;
    }

    MiniDumper dumper(true);
    if (mode == "segv") {
        WriteThroughNull();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "exception") {
        ThrowUncaught();
    } else if (mode == "fpe") {
        DivideByZero();
    } else if (mode == "ill") {
        __builtin_trap();
    } else if (mode == "bus") {
        ReadPastFileEnd();
    } else if (mode == "stack-overflow") {
        return Recurse(0);
    } else if (mode == "two-threads") {
        CrashInTwoThreadsAtOnce();
    } else if (mode == "segv-no-folder") {
        RemoveOwnFolder();
        WriteThroughNull();
    } else if (mode == "exit") {
        return 0;
    }
    std::fprintf(stderr, "mode '%s' did not crash\n", mode.c_str());
    return 3;
}
