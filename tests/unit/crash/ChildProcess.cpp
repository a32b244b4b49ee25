/*
 * Starts a program with fork and execve, its stderr sent to a freshly truncated file and its
 * core-file limit set to zero, with the given environment entries merged over the test's own.
 * Running polls the child without blocking, while Wait blocks, decodes the exit status and then
 * reads the error file; both record when the child has been reaped, so the destructor kills and
 * waits only for a child that neither has reaped.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kq_crash_test {

namespace {

// A name is the text before the first '='; for example, with "TZ=UTC" in environ and "TZ=UTC-8" in
// `extra`, only "TZ=UTC-8" remains, and it is moved to the end.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& e : extra) {
            if (e.substr(0, e.find('=')) == name) {
                replaced = true;
            }
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers point into the strings' own buffers, so `texts` must stay alive and unchanged until
// execve; the trailing null ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& errorFile)
{
    m_errorFile = errorFile;
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envTexts = MergedEnvironment(environment);
    std::vector<char*> argv = Pointers(argTexts);
    std::vector<char*> envp = Pointers(envTexts);

    // O_CLOEXEC closes this descriptor at exec, while the copy that dup2 puts on stderr does not
    // carry the flag and survives.
    const int errorFd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorFd < 0) {
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // In the child: if execve fails, _exit(127) ends it without running the parent's atexit
        // handlers.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(errorFd, STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errorFd);
    return m_pid > 0;
}

bool ChildProcess::Running()
{
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    // WNOHANG returns 0 while the child is still running.
    const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

ChildEnd ChildProcess::Wait()
{
    ChildEnd end;
    if (m_pid <= 0) {
        return end;
    }
    // An interrupted wait is retried; any other error returns the default ChildEnd (not signaled,
    // exitCode -1).
    while (!m_reaped) {
        if (::waitpid(m_pid, &m_status, 0) == m_pid) {
            m_reaped = true;
        } else if (errno != EINTR) {
            return end;
        }
    }
    if (WIFSIGNALED(m_status)) {
        end.signaled = true;
        end.signal = WTERMSIG(m_status);
    } else if (WIFEXITED(m_status)) {
        end.exitCode = WEXITSTATUS(m_status);
    }
    std::ifstream in(m_errorFile);
    end.errorOutput.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return end;
}

ChildEnd RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& errorFile)
{
    ChildProcess child;
    if (!child.Start(program, arguments, environment, errorFile)) {
        return ChildEnd{};
    }
    return child.Wait();
}

}  // namespace kq_crash_test
