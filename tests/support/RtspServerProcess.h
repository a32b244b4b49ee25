#pragma once

// GStreamer's rtsp-server (tests/sim/rtsp_gst_server.py) as a child process of a test: a real
// RTSP peer with media mounts and Basic, Digest and Basic+Digest mounts, over TCP and its HTTP
// tunnel on Port(). Started with https, stunnel4 takes TLS on TlsPort() in front of it. It
// listens on 127.0.0.1; start it inside the test's network namespace.
//
//   kq_test::RtspServerProcess server;
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ... rtsp://127.0.0.1:<server.Port()>/digest

#include "tests/support/ChildProcess.h"

#include <string>

namespace kq_test {

class RtspServerProcess
{
public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "s3cret-Pw";

    RtspServerProcess() = default;
    ~RtspServerProcess();
    RtspServerProcess(const RtspServerProcess&) = delete;
    RtspServerProcess& operator=(const RtspServerProcess&) = delete;

    // Starts the server (the media files are made once, into the test binaries' folder) and
    // waits for its "READY <port>" line, at most 120 s. False with Error() set on failure.
    bool Start(bool https = false);
    void Stop();
    int Port() const { return m_port; }
    int TlsPort() const { return m_tlsPort; }  // 0 unless started with https
    const std::string& Error() const { return m_error; }

private:
    ChildProcess m_process;
    int m_port = 0;
    int m_tlsPort = 0;
    std::string m_error;
};

}  // namespace kq_test
