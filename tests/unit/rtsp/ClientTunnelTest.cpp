// rtsp::client over a tunnel that fails: a GET answered 401, or with a head beyond 4,096 bytes,
// ends the session with neterr (connect_state 3), and the reconnect goes over tcp to port 554,
// where a listener of the test records the request. Needs the test's own network namespace.

#include "onvif/rtsp/client.h"
#include "tests/support/NetNamespace.h"
#include "tests/unit/rtsp/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Opens a TCP listener on loopback at `port`, where 0 lets the kernel pick a free port that PortOf
// reads back. On a failed bind or listen it closes the socket and returns -1. SO_REUSEADDR lets a
// port be bound again while connections from an earlier run still linger.
int Listen(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port a socket is bound to, in host order; needed after Listen(0), which does not say which
// port it got.
int PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Accepts one connection and reads until the empty line; "" after the wait.
std::string AcceptHead(int listener, int& peer)
{
    // The client gets 20 seconds to connect; on a timeout `peer` keeps the caller's value (-1
    // here) and the result is empty.
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) {
        return std::string();
    }
    peer = accept(listener, nullptr, nullptr);
    std::string data;
    char buffer[4096];
    // Reads until the blank line that ends a request head. It stops early if the peer is silent
    // for 20 seconds or closes, so the text may then lack the end. Bytes sent after the head in
    // the same read are kept.
    while (data.find("\r\n\r\n") == std::string::npos) {
        pollfd in{peer, POLLIN, 0};
        if (poll(&in, 1, 20000) <= 0) {
            break;
        }
        const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

TEST(ClientTunnelFailure, RefusedGetFallsBackToTcpOnPort554)
{
    ASSERT_TRUE(kq_test::InOwnNetNamespace()) << "needs the test's own network namespace";
    kq_rtsp_test::TempWorkDir workdir;
    // One listener on 554 serves both rounds; each round's fallback connection waits in its
    // backlog until AcceptHead takes it.
    const int rtsp_port = Listen(554);
    ASSERT_GE(rtsp_port, 0) << "cannot listen on port 554";
    const std::string answers[] = {
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
        "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(5000, 'p') + "\r\n\r\n",
    };
    // Each round's rig opens its writer and reader on its own stream index (300, then 301).
    int index = 300;
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer.substr(0, 24));
        const int tunnel = Listen(0);
        ASSERT_GE(tunnel, 0);
        kq_rtsp_test::ClientRig rig(index++);
        rtsp::client::client_timing timing;
        // A short reconnect delay keeps the fallback OPTIONS well inside AcceptHead's 20-second
        // wait.
        timing.reconnect_delay = 50ms;
        auto client = rtsp::client::client::create(timing);
        rtsp::client::client_param param =
            rig.Param("127.0.0.1", PortOf(tunnel), "/live", "admin", "pw");
        param.transport = rtsp::client::transport_http;
        client->start(param);

        int get_peer = -1;
        const std::string get = AcceptHead(tunnel, get_peer);
        // rfind at position 0 checks that the request starts with this line. The first GET must
        // carry no credentials, although a user and password are set.
        EXPECT_EQ(get.rfind("GET /live HTTP/1.0\r\n", 0), 0u) << get;
        EXPECT_EQ(get.find("Authorization"), std::string::npos);
        // MSG_NOSIGNAL keeps a send to a client that has already gone from raising SIGPIPE in the
        // test process.
        send(get_peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(rig.WaitFor([&] { return !rig.states.empty(); }));
        // Exactly one state, neterr, and nothing reported before it.
        EXPECT_EQ(rig.States(), std::vector<int>{3});

        int tcp_peer = -1;
        const std::string options = AcceptHead(rtsp_port, tcp_peer);
        // The fallback keeps the host and path but uses port 554, and numbering starts again at
        // CSeq 1.
        EXPECT_EQ(options, "OPTIONS rtsp://127.0.0.1:554/live RTSP/1.0\r\nCSeq: 1\r\n\r\n");
        // The client is closed before its sockets' peers and before the rig is destroyed at the
        // end of the round.
        client->close();
        // A descriptor is still -1 when AcceptHead timed out before accepting.
        for (int fd : {get_peer, tcp_peer, tunnel}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    close(rtsp_port);
}

}  // namespace
