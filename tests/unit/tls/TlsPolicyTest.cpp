// The clients' TLS key exchange policy on a bare OpenSSL client context, against a local server
// for each kind of key exchange: finite-field DH, in TLS 1.2 or 1.3, is refused by the server's
// first answer; elliptic-curve DH (every curve OpenSSL offers) and RSA key exchange still
// connect. Without the policy every
// server connects, so each refusal is the policy's.

#include "platform/KqTlsCurlPolicy.h"
#include "platform/KqTlsPolicy.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;

struct Handshake
{
    bool connected = false;
    int reason = 0;  // OpenSSL's reason code of the failure
    std::string text;
};

// A TCP connection to the peer whose reads give up after 30 s; -1 when there is none.
int ConnectTo(const TlsKeyExchangePeer& peer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peer.Port());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One TLS client handshake to the peer from a context made here.
Handshake HandshakeWith(const TlsKeyExchangePeer& peer, bool policy)
{
    Handshake result;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    if (!ctx || (policy && !kq_platform::ApplyTlsClientPolicy(ctx.get()))) {
        result.text = "no client context";
        return result;
    }
    const int fd = ConnectTo(peer);
    if (fd < 0) {
        result.text = "no connection";
        return result;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    ERR_clear_error();
    SSL_set_fd(ssl.get(), fd);
    result.connected = SSL_connect(ssl.get()) == 1;
    if (result.connected) {
        SSL_shutdown(ssl.get());
    } else {
        const unsigned long code = ERR_peek_error();
        result.reason = ERR_GET_REASON(code);
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        result.text = line;
    }
    ERR_clear_error();
    ::close(fd);
    return result;
}

TEST(TlsPolicy, FiniteFieldKeyExchangeIsRefusedOthersConnect)
{
    const struct
    {
        TlsKeyExchange kind;
        bool connects;
    } cases[] = {
        {TlsKeyExchange::tls12FiniteFieldOnly, false},
        {TlsKeyExchange::tls13FiniteFieldOnly, false},
        {TlsKeyExchange::tls12EllipticCurve, true},
        {TlsKeyExchange::tls13EllipticCurve, true},
        {TlsKeyExchange::tls12Rsa, true},
        {TlsKeyExchange::tls13P521Only, true},
        {TlsKeyExchange::tls12P521Only, true},
        {TlsKeyExchange::tls13X448Only, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kq_test::NameOf(c.kind));
        TlsKeyExchangePeer peer(c.kind);
        ASSERT_TRUE(peer.Listening()) << peer.Error();

        // The server is what it says: an unrestricted client gets in.
        const Handshake open = HandshakeWith(peer, false);
        EXPECT_TRUE(open.connected) << open.text;
        ASSERT_TRUE(peer.WaitForHandshakes(1));
        EXPECT_EQ(peer.Completed(), 1);

        const Handshake held = HandshakeWith(peer, true);
        ASSERT_TRUE(peer.WaitForHandshakes(2));
        EXPECT_EQ(held.connected, c.connects) << held.text;
        if (c.connects) {
            EXPECT_EQ(peer.Completed(), 2);
        } else {
            // Refused by the server's first answer, an alert: the client offered nothing it
            // takes, so no key was agreed and no group was computed with.
            EXPECT_EQ(peer.Completed(), 1);
            EXPECT_EQ(peer.Failed(), 1);
            EXPECT_EQ(held.reason, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE) << held.text;
        }
    }
}

// What a client of the policy reads from a peer after sending it a request: the data until the
// end of the stream, and whether the read ended by an error.
struct Reading
{
    std::string data;
    bool failed = false;
};

// One connection through `ssl` (made from a context of the policy, fresh or cleared), whose
// exchange ends at `deadline` once connected.
Reading ReadAfterRequest(
    const TlsKeyExchangePeer& peer, SSL* ssl,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
{
    Reading reading;
    const int fd = ConnectTo(peer);
    reading.failed = fd < 0 || SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1;
    if (!reading.failed) {
        kq_platform::SetTlsExchangeDeadline(ssl, deadline);
    }
    reading.failed = reading.failed || SSL_write(ssl, "GET\n", 4) != 4;
    char block[256];
    int got = 0;
    while (!reading.failed && (got = SSL_read(ssl, block, sizeof block)) > 0) {
        reading.data.append(block, size_t(got));
    }
    reading.failed = reading.failed || SSL_get_error(ssl, got) != SSL_ERROR_ZERO_RETURN;
    ERR_clear_error();
    if (fd >= 0) {
        ::close(fd);
    }
    return reading;
}

// Handshake messages count since the last data and since the connection began: a long
// connection with a KeyUpdate now and then reads all it is sent, more of them than come without
// data; KeyUpdates sent fast end it even with data between them (as a record of no data between
// them, which no read returns, would otherwise hold the read); tickets in place of data end it
// as a failure, long before the peer would stop sending them, and again on the next connection
// of the same SSL object.
TEST(TlsPolicy, HandshakeMessagesEndAConnectionWithoutDataBetweenThemOrSentFast)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    ASSERT_TRUE(ctx && kq_platform::ApplyTlsClientPolicy(ctx.get()));
    {
        TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve,
                                kq_test::TlsAfterRequest::keyUpdatesBetweenData);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        const Reading reading = ReadAfterRequest(peer, ssl.get());
        EXPECT_FALSE(reading.failed);
        EXPECT_EQ(reading.data, std::string(50, 'x'));
    }
    {
        TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve,
                                kq_test::TlsAfterRequest::keyUpdatesBetweenDataFast);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        ::testing::internal::CaptureStderr();
        const Reading reading = ReadAfterRequest(peer, ssl.get());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reading.failed);
        EXPECT_LT(reading.data.size(), 1000u);
        EXPECT_NE(log.find("TLS connection ended: too fast"), std::string::npos) << log;
    }
    TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve,
                            kq_test::TlsAfterRequest::sessionTicketsFast);
    ASSERT_TRUE(peer.Listening()) << peer.Error();
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        ::testing::internal::CaptureStderr();
        const kq_test::ClientCost cost(peer);
        const Reading reading = ReadAfterRequest(peer, ssl.get());
        const double cpu = cost.CpuSeconds();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reading.failed);
        EXPECT_TRUE(reading.data.empty());
        EXPECT_LT(cpu, kq_test::kCpuBoundSeconds);
        EXPECT_NE(log.find("TLS connection ended: too many after 33 handshake messages"),
                  std::string::npos)
            << log;
        ASSERT_EQ(SSL_clear(ssl.get()), 1);
    }
}

