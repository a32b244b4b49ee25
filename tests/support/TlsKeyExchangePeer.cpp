/*
 * Runs a loopback TLS server on a thread of its own that serves one client at a time, with its key
 * exchange set as a TlsKeyExchange value selects. After the client's first request it either
 * answers with a fixed HTTP response or keeps sending post-handshake messages, as a
 * TlsAfterRequest value selects. The constructor builds the context, a wake pipe and the listener,
 * then starts Serve; the destructor stops it through the pipe. Handshake counts and the last suite
 * or error are kept under m_mutex and announced through m_ended. ClientCost measures wall time and
 * process CPU time minus the peer thread's.
 */
#include "tests/support/TlsKeyExchangePeer.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/WaitUntil.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace kq_test {

namespace {

// Used as both receive and send timeout on each accepted socket, so a stalled client ends its
// handshake within this many seconds.
constexpr int kHandshakeSeconds = 10;

struct KeyAndCertificate
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// One key and certificate for every peer of the process: an RSA key takes a while to make.
const KeyAndCertificate& ServerIdentity()
{
    // Built once by a static initialiser. A failure to make either part returns the pair
    // unfinished, and the constructor then fails at its cert check or at SSL_CTX_use_PrivateKey.
    static const KeyAndCertificate identity = [] {
        KeyAndCertificate made;
        made.key = EVP_RSA_gen(2048);
        made.cert = X509_new();
        if (made.key == nullptr || made.cert == nullptr) {
            return made;
        }
        // Version value 2 stands for an X.509 v3 certificate, which the extension added below
        // needs. The certificate is valid from an hour before it is made until a day after.
        X509_set_version(made.cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made.cert), 11);
        X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(made.cert), 86400);
        X509_set_pubkey(made.cert, made.key);
        X509_NAME* name = X509_get_subject_name(made.cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Issuer equals subject: the certificate is signed with its own key.
        X509_set_issuer_name(made.cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, made.cert, made.cert, nullptr, nullptr, 0);
        if (X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name,
                                                        "IP:127.0.0.1,DNS:localhost")) {
            X509_add_ext(made.cert, names, -1);
            X509_EXTENSION_free(names);
        }
        X509_sign(made.cert, made.key, EVP_sha256());
        return made;
    }();
    return identity;
}

// The named finite-field group as DH parameters.
EVP_PKEY* FiniteFieldGroup(const char* group)
{
    // Returns an owned key holding the group's parameters, or null when any step fails; the
    // context is freed either way.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* params = nullptr;
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_group_name(ctx.get(), group) != 1 ||
        EVP_PKEY_paramgen(ctx.get(), &params) != 1) {
        return nullptr;
    }
    return params;
}

std::string ErrorQueueText()
{
    std::string text;
    // Drains the OpenSSL error queue, oldest entry first, joining entries with a semicolon; the
    // result is empty when the queue held nothing.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += text.empty() ? line : std::string("; ") + line;
    }
    return text;
}

// Narrows the context to one kind of key exchange. The TLS 1.2 kinds cap the version and pick a
// key-exchange cipher string; the TLS 1.3 kinds set a minimum version and, except one, limit the
// groups. False when a setting is refused or the kind is not listed.
bool Configure(SSL_CTX* ctx, TlsKeyExchange kind)
{
    switch (kind) {
    case TlsKeyExchange::tls12FiniteFieldOnly: {
        EVP_PKEY* group = FiniteFieldGroup("ffdhe2048");
        // The set0 call takes ownership only on success, so the group is freed here on failure.
        if (group == nullptr || SSL_CTX_set0_tmp_dh_pkey(ctx, group) != 1) {
            EVP_PKEY_free(group);
            return false;
        }
        return SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(ctx, "kDHE+aRSA") == 1;
    }
    case TlsKeyExchange::tls13FiniteFieldOnly:
        return SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1 &&
               SSL_CTX_set1_groups_list(ctx, "ffdhe2048") == 1;
    case TlsKeyExchange::tls12EllipticCurve:
        return SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(ctx, "kECDHE+aRSA") == 1;
    case TlsKeyExchange::tls13EllipticCurve:
        return SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1;
    case TlsKeyExchange::tls12Rsa:
        return SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(ctx, "kRSA") == 1;
    case TlsKeyExchange::tls13P521Only:
        return SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1 &&
               SSL_CTX_set1_groups_list(ctx, "P-521") == 1;
    case TlsKeyExchange::tls12P521Only:
        return SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(ctx, "kECDHE+aRSA") == 1 &&
               SSL_CTX_set1_groups_list(ctx, "P-521") == 1;
    case TlsKeyExchange::tls13X448Only:
        return SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1 &&
               SSL_CTX_set1_groups_list(ctx, "X448") == 1;
    }
    return false;
}

