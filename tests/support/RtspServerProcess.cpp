/*
 * Launches the Python RTSP server script with python3, passing the media folder and the class's
 * fixed credentials, then waits on its stdout for one line naming the ports. Start first stops any
 * earlier child, so a second Start replaces the server. Each failure stops the child again and
 * leaves its cause in m_error, and Stop puts Port and TlsPort back to 0.
 */
#include "tests/support/RtspServerProcess.h"

#include "tests/support/DeviceSimulator.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace kq_test {

namespace {

constexpr int kStartTimeoutMs = 120000;  // the first start makes the media files with ffmpeg
constexpr int kStopTimeoutMs = 2000;

// Without KQ_TEST_BIN_DIR the media folder is /tmp/rtsp-media.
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
    std::vector<std::string> argv = {"/usr/bin/python3", source + "/tests/sim/rtsp_gst_server.py",
                                     "--media",          MediaDirectory(),
                                     "--user",           kUser,
                                     "--password",       kPassword};
    if (https) {
        argv.emplace_back("--https");
    }
    ChildOptions options;
    options.stdoutPipe = true;
    if (!m_process.Start(argv, options)) {
        m_error = "cannot start python3: " + m_process.Error();
        return false;
    }
    std::string said;
    const ChildProcess::Line line = m_process.ReadLine(said, kStartTimeoutMs);
    if (line == ChildProcess::Line::timedOut) {
        m_error = "the RTSP server did not report READY in time";
        Stop();
        return false;
    }
    if (line == ChildProcess::Line::ended) {
        m_error = "the RTSP server ended before it was ready (GStreamer, its rtsp-server "
                  "bindings, ffmpeg and for https stunnel4 are needed: "
                  "scripts/install-deps.sh)";
        Stop();
        return false;
    }
    // The first line must start with "READY " and carry a positive number. atoi stops at the next
    // space, so "READY 8554 8555" still yields port 8554.
    if (said.compare(0, 6, "READY ") != 0 || std::atoi(said.c_str() + 6) <= 0) {
        m_error = "unexpected first line from the RTSP server: " + said;
        Stop();
        return false;
    }
    m_port = std::atoi(said.c_str() + 6);
    if (https) {
        // With https the TLS port is the number after the next space: 8555 in "READY 8554 8555". A
        // line without one fails, even though the plain port was read.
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
    m_process.Stop(kStopTimeoutMs);
    m_port = 0;
    m_tlsPort = 0;
}

}  // namespace kq_test
