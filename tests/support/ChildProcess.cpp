/*
 * Runs a program with fork and execve, giving it the test's environment merged with extra entries,
 * and optionally sending its stderr to a truncated file and its stdout to a pipe. ReadLine buffers
 * pipe bytes in m_pending and hands them out line by line. Running, Wait and WaitUntilEnded reap
 * the child with waitpid into m_status, with m_reaped guarding against a second reap. Stop goes
 * from SIGTERM to SIGKILL, and EndOf turns the status and error file into a ChildEnd. Start calls
 * Stop first, so one object can run several children one after another.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kq_test {

namespace {

// An entry without '=' is its own name whole, since find gives npos and substr then takes
// everything.
std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// Keeps each inherited entry whose name no extra entry shares, then appends every extra in order,
// so an extra replaces an inherited entry of the same name. Example: PATH=/bin and HOME=/h with
// extra PATH=/x gives HOME=/h, PATH=/x.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const std::string& e : extra) {
            replaced = replaced || NameOf(e) == NameOf(text);
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers point into the strings' own buffers, so `texts` must stay alive and unchanged until
// execve. The closing nullptr is the end marker execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A passed deadline gives 0, so poll returns at once instead of getting a negative timeout,
    // which it would take as waiting forever.
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    Stop(0);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const ChildOptions& options)
{
    // Kills and reaps any earlier child and closes its pipe, so the state reset below starts from
    // nothing.
    Stop(0);
    m_error.clear();
    m_pending.clear();
    m_reaped = false;
    m_status = 0;
    m_errorFile = options.errorFile;
    if (argv.empty()) {
        m_error = "no program";
        return false;
    }
    std::vector<std::string> argTexts = argv;
    std::vector<std::string> envTexts = MergedEnvironment(options.environment);
    std::vector<char*> args = Pointers(argTexts);
    std::vector<char*> envp = Pointers(envTexts);

    int errorFd = -1;
    if (!m_errorFile.empty()) {
        // O_CLOEXEC here and on the pipe keeps these descriptors out of the exec'd program except
        // as the stderr and stdout that dup2 makes of them.
        errorFd = ::open(m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errorFd < 0) {
            m_error = "cannot write " + m_errorFile + ": " + std::strerror(errno);
            return false;
        }
    }
    int pipeFds[2] = {-1, -1};
    if (options.stdoutPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe failed: ") + std::strerror(errno);
        if (errorFd >= 0) {
            ::close(errorFd);
        }
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child goes when the test goes, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // When the parent ended between fork and prctl, the death signal would never come; the
        // parent id has changed by then, so the child quits.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        if (options.noCoreFile) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        }
        if (errorFd >= 0) {
            ::dup2(errorFd, STDERR_FILENO);
        }
        if (pipeFds[1] >= 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The parent must close its write end, or read would never see end of file after the child
    // closes its stdout.
    if (errorFd >= 0) {
        ::close(errorFd);
    }
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
    }
    if (pid < 0) {
        if (pipeFds[0] >= 0) {
            ::close(pipeFds[0]);
        }
        m_error = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    m_pid = pid;
    m_stdout = pipeFds[0];
    return true;
}

ChildProcess::Line ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t end;
    // Each pass leaves the text so far in `line`, so `ended` and `timedOut` report it. Bytes after
    // the first line end stay in m_pending: "a\nb" returns "a" and keeps "b".
    while ((end = m_pending.find('\n')) == std::string::npos) {
        line = m_pending;
        if (m_stdout < 0) {
            return Line::ended;
        }
        pollfd fd{m_stdout, POLLIN, 0};
        const int ready = ::poll(&fd, 1, MillisecondsUntil(deadline));
        // An interrupted poll is retried against the same deadline, so interruptions do not
        // lengthen the wait.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return Line::timedOut;
        }
        char buffer[4096];
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Line::ended;
        }
        m_pending.append(buffer, std::size_t(n));
    }
    line = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    return Line::complete;
}

bool ChildProcess::Running()
{
    // m_reaped stops a second waitpid on a pid that may already belong to another process.
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

ChildEnd ChildProcess::Wait()
{
    if (m_pid <= 0) {
        return ChildEnd{};
    }
    // Retries only on EINTR; any other waitpid failure gives a default ChildEnd with exitCode -1.
    while (!m_reaped) {
        if (::waitpid(m_pid, &m_status, 0) == m_pid) {
            m_reaped = true;
        } else if (errno != EINTR) {
            return ChildEnd{};
        }
    }
    return EndOf();
}

bool ChildProcess::WaitUntilEnded(int timeoutMs)
{
    if (!Running()) {
        return true;
    }
    // A process descriptor becomes readable when the child ends: no polling by clock.
    const int pidFd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    // Without a process descriptor the wait counts as not ended, so Stop goes on to SIGKILL.
    if (pidFd < 0) {
        return false;
    }
    pollfd fd{pidFd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready;
    do {
        ready = ::poll(&fd, 1, MillisecondsUntil(deadline));
    } while (ready < 0 && errno == EINTR);
    ::close(pidFd);
    // The poll result is not needed: a fresh waitpid decides both after a timeout and after the
    // end.
    return !Running();
}

void ChildProcess::Stop(int graceMs, bool terminate)
{
    if (m_pid > 0 && !m_reaped) {
        if (terminate && graceMs > 0) {
            ::kill(m_pid, SIGTERM);
        }
        // A zero grace skips SIGTERM and kills at once; with `terminate` false, the child gets the
        // whole grace to end by itself.
        if (graceMs <= 0 || !WaitUntilEnded(graceMs)) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    m_pid = -1;
    m_reaped = false;
    if (m_stdout >= 0) {
        ::close(m_stdout);
        m_stdout = -1;
    }
}

ChildEnd ChildProcess::EndOf() const
{
    ChildEnd end;
    // The signal is checked first; a status that is neither leaves the ChildEnd defaults.
    if (WIFSIGNALED(m_status)) {
        end.signaled = true;
        end.signal = WTERMSIG(m_status);
    } else if (WIFEXITED(m_status)) {
        end.exitCode = WEXITSTATUS(m_status);
    }
    if (!m_errorFile.empty()) {
        // A missing file gives an empty errorOutput.
        std::ifstream in(m_errorFile);
        end.errorOutput.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
    }
    return end;
}

ChildEnd RunToEnd(const std::vector<std::string>& argv, const ChildOptions& options)
{
    ChildProcess child;
    // A failed start returns a default ChildEnd; the Error() text is lost with the object.
    if (!child.Start(argv, options)) {
        return ChildEnd{};
    }
    return child.Wait();
}

}  // namespace kq_test
