#include "tests/support/RtspServerProcess.h"

#include "tests/support/DeviceSimulator.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kq_test {

namespace {

constexpr int kStartTimeoutMs = 120000;  // the first start makes the media files with ffmpeg

std::string MediaDirectory()
{
    const char* bin = std::getenv("KQ_TEST_BIN_DIR");
    return std::string(bin != nullptr ? bin : "/tmp") + "/rtsp-media";
}

}  // namespace

RtspServerProcess::~RtspServerProcess()
{
    Stop();
}

bool RtspServerProcess::Start(bool https)
{
    Stop();
    m_error.clear();
    const std::string source = SourceDirectory();
    if (source.empty()) {
        m_error = "KQ_SOURCE_DIR is not set";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    std::vector<std::string> args = {"/usr/bin/python3", source + "/tests/sim/rtsp_gst_server.py",
                                     "--media",          MediaDirectory(),
                                     "--user",           kUser,
                                     "--password",       kPassword};
    if (https) {
        args.emplace_back("--https");
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        m_error = "cannot start python3";
        return false;
    }
    m_pid = pid;
    m_stdout = pipeFds[0];

    std::string said;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (said.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fd{m_stdout, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            m_error = "the RTSP server did not report READY in time";
            Stop();
            return false;
        }
        char buffer[256];
        const ssize_t n = read(m_stdout, buffer, sizeof buffer);
        if (n <= 0) {
            m_error = "the RTSP server ended before it was ready (GStreamer, its rtsp-server "
                      "bindings, ffmpeg and for https stunnel4 are needed: "
                      "scripts/install-deps.sh)";
            Stop();
            return false;
        }
        said.append(buffer, static_cast<size_t>(n));
    }
    if (said.compare(0, 6, "READY ") != 0 || std::atoi(said.c_str() + 6) <= 0) {
        m_error = "unexpected first line from the RTSP server: " + said;
        Stop();
        return false;
    }
    m_port = std::atoi(said.c_str() + 6);
    if (https) {
        const size_t second = said.find(' ', 6);
        m_tlsPort = second != std::string::npos ? std::atoi(said.c_str() + second + 1) : 0;
        if (m_tlsPort <= 0) {
            m_error = "no TLS port in the RTSP server's first line: " + said;
            Stop();
            return false;
        }
    }
    return true;
}

void RtspServerProcess::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            int status = 0;
            ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    m_port = 0;
    m_tlsPort = 0;
}

}  // namespace kq_test
