// Ending the process and the library while streams run: returning from main exits 0, after the
// stop no pool or live-loop thread is left, and a start after the stop brings the threads back
// for the streams made before it and for new ones.

#include <gtest/gtest.h>

#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

int run_probe(const char* mode)
{
    const std::string program = KQ_BUFFER_EXIT_PROBE;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BufferExit, ReturningFromMainWhileStreamsRunExitsZero)
{
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run_probe("return"), 0) << "run " << i;
    }
}

TEST(BufferExit, StopLeavesNoPoolOrLiveLoopThread)
{
    EXPECT_EQ(run_probe("release"), 0);
}

TEST(BufferExit, StartAfterTheStopPlaysOldAndNewStreams)
{
    EXPECT_EQ(run_probe("restart"), 0);
}

}  // namespace