// Loops over partial sends, and MSG_NOSIGNAL makes a closed peer an error return instead of
// SIGPIPE. Any zero or negative send result, an interrupted one included, ends with false.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Puts the next handshake message of `after` into the connection's write buffer.
bool QueueHandshakeMessage(SSL* ssl, TlsAfterRequest after)
{
    int made = 0;
    switch (after) {
    case TlsAfterRequest::sessionTicketsSlowly:
    case TlsAfterRequest::sessionTicketsFast: made = SSL_new_session_ticket(ssl); break;
    // The ClientHello that answers it is never read: the client waits for a ServerHello.
    case TlsAfterRequest::helloRequestsSlowly: made = SSL_renegotiate(ssl); break;
    // Every other kind sends a KeyUpdate that does not ask the client to update in return.
    default: made = SSL_key_update(ssl, SSL_KEY_UPDATE_NOT_REQUESTED); break;
    }
    // SSL_do_handshake writes the queued message out; with a memory BIO as the write side, it
    // lands in that buffer rather than the socket.
    return made == 1 && SSL_do_handshake(ssl) == 1;
}

std::chrono::milliseconds PauseBetween(TlsAfterRequest after)
{
    if (IsFast(after)) {
        return std::chrono::milliseconds(0);
    }
    // Only the two fast kinds go without a pause; keyUpdatesEveryHalfSecond waits 500 ms and every
    // other kind waits 100 ms.
    return std::chrono::milliseconds(after == TlsAfterRequest::keyUpdatesEveryHalfSecond ? 500
                                                                                         : 100);
}

// Reads what the client sends on a non-blocking `fd` until `done()` holds; false when the client
// refused or went, when `until` passed first or when `wake` became readable (the peer ends).
template <typename Done>
bool ReadUntil(SSL* ssl, int fd, int wake, std::chrono::steady_clock::time_point until, Done done)
{
    char block[256];
    for (;;) {
        // A read that completes the handshake goes on to wait for data: the test comes first.
        const int got = SSL_read(ssl, block, sizeof block);
        if (done()) {
            return true;
        }
        if (got > 0) {
            continue;
        }
        // WANT_READ is the only error that waits for more bytes; any other, the client's close
        // included, ends with false.
        if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ) {
            return false;
        }
        // The poll waits at most the time left until `until`. No time left, a timeout, a poll
        // error or a byte on the wake pipe each end with false.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, int(left.count())) <= 0 ||
            (fds[1].revents & POLLIN) != 0) {
            return false;
        }
    }
}

