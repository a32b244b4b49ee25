// The session's connection against peers written here on plain sockets and OpenSSL: TCP, the
// HTTP tunnel with and without TLS (byte for byte requests, one cookie per tunnel, refused and
// oversized GET answers), the watchdog with injected ticks, and close.

#include "onvif/rtsp/client_param.h"
#include "onvif/rtsp/connection.h"
#include "onvif/rtsp/text_utils.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/rtsp/PoolThreadsStop.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const auto* const pool_threads_stop =
    ::testing::AddGlobalTestEnvironment(new kq_rtsp_test::PoolThreadsStop);

using rtsp::client::connection;
using rtsp::client::watchdog_settings;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(20);

const std::regex kCookieForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// A listening socket on loopback with a port of the system's choice.
class Listener
{
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 8);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    std::string Port() const { return std::to_string(m_port); }
    // The next connection, or -1 after the wait.
    int Accept()
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, 20000) <= 0) {
            return -1;
        }
        return accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A self-signed certificate made for the test.
class TlsServerContext
{
public:
    TlsServerContext()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("camera"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ~TlsServerContext() { SSL_CTX_free(m_ctx); }
    SSL_CTX* get() const { return m_ctx; }

private:
    SSL_CTX* m_ctx = nullptr;
};

// One accepted connection, plain or TLS, with blocking reads that give up after the wait.
class PeerStream
{
public:
    PeerStream(int fd, SSL_CTX* tls) : m_fd(fd)
    {
        if (tls != nullptr && fd >= 0) {
            m_ssl = SSL_new(tls);
            SSL_set_fd(m_ssl, fd);
            if (SSL_accept(m_ssl) != 1) {
                SSL_free(m_ssl);
                m_ssl = nullptr;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            const char* name = SSL_get_servername(m_ssl, TLSEXT_NAMETYPE_host_name);
            server_name = name != nullptr ? name : "";
        }
    }
    ~PeerStream()
    {
        if (m_ssl != nullptr) {
            SSL_free(m_ssl);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool ok() const { return m_fd >= 0; }
    // Appends what arrives to `data`; false at the end of the stream or after the wait.
    bool Read(std::string& data)
    {
        char buffer[8192];
        if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 20000) <= 0) {
                return false;
            }
        }
        const int n = m_ssl != nullptr ? SSL_read(m_ssl, buffer, sizeof buffer)
                                       : static_cast<int>(recv(m_fd, buffer, sizeof buffer, 0));
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<size_t>(n));
        return true;
    }
    bool ReadUntil(std::string& data, const std::string& end)
    {
        while (data.find(end) == std::string::npos) {
            if (!Read(data)) {
                return false;
            }
        }
        return true;
    }
    void Write(const std::string& data)
    {
        if (m_ssl != nullptr) {
            SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
        } else {
            send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        }
    }
    std::string server_name;

private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
};

// The device side of a tunnel: answers the GET with `get_answer`, reads the POST head and then
// answers each base64 request with "RTSP/1.0 200 OK" and its CSeq on the GET channel.
class TunnelPeer
{
public:
    TunnelPeer(std::string get_answer, SSL_CTX* tls)
        : m_get_answer(std::move(get_answer)), m_tls(tls)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TunnelPeer()
    {
        Join();
        m_listener.Close();
    }
    std::string Port() const { return m_listener.Port(); }
    // Valid once the peer is done.
    std::string get_head, post_head, requests, get_server_name;

    void Join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void Run()
    {
        PeerStream get(m_listener.Accept(), m_tls);
        if (!get.ok() || !get.ReadUntil(get_head, "\r\n\r\n")) {
            return;
        }
        get_server_name = get.server_name;
        get.Write(m_get_answer);
        if (m_get_answer.find(" 200 ") == std::string::npos || m_get_answer.size() > 4096 ||
            m_get_answer.find("\r\n\r\n") == std::string::npos) {
            return;
        }
        PeerStream post(m_listener.Accept(), m_tls);
        std::string data;
        if (!post.ok() || !post.ReadUntil(data, "\r\n\r\n")) {
            return;
        }
        post_head = data.substr(0, data.find("\r\n\r\n") + 4);
        std::string encoded = data.substr(post_head.size());
        while (true) {
            std::string text = encoded;
            if (!encoded.empty() && encoded.size() % 4 == 0 && rtsp::client::base64_decode(text) &&
                text.find("\r\n\r\n") != std::string::npos) {
                requests = text;
                const size_t at = text.find("CSeq: ");
                get.Write("RTSP/1.0 200 OK\r\nCSeq: " +
                          text.substr(at + 6, text.find("\r\n", at) - at - 6) + "\r\n\r\n");
                return;
            }
            if (!post.Read(encoded)) {
                return;
            }
        }
    }

