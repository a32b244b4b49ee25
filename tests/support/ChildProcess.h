#pragma once

// A child process of a test: fork and exec with the test's environment (plus or in place of some
// entries), its stdout readable by line, its stderr to a file, killed with the test. The one
// place tests start programs: the device simulator, the RTSP server and the crash tests' children.
//
//   kq_test::ChildOptions options;
//   options.stdoutPipe = true;
//   kq_test::ChildProcess child;
//   ASSERT_TRUE(child.Start({"/usr/bin/python3", script}, options)) << child.Error();
//   std::string line;
//   ASSERT_EQ(child.ReadLine(line, 30000), kq_test::ChildProcess::Line::complete);
//
// Plain C++ (no Qt), so that sanitizer builds see every thread it touches.

#include <string>
#include <vector>

#include <sys/types.h>

namespace kq_test {

// How a child process ended.
struct ChildEnd
{
    bool signaled = false;
    int signal = 0;           // when signaled
    int exitCode = -1;        // when it exited
    std::string errorOutput;  // what it wrote to its error file, when it had one
};

struct ChildOptions
{
    // "NAME=value" entries added to the test's own environment, or replacing them.
    std::vector<std::string> environment;
    // The child's stderr goes to this file (truncated); empty keeps the test's.
    std::string errorFile;
    // The child's stdout is kept for ReadLine instead of going to the test's.
    bool stdoutPipe = false;
    // No core file: for children whose crash is the point.
    bool noCoreFile = false;
};

class ChildProcess
{
public:
    enum class Line {
        complete,  // a whole line, without its end
        ended,     // the child closed its stdout first
        timedOut,  // no whole line before the deadline
    };

    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. The child is killed when the thread that started it ends
    // (even when the test crashes), so start it from the test's main thread. False with Error()
    // set when it could not be started.
    bool Start(const std::vector<std::string>& argv, const ChildOptions& options = {});
    // The next line of the child's stdout (stdoutPipe only); on `ended` or `timedOut`, `line`
    // holds what came without a line end.
    Line ReadLine(std::string& line, int timeoutMs);

    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }
    // True while the child has not ended; reaps it when it has.
    bool Running();
    // Waits for the child's end, however long it takes.
    ChildEnd Wait();
    // Ends the child: SIGTERM when `terminate` (otherwise the caller has asked it to quit in its
    // own way), up to `graceMs` for it to end, then SIGKILL. Reaps it and closes its stdout.
    void Stop(int graceMs, bool terminate = true);

private:
    bool WaitUntilEnded(int timeoutMs);
    ChildEnd EndOf() const;

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    int m_stdout = -1;
    std::string m_pending;
    std::string m_errorFile;
    std::string m_error;
};

// Runs a program to its end.
ChildEnd RunToEnd(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace kq_test
