#pragma once

// A TLS server on 127.0.0.1 that offers one kind of key exchange, for the tests of the clients'
// TLS policy. It serves one connection after another on its own thread: a handshake, then an
// HTTP 200 answer (empty unless a body is given) to whatever request comes, then the close. It
// counts the handshakes that completed and those that failed (a peer that never finishes one fails
// it after 10 s), with OpenSSL's reason for the last failure and the suite of the last success. A
// TLS 1.3 peer may instead answer the request with handshake messages (TlsAfterRequest): KeyUpdates
// or NewSessionTickets, one every 100 ms or 500 ms or many per write; a TLS 1.2 peer HelloRequests
// or whole renegotiations, one every 100 ms; until the client goes or kHandshakeMessagesFor has
// passed.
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
#include <ctime>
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
    tls13P521Only,         // TLS 1.3 only, the P-521 group only
    tls12P521Only,         // TLS 1.2 at most, ECDHE suites only, the P-521 group only
    tls13X448Only,         // TLS 1.3 only, the X448 group only
};

// What the peer sends once it has read the request.
enum class TlsAfterRequest {
    answer,                     // the empty HTTP 200 answer
    oneKeyUpdateThenAnswer,     // a KeyUpdate, then the answer
    keyUpdatesSlowly,           // a KeyUpdate every 100 ms, no answer
    keyUpdatesFast,             // 64 KeyUpdates per write, no answer
    sessionTicketsSlowly,       // a NewSessionTicket every 100 ms, no answer
    sessionTicketsFast,         // 64 NewSessionTickets per write, no answer
    keyUpdatesBetweenData,      // 50 times a KeyUpdate and a byte of data, one every 50 ms
    keyUpdatesBetweenDataFast,  // 1000 times a KeyUpdate and a byte of data, at once
    keyUpdatesEveryHalfSecond,  // a KeyUpdate every 500 ms, no answer
    helloRequestsSlowly,        // TLS 1.2: a HelloRequest every 100 ms, never serving one
    // TLS 1.2: a renegotiation every 100 ms, each served until it completes, no answer. A client
    // that refuses one gets the server's fatal alert, as from any server that insists.
    renegotiationsSlowly,
};

constexpr std::chrono::seconds kHandshakeMessagesFor{10};

// The devices that send handshake messages and never answer, and what a client's call to one
// may cost: its own time limit and a margin in wall time; when they come fast, a CPU time no
// client spends on an ended exchange and every client spent, unbounded, before it was ended.
constexpr TlsAfterRequest kNoAnswer[] = {
    TlsAfterRequest::keyUpdatesSlowly, TlsAfterRequest::keyUpdatesFast,
    TlsAfterRequest::sessionTicketsSlowly, TlsAfterRequest::sessionTicketsFast};
constexpr double kWallMarginSeconds = 3.0;
constexpr double kCpuBoundSeconds = 1.0;
bool IsFast(TlsAfterRequest after);
// What a client that ends an exchange at its deadline may overrun it by: it ends at the first
// message past the deadline (one every 500 ms at most in these peers).
constexpr double kDeadlineMarginSeconds = 1.0;

// The devices every client still reaches: TLS 1.2 and 1.3 with OpenSSL's defaults (tickets
// included), a KeyUpdate before the answer, and each curve a device may pick alone.
struct TlsDevice
{
    TlsKeyExchange kind;
    TlsAfterRequest after;
};
constexpr TlsDevice kAnswering[] = {
    {TlsKeyExchange::tls12EllipticCurve, TlsAfterRequest::answer},
    {TlsKeyExchange::tls13EllipticCurve, TlsAfterRequest::answer},
    {TlsKeyExchange::tls13EllipticCurve, TlsAfterRequest::oneKeyUpdateThenAnswer},
    {TlsKeyExchange::tls13P521Only, TlsAfterRequest::answer},
    {TlsKeyExchange::tls12P521Only, TlsAfterRequest::answer},
    {TlsKeyExchange::tls13X448Only, TlsAfterRequest::answer},
};
// TLS 1.2 devices that ask for a renegotiation instead of answering.
constexpr TlsDevice kRenegotiating[] = {
    {TlsKeyExchange::tls12EllipticCurve, TlsAfterRequest::helloRequestsSlowly},
    {TlsKeyExchange::tls12EllipticCurve, TlsAfterRequest::renegotiationsSlowly},
};
std::string NameOf(const TlsDevice& device);

const char* NameOf(TlsKeyExchange kind);
const char* NameOf(TlsAfterRequest after);

class TlsKeyExchangePeer
{
public:
    // `body`: the answer's body (the empty answer by default), sent as SOAP.
    explicit TlsKeyExchangePeer(TlsKeyExchange kind,
                                TlsAfterRequest after = TlsAfterRequest::answer,
                                std::string body = std::string());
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

    // The CPU time the peer's thread has used so far, in seconds.
    double CpuSeconds() const;

private:
    void Serve();
    void ServeOne(int fd);
    // Sends handshake messages until the client goes, the peer ends or their time is over.
    void SendHandshakeMessages(SSL* ssl, int fd);
    // Renegotiates, one after another, until the client refuses or goes, the peer ends or their
    // time is over.
    void Renegotiate(SSL* ssl, int fd);

    const TlsAfterRequest m_after;
    const std::string m_answer;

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
    clockid_t m_cpuClock = CLOCK_THREAD_CPUTIME_ID;  // the peer thread's, once it runs
};

// The wall time and the CPU time of the process outside the peer's thread since it was made:
// what a client's call to the peer cost, whichever threads of the client did the work.
class ClientCost
{
public:
    explicit ClientCost(const TlsKeyExchangePeer& peer);
    double WallSeconds() const;
    double CpuSeconds() const;

private:
    const TlsKeyExchangePeer& m_peer;
    std::chrono::steady_clock::time_point m_start;
    double m_processCpu;
    double m_peerCpu;
};

}  // namespace kq_test