double SecondsOf(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

const char* NameOf(TlsKeyExchange kind)
{
    switch (kind) {
    case TlsKeyExchange::tls12FiniteFieldOnly: return "TLS 1.2 DHE ffdhe2048 only";
    case TlsKeyExchange::tls13FiniteFieldOnly: return "TLS 1.3 ffdhe2048 only";
    case TlsKeyExchange::tls12EllipticCurve: return "TLS 1.2 ECDHE";
    case TlsKeyExchange::tls13EllipticCurve: return "TLS 1.3 default groups";
    case TlsKeyExchange::tls12Rsa: return "TLS 1.2 RSA key exchange";
    case TlsKeyExchange::tls13P521Only: return "TLS 1.3 P-521 only";
    case TlsKeyExchange::tls12P521Only: return "TLS 1.2 ECDHE P-521 only";
    case TlsKeyExchange::tls13X448Only: return "TLS 1.3 X448 only";
    }
    return "?";
}

const char* NameOf(TlsAfterRequest after)
{
    switch (after) {
    case TlsAfterRequest::answer: return "the answer";
    case TlsAfterRequest::oneKeyUpdateThenAnswer: return "a KeyUpdate, then the answer";
    case TlsAfterRequest::keyUpdatesSlowly: return "a KeyUpdate every 100 ms";
    case TlsAfterRequest::keyUpdatesFast: return "KeyUpdates as fast as they go";
    case TlsAfterRequest::sessionTicketsSlowly: return "a NewSessionTicket every 100 ms";
    case TlsAfterRequest::sessionTicketsFast: return "NewSessionTickets as fast as they go";
    case TlsAfterRequest::keyUpdatesBetweenData: return "KeyUpdates between bytes of data";
    case TlsAfterRequest::keyUpdatesBetweenDataFast:
        return "KeyUpdates between bytes of data, fast";
    case TlsAfterRequest::keyUpdatesEveryHalfSecond: return "a KeyUpdate every 500 ms";
    case TlsAfterRequest::helloRequestsSlowly: return "a HelloRequest every 100 ms";
    case TlsAfterRequest::renegotiationsSlowly: return "a renegotiation every 100 ms";
    }
    return "?";
}

std::string NameOf(const TlsDevice& device)
{
    return std::string(NameOf(device.kind)) + ", " + NameOf(device.after);
}

bool IsFast(TlsAfterRequest after)
{
    return after == TlsAfterRequest::keyUpdatesFast || after == TlsAfterRequest::sessionTicketsFast;
}

std::string AnswerWith(const std::string& body)
{
    // For example, a 5-byte body gives Content-Length 5, Connection close and the SOAP content
    // type; an empty body leaves the type header out.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n";
    if (!body.empty()) {
        answer += "Content-Type: application/soap+xml; charset=utf-8\r\n";
    }
    return answer + "\r\n" + body;
}

TlsKeyExchangePeer::TlsKeyExchangePeer(TlsKeyExchange kind, TlsAfterRequest after, std::string body)
    : m_after(after), m_answer(AnswerWith(body))
{
    const KeyAndCertificate& identity = ServerIdentity();
    // Each failure below sets m_error and returns before the thread starts, so the destructor then
    // has no thread to join.
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (m_ctx == nullptr || identity.cert == nullptr ||
        SSL_CTX_use_certificate(m_ctx, identity.cert) != 1 ||
        SSL_CTX_use_PrivateKey(m_ctx, identity.key) != 1 || !Configure(m_ctx, kind)) {
        m_error = "cannot make the server context: " + ErrorQueueText();
        return;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return;
    }
    m_listener = ListenOnLoopback(m_port);
    if (m_listener < 0) {
        m_error = "cannot listen on 127.0.0.1";
        return;
    }
    // The thread starts only after every field Serve reads is set. A failure to get its CPU clock
    // sets m_error but leaves the thread running.
    m_thread = std::thread([this] { Serve(); });
    if (::pthread_getcpuclockid(m_thread.native_handle(), &m_cpuClock) != 0) {
        m_error = "no CPU clock for the peer's thread";
    }
}

TlsKeyExchangePeer::~TlsKeyExchangePeer()
{
    if (m_thread.joinable()) {
        // One byte on the wake pipe makes Serve's poll and the paced waits of the serving helpers
        // return; join then waits for the thread to end.
        const char stop = 's';
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    // Only descriptors that are not negative are closed.
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    SSL_CTX_free(m_ctx);
}

void TlsKeyExchangePeer::Serve()
{
    // A client that hung up makes a write fail here, instead of ending the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The poll has no timeout: only a new client or the wake byte moves it on, and the wake
        // byte ends the loop before any further accept.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Clients are served one after another on this thread; each socket is closed once
            // ServeOne returns.
            ServeOne(fd);
            ::close(fd);
        }
    }
}

void TlsKeyExchangePeer::ServeOne(int fd)
{
    // A client that stalls fails its handshake here instead of holding the peer.
    const timeval limit{kHandshakeSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_ctx), SSL_free);
    // Clearing the queue first keeps errors of earlier connections out of m_lastFailure.
    ERR_clear_error();
    const bool done = ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (done) {
            ++m_completed;
            m_lastSuite = SSL_get_cipher_name(ssl.get());
        } else {
            ++m_failed;
            m_lastFailure = ErrorQueueText();
        }
    }
    // Notified after every handshake, completed or failed, so WaitForHandshakes counts both.
    m_ended.notify_all();
    if (!done) {
        return;
    }
    // Whatever the request, the same answer, so an HTTP client that got this far ends at once.
    char request[4096];
    (void)SSL_read(ssl.get(), request, sizeof request);
    switch (m_after) {
    case TlsAfterRequest::answer: break;
    case TlsAfterRequest::oneKeyUpdateThenAnswer:
        // One KeyUpdate goes before the answer; a failure ends the connection with no answer sent.
        if (SSL_key_update(ssl.get(), SSL_KEY_UPDATE_NOT_REQUESTED) != 1 ||
            SSL_do_handshake(ssl.get()) != 1) {
            return;
        }
        break;
    case TlsAfterRequest::keyUpdatesBetweenData:
    case TlsAfterRequest::keyUpdatesBetweenDataFast: {
        const bool fast = m_after == TlsAfterRequest::keyUpdatesBetweenDataFast;
        // The slow kind sends 50 KeyUpdate-and-byte pairs 50 ms apart, about 2.5 s in all; the
        // fast kind sends 1000 with no pause. The connection then ends with a close_notify.
        for (int i = 0; i < (fast ? 1000 : 50); ++i) {
            if (!fast) {
                // A device that sends now and then: the pace itself is what the row is about.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (SSL_key_update(ssl.get(), SSL_KEY_UPDATE_NOT_REQUESTED) != 1 ||
                SSL_do_handshake(ssl.get()) != 1 || SSL_write(ssl.get(), "x", 1) != 1) {
                return;
            }
        }
        SSL_shutdown(ssl.get());
        return;
    }
    // These kinds return without the HTTP answer and keep the connection busy until their time
    // runs out, the client goes or the peer ends.
    case TlsAfterRequest::renegotiationsSlowly: Renegotiate(ssl.get(), fd); return;
    default: SendHandshakeMessages(ssl.get(), fd); return;
    }
    (void)SSL_write(ssl.get(), m_answer.data(), int(m_answer.size()));
    SSL_shutdown(ssl.get());
}

