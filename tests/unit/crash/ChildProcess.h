#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace kq_crash_test {

// How a child process ended.
struct ChildEnd
{
    bool signaled = false;
    int signal = 0;     // when signaled
    int exitCode = -1;  // when it exited
    std::string errorOutput;
};

// A child process started with fork and exec, its stderr going to a file. It never leaves a
// core file: crashing is what these children are for. A child still running when the object
// goes away is killed.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `environment` entries ("NAME=value") are added to, or replace, the test's own.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& errorFile);
    pid_t Pid() const { return m_pid; }
    // True while the child has not ended; reaps it when it has.
    bool Running();
    ChildEnd Wait();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_errorFile;
};

// Runs a program to its end.
ChildEnd RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& errorFile);

}  // namespace kq_crash_test
