#pragma once

// A TLS server on 127.0.0.1 that offers one kind of key exchange, for the tests of the clients'
// key exchange policy. It serves one connection after another on its own thread: a handshake,
// then an empty HTTP 200 answer to whatever request comes, then the close. It counts the
// handshakes that completed and those that failed (a peer that never finishes one fails it
// after 10 s), with OpenSSL's reason for the last failure and the suite of the last success.
//
//   kq_test::TlsKeyExchangePeer peer(kq_test::TlsKeyExchange::tls12FiniteFieldOnly);
//   ASSERT_TRUE(peer.Listening()) << peer.Error();
//   ... connect a client to 127.0.0.1:peer.Port() ...
//   ASSERT_TRUE(peer.WaitForHandshakes(1));
//   EXPECT_EQ(peer.Completed(), 0);
//
// Its certificate (RSA 2048, self-signed) names 127.0.0.1 and "localhost". No Qt.

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kq_test {

enum class TlsKeyExchange {
    tls12FiniteFieldOnly,  // TLS 1.2 at most, DHE suites only, the ffdhe2048 group
    tls13FiniteFieldOnly,  // TLS 1.3 only, the ffdhe2048 group only
    tls12EllipticCurve,    // TLS 1.2 at most, ECDHE suites only
    tls13EllipticCurve,    // TLS 1.3 only, OpenSSL's default groups
    tls12Rsa,              // TLS 1.2 at most, RSA key exchange suites only
};

const char* NameOf(TlsKeyExchange kind);

class TlsKeyExchangePeer
{
public:
    explicit TlsKeyExchangePeer(TlsKeyExchange kind);
    ~TlsKeyExchangePeer();

    TlsKeyExchangePeer(const TlsKeyExchangePeer&) = delete;
    TlsKeyExchangePeer& operator=(const TlsKeyExchangePeer&) = delete;

    bool Listening() const { return m_listener >= 0; }
    const std::string& Error() const { return m_error; }
    uint16_t Port() const { return m_port; }

    // Waits until at least `count` handshakes have ended, completed or failed (at most 60 s).
    bool WaitForHandshakes(int count);
    int Completed() const;
    int Failed() const;
    // OpenSSL's reason for the last failed handshake; the suite of the last completed one.
    std::string LastFailure() const;
    std::string LastSuite() const;

private:
    void Serve();
    void ServeOne(int fd);

    SSL_CTX* m_ctx = nullptr;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::string m_error;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_completed = 0;
    int m_failed = 0;
    std::string m_lastFailure;
    std::string m_lastSuite;
    std::thread m_thread;
};

}  // namespace kq_test