    Listener m_listener;
    std::string m_get_answer;
    SSL_CTX* m_tls;
    std::thread m_thread;
};

struct ConnectResult
{
    boost::system::error_code error;
    bool flag = false;
};

ConnectResult Connect(const std::shared_ptr<connection>& link, const std::string& host,
                      const std::string& port, const std::string& path = "/stream1")
{
    auto done = std::make_shared<std::promise<ConnectResult>>();
    link->connect(host, port, path, [done](const boost::system::error_code& e, bool flag) {
        done->set_value({e, flag});
    });
    auto future = done->get_future();
    if (future.wait_for(kWait) != std::future_status::ready) {
        ADD_FAILURE() << "connect did not complete";
        return {boost::asio::error::timed_out, false};
    }
    return future.get();
}

std::string Write(const std::shared_ptr<connection>& link, const std::string& text)
{
    auto done = std::make_shared<std::promise<boost::system::error_code>>();
    link->write(text.data(), text.size(),
                [done](const boost::system::error_code& e, size_t) { done->set_value(e); });
    auto future = done->get_future();
    if (future.wait_for(kWait) != std::future_status::ready) {
        return "write did not complete";
    }
    return future.get().message();
}

// Reads until `data` holds the empty line of a response.
bool ReadResponse(const std::shared_ptr<connection>& link, std::string& data)
{
    std::vector<char> buffer(64);
    while (data.find("\r\n\r\n") == std::string::npos) {
        auto done = std::make_shared<std::promise<size_t>>();
        link->read(
            buffer.data(), buffer.size(),
            [done](const boost::system::error_code& e, size_t n) { done->set_value(e ? 0 : n); });
        auto future = done->get_future();
        if (future.wait_for(kWait) != std::future_status::ready) {
            return false;
        }
        const size_t n = future.get();
        if (n == 0) {
            return false;
        }
        data.append(buffer.data(), n);
    }
    return true;
}