// Ignores SIGPIPE for its life: the client answers a HelloRequest with an alert, also on a
// connection it has just ended and shut, and that write must fail instead of ending the program
// (each client guards its own threads).
class IgnoredSigpipe
{
public:
    IgnoredSigpipe()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_old);
    }
    ~IgnoredSigpipe() { sigaction(SIGPIPE, &m_old, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    struct sigaction m_old = {};
};

// A TLS 1.2 peer that asks for a renegotiation after the request: the client refuses it, so the
// exchange's deadline still ends the connection (and the peer that insists fails it itself). Were
// a renegotiation ever made (here the client is allowed them), its ClientHello would change
// nothing: the deadline still holds.
TEST(TlsPolicy, RenegotiationIsRefusedAndNeverLiftsTheDeadline)
{
    constexpr std::chrono::milliseconds kExchange{1000};
    const struct
    {
        kq_test::TlsDevice device;
        bool allowed;  // the connection may renegotiate
        bool endedByDeadline;
    } cases[] = {
        {kq_test::kRenegotiating[0], false, true},
        {kq_test::kRenegotiating[1], false, false},
        {{TlsKeyExchange::tls12EllipticCurve, kq_test::TlsAfterRequest::renegotiationsSlowly},
         true,
         true},
    };
    const IgnoredSigpipe ignored;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    ASSERT_TRUE(ctx && kq_platform::ApplyTlsClientPolicy(ctx.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(kq_test::NameOf(c.device) + (c.allowed ? ", renegotiation allowed" : ""));
        TlsKeyExchangePeer peer(c.device.kind, c.device.after);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        if (c.allowed) {
            SSL_clear_options(ssl.get(), SSL_OP_NO_RENEGOTIATION);
        }
        ::testing::internal::CaptureStderr();
        const kq_test::ClientCost cost(peer);
        const Reading reading =
            ReadAfterRequest(peer, ssl.get(), std::chrono::steady_clock::now() + kExchange);
        const double wall = cost.WallSeconds();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reading.failed);
        EXPECT_TRUE(reading.data.empty());
        EXPECT_LT(wall, std::chrono::duration<double>(kExchange).count() +
                            kq_test::kDeadlineMarginSeconds);
        if (c.allowed) {
            EXPECT_GT(SSL_total_renegotiations(ssl.get()), 1);
        } else {
            EXPECT_EQ(SSL_total_renegotiations(ssl.get()), 0);
        }
        if (c.endedByDeadline) {
            EXPECT_NE(log.find("TLS connection ended: the exchange's time ran out"),
                      std::string::npos)
                << log;
        }
    }
}

TEST(TlsPolicy, ANullContextIsRefused)
{
    EXPECT_FALSE(kq_platform::ApplyTlsClientPolicy(nullptr));
    EXPECT_FALSE(kq_platform::UseTlsClientPolicy(nullptr));
}

}  // namespace
