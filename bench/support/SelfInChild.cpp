/*
 * Forks, runs the given program in the child with the given arguments, and waits for the child to
 * finish.
 */
#include "bench/support/SelfInChild.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kq_bench {

bool RunSelfInChild(const char* self, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::execv(self, argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The result is false if waitpid fails, if the child was killed by a signal, or if exec failed
    // and the child exited with 127.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kq_bench