TEST(ConnectionTcp, CarriesBytesBothWays)
{
    Listener listener;
    std::string request;
    std::thread peer([&] {
        PeerStream stream(listener.Accept(), nullptr);
        if (stream.ReadUntil(request, "\r\n\r\n")) {
            stream.Write("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
        }
    });
    auto link = connection::create(rtsp::client::transport_tcp, nullptr);
    const ConnectResult result = Connect(link, "127.0.0.1", listener.Port());
    ASSERT_FALSE(result.error) << result.error.message();
    EXPECT_FALSE(result.flag);
    EXPECT_EQ(Write(link, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n"), "Success");
    std::string answer;
    EXPECT_TRUE(ReadResponse(link, answer));
    EXPECT_EQ(answer, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    peer.join();
    EXPECT_EQ(request, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    link->close();
}

// A connection made on its session's strand completes a read started there on that strand, so
// the session takes the bytes without a hop to another strand.
TEST(ConnectionTcp, CompletesOnTheStrandItWasGiven)
{
    Listener listener;
    std::thread peer([&] {
        PeerStream stream(listener.Accept(), nullptr);
        stream.Write("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
        std::string rest;
        stream.ReadUntil(rest, "never");  // until the connection closes
    });
    const rtsp::client::cpu_strand session;
    auto link = connection::create(rtsp::client::transport_tcp, nullptr,
                                   rtsp::client::watchdog_settings(), session);
    const ConnectResult result = Connect(link, "127.0.0.1", listener.Port());
    ASSERT_FALSE(result.error) << result.error.message();
    std::vector<char> buffer(64);
    auto on_session = std::make_shared<std::promise<bool>>();
    session.post([&, on_session] {
        link->read(buffer.data(), buffer.size(),
                   [&session, on_session](const boost::system::error_code&, size_t) {
                       on_session->set_value(session.running_in_this_thread());
                   });
    });
    auto future = on_session->get_future();
    ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(future.get());
    link->close();
    peer.join();
}

TEST(ConnectionTcp, FailedSetUpReportsAnError)
{
    std::string refused_port;
    {
        Listener gone;
        refused_port = gone.Port();
    }
    for (int transport : {rtsp::client::transport_tcp, rtsp::client::transport_http,
                          rtsp::client::transport_https}) {
        SCOPED_TRACE(transport);
        // A service name that the resolver does not know, and a port nobody listens on.
        const ConnectResult unknown =
            Connect(connection::create(transport, nullptr), "127.0.0.1", "no-such-service");
        EXPECT_TRUE(unknown.error || unknown.flag);
        const ConnectResult closed =
            Connect(connection::create(transport, nullptr), "127.0.0.1", refused_port);
        EXPECT_EQ(closed.error, boost::asio::error::connection_refused);
        EXPECT_FALSE(closed.flag);
    }
}

TEST(ConnectionWatchdog, ReportsSilenceAndNotWhilePaused)
{
    Listener listener;
    std::vector<int> accepted;
    std::thread peer([&] {
        for (int i = 0; i < 2; ++i) {
            accepted.push_back(listener.Accept());
        }
    });
    const watchdog_settings fast{std::chrono::milliseconds(5), 3};

    auto fired = std::make_shared<std::atomic<int>>(0);
    auto timed_out = std::make_shared<std::promise<void>>();
    auto link = connection::create(rtsp::client::transport_tcp,
                                   std::make_shared<std::function<void()>>([fired, timed_out] {
                                       if (fired->fetch_add(1) == 0) {
                                           timed_out->set_value();
                                       }
                                   }),
                                   fast);
    ASSERT_FALSE(Connect(link, "127.0.0.1", listener.Port()).error);
    ASSERT_EQ(timed_out->get_future().wait_for(kWait), std::future_status::ready);

    // Paused: many idle limits pass without a report; back to normal, the report comes.
    auto paused_fired = std::make_shared<std::atomic<int>>(0);
    auto resumed_out = std::make_shared<std::promise<void>>();
    auto paused =
        connection::create(rtsp::client::transport_tcp,
                           std::make_shared<std::function<void()>>([paused_fired, resumed_out] {
                               if (paused_fired->fetch_add(1) == 0) {
                                   resumed_out->set_value();
                               }
                           }),
                           fast);
    paused->set_paused(true);
    ASSERT_FALSE(Connect(paused, "127.0.0.1", listener.Port()).error);
    // Several idle limits pass in which a paused connection must stay quiet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(paused_fired->load(), 0);
    paused->set_paused(false);
    EXPECT_EQ(resumed_out->get_future().wait_for(kWait), std::future_status::ready);

    // An owner that does not close is told again after each further idle limit.
    kq_test::WaitUntil([&] { return fired->load() >= 3; }, kWait);
    EXPECT_GE(fired->load(), 3);
    link->close();
    paused->close();
    peer.join();
    for (int fd : accepted) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

TEST(ConnectionTcp, CompletionsAfterCloseAreNotDelivered)
{
    Listener listener;
    std::thread peer([&] {
        PeerStream stream(listener.Accept(), nullptr);
        std::string data;
        stream.ReadUntil(data, "x");
        stream.Write("RTSP/1.0 200 OK\r\n\r\n");
    });
    auto link = connection::create(rtsp::client::transport_tcp, nullptr);
    ASSERT_FALSE(Connect(link, "127.0.0.1", listener.Port()).error);
    auto calls = std::make_shared<std::atomic<int>>(0);
    char buffer[64];
    link->read(buffer, sizeof buffer,
               [calls](const boost::system::error_code&, size_t) { ++*calls; });
    link->close();
    link->write("x", 1, [calls](const boost::system::error_code&, size_t) { ++*calls; });
    std::weak_ptr<connection> watch = link;
    link.reset();
    // Every pending operation holds the connection: once it is gone, all of them have ended.
    kq_test::WaitUntil([&] { return watch.expired(); }, kWait, std::chrono::milliseconds(2));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(calls->load(), 0);
    peer.join();
}

struct TunnelCase
{
    bool tls;
    const char* host;
};

class ConnectionTunnel : public ::testing::TestWithParam<TunnelCase>
{
};

TEST_P(ConnectionTunnel, TwoChannelsWithOneCookie)
{
    TlsServerContext tls;
    const TunnelCase c = GetParam();
    const int transport = c.tls ? rtsp::client::transport_https : rtsp::client::transport_http;
    std::set<std::string> cookies;
    for (int round = 0; round < 2; ++round) {
        // Data that follows the GET answer head at once reaches the first read.
        TunnelPeer peer("HTTP/1.0 200 OK\r\nServer: cam\r\nContent-Type: "
                        "application/x-rtsp-tunnelled\r\n\r\nRTSP/1.0 100 x\r\n\r\n",
                        c.tls ? tls.get() : nullptr);
        auto link = connection::create(transport, nullptr);
        const ConnectResult result = Connect(link, c.host, peer.Port());
        ASSERT_FALSE(result.error) << result.error.message();
        ASSERT_FALSE(result.flag);
        std::string early;
        ASSERT_TRUE(ReadResponse(link, early));
        EXPECT_EQ(early, "RTSP/1.0 100 x\r\n\r\n");

        std::string request = "OPTIONS rtsp://cam/stream1 RTSP/1.0\r\nCSeq: 2\r\n\r\n";
        const std::string plain = request;
        ASSERT_TRUE(rtsp::client::base64_encode(request));
        EXPECT_EQ(Write(link, request), "Success");
        std::string answer;
        ASSERT_TRUE(ReadResponse(link, answer));
        EXPECT_EQ(answer, "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
        peer.Join();
        link->close();

        EXPECT_EQ(peer.requests, plain);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(peer.get_head, match, kCookieForm)) << peer.get_head;
        const std::string cookie = match.str();
        cookies.insert(cookie);
        EXPECT_EQ(peer.get_head,
                  "GET /stream1 HTTP/1.0\r\nCSeq: 1\r\nx-sessioncookie: " + cookie +
                      "\r\nAccept: application/x-rtsp-tunnelled\r\nCache-Control: no-cache\r\n"
                      "Pragma: no-cache\r\n\r\n");
        EXPECT_EQ(peer.post_head,
                  "POST /stream1 HTTP/1.0\r\nCSeq: 1\r\nx-sessioncookie: " + cookie +
                      "\r\nContent-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
                      "Cache-Control: no-cache\r\nContent-Length: 32767\r\n"
                      "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n");
        if (c.tls) {
            EXPECT_EQ(peer.get_server_name, c.host);
        }
    }
    EXPECT_EQ(cookies.size(), 2u);
}

TEST_P(ConnectionTunnel, RefusedOrOversizedGetAnswerFailsWithTheFlag)
{
    TlsServerContext tls;
    const TunnelCase c = GetParam();
    const int transport = c.tls ? rtsp::client::transport_https : rtsp::client::transport_http;
    const std::string answers[] = {
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
        "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(5000, 'p') + "\r\n\r\n",
        "HTTP/1.0 200 OK\r\n",  // the channel closes before the head ends
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer.substr(0, 20));
        TunnelPeer peer(answer, c.tls ? tls.get() : nullptr);
        auto link = connection::create(transport, nullptr);
        const ConnectResult result = Connect(link, c.host, peer.Port());
        EXPECT_FALSE(result.error) << result.error.message();
        EXPECT_TRUE(result.flag);
        link->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionTunnel,
                         ::testing::Values(TunnelCase{false, "127.0.0.1"},
                                           TunnelCase{true, "localhost"}),
                         [](const auto& info) { return info.param.tls ? "https" : "http"; });

TEST(TunnelCookie, DistinctVersion4TextsAcrossTwoProcessesStartedTogether)
{
    const std::string command = std::string(KQ_COOKIE_PROBE) + " 1000";
    FILE* first = popen(command.c_str(), "r");
    FILE* second = popen(command.c_str(), "r");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::set<std::string> seen;
    size_t lines = 0;
    for (FILE* out : {first, second}) {
        char line[128];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            EXPECT_TRUE(std::regex_match(text, kCookieForm)) << text;
            seen.insert(text);
            ++lines;
        }
        EXPECT_EQ(pclose(out), 0);
    }
    EXPECT_EQ(lines, 2000u);
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