void TlsKeyExchangePeer::SendHandshakeMessages(SSL* ssl, int fd)
{
    const bool fast = IsFast(m_after);
    // The records are made into memory and sent many at a time.
    BIO* queue = BIO_new(BIO_s_mem());
    if (queue == nullptr) {
        return;
    }
    // The SSL object takes over the BIO and frees it. From here on, records are written into
    // memory, while reads still come from the socket.
    SSL_set0_wbio(ssl, queue);
    const auto until = std::chrono::steady_clock::now() + kHandshakeMessagesFor;
    while (std::chrono::steady_clock::now() < until) {
        // Fast kinds queue 64 messages per send and slow kinds one; sessionTicketsSlowly, for
        // example, sends one ticket and then waits 100 ms.
        for (int i = 0; i < (fast ? 64 : 1); ++i) {
            if (!QueueHandshakeMessage(ssl, m_after)) {
                return;
            }
        }
        char* records = nullptr;
        const long size = BIO_get_mem_data(queue, &records);
        if (size <= 0 || !SendAll(fd, records, size_t(size))) {
            return;  // the client went
        }
        (void)BIO_reset(queue);
        pollfd wake{m_wake[0], POLLIN, 0};
        // The pause poll is also the stop check: readiness or an error on the wake pipe ends the
        // loop.
        if (::poll(&wake, 1, int(PauseBetween(m_after).count())) != 0) {
            return;  // the peer is ending
        }
    }
}

void TlsKeyExchangePeer::Renegotiate(SSL* ssl, int fd)
{
    // Sending the HelloRequest completes a handshake of its own; the client's completes another.
    int handshakes = 0;
    // The info callback adds each completed handshake to `handshakes` through the SSL object's app
    // data.
    SSL_set_app_data(ssl, &handshakes);
    SSL_set_info_callback(ssl, [](const SSL* s, int where, int) {
        if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
            ++*static_cast<int*>(SSL_get_app_data(s));
        }
    });
    // The client is read by poll(), which also hears the peer ending.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + kHandshakeMessagesFor;
    while (std::chrono::steady_clock::now() < until) {
        if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) {
            return;
        }
        // This is the count after sending. The client's renegotiation, read through ReadUntil,
        // must raise it once more before the next round starts.
        const int sent = handshakes;
        if (!ReadUntil(ssl, fd, m_wake[0], until, [&] { return handshakes > sent; })) {
            return;
        }
        pollfd wake{m_wake[0], POLLIN, 0};
        if (::poll(&wake, 1, int(PauseBetween(m_after).count())) != 0) {
            return;
        }
    }
}

bool TlsKeyExchangePeer::WaitForHandshakes(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Failures count as well as completions, so a failed handshake also ends the wait. False when
    // the count is not reached within kWaitLimit.
    return m_ended.wait_for(lock, kWaitLimit, [&] { return m_completed + m_failed >= count; });
}

int TlsKeyExchangePeer::Completed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

int TlsKeyExchangePeer::Failed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

std::string TlsKeyExchangePeer::LastFailure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFailure;
}

std::string TlsKeyExchangePeer::LastSuite() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastSuite;
}

double TlsKeyExchangePeer::CpuSeconds() const
{
    return SecondsOf(m_cpuClock);
}

// Takes the start wall time, the process CPU time and the peer thread's CPU time, so later calls
// measure from this point.
ClientCost::ClientCost(const TlsKeyExchangePeer& peer)
    : m_peer(peer), m_start(std::chrono::steady_clock::now()),
      m_processCpu(SecondsOf(CLOCK_PROCESS_CPUTIME_ID)), m_peerCpu(peer.CpuSeconds())
{
}

double ClientCost::WallSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

double ClientCost::CpuSeconds() const
{
    const double peer = m_peer.CpuSeconds() - m_peerCpu;
    // The peer thread runs inside this process, so its share is taken out: 0.9 s of process CPU
    // with 0.6 s on the peer leaves 0.3 s for the client.
    return SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - m_processCpu - peer;
}

}  // namespace kq_test
