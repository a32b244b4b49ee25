#include "platform/KqTlsPolicy.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <new>

#include <sys/socket.h>

namespace kq_platform {

namespace {

using Clock = std::chrono::steady_clock;

// TLS 1.2: OpenSSL's default suites less those of ephemeral finite-field DH. The groups hold
// for TLS 1.3 key shares and TLS 1.2 ECDHE alike.
constexpr const char* kCipherList = "DEFAULT:!kDHE";
constexpr const char* kGroups = "X25519:P-256:P-384:P-521:X448";

constexpr unsigned char kHelloRequest = 0;
constexpr unsigned char kNewSessionTicket = 4;
constexpr unsigned char kKeyUpdate = 24;

// What a connection has read since its last data record. An SSL object that is cleared for a
// new connection keeps it: it starts afresh with the connection's first ClientHello.
struct Reading
{
    int handshakeMessages = 0;  // since the last data record
    int allHandshakeMessages = 0;
    Clock::time_point since = Clock::now();
    Clock::time_point deadline = Clock::time_point::max();
    bool ended = false;
};

void FreeReading(void*, void* reading, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<Reading*>(reading);
}

// A duplicate connection gets a state of its own when it first needs one.
int ForgetReading(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** reading, int, long, void*)
{
    *reading = nullptr;
    return 1;
}

int ReadingIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, ForgetReading, FreeReading);
    return index;
}

Reading* ReadingOf(SSL* ssl)
{
    const int index = ReadingIndex();
    if (index < 0) {
        return nullptr;
    }
    auto* reading = static_cast<Reading*>(SSL_get_ex_data(ssl, index));
    if (reading == nullptr) {
        reading = new (std::nothrow) Reading;
        if (reading != nullptr && SSL_set_ex_data(ssl, index, reading) != 1) {
            delete reading;
            reading = nullptr;
        }
    }
    return reading;
}

// A record of data: TLS 1.3 tells it by the type inside the record, older versions by the
// record's header.
bool IsDataRecord(int content_type, const unsigned char* bytes, size_t len, const SSL* ssl)
{
    if (len == 0 || bytes[0] != SSL3_RT_APPLICATION_DATA) {
        return false;
    }
    return content_type == SSL3_RT_INNER_CONTENT_TYPE ||
           (content_type == SSL3_RT_HEADER && SSL_version(ssl) < TLS1_3_VERSION);
}

bool IsPostHandshakeMessage(int content_type, const unsigned char* bytes, size_t len)
{
    return content_type == SSL3_RT_HANDSHAKE && len > 0 &&
           (bytes[0] == kKeyUpdate || bytes[0] == kNewSessionTicket || bytes[0] == kHelloRequest);
}

// Every later read of the connection fails (an error in OpenSSL's queue, so that it does not
// read as the device's orderly close); a read waiting on the socket returns at once.
void End(SSL* ssl, Reading& reading, const char* why)
{
    reading.ended = true;
    SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
    ERR_raise_data(ERR_LIB_SSL, SSL_R_UNEXPECTED_MESSAGE, "%d handshake messages, %d without data",
                   reading.allHandshakeMessages, reading.handshakeMessages);
    const int fd = SSL_get_fd(ssl);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
    std::fprintf(stderr,
                 "TLS connection ended: %s after %d handshake messages and no data (%d in all)\n",
                 why, reading.handshakeMessages, reading.allHandshakeMessages);
}

void WatchReading(int write_p, int, int content_type, const void* buf, size_t len, SSL* ssl, void*)
{
    const auto* bytes = static_cast<const unsigned char*>(buf);
    if (write_p != 0) {
        // A renegotiation's ClientHello belongs to the same connection: it must not wipe the
        // count or the deadline. OpenSSL counts a renegotiation before its ClientHello goes out,
        // and SSL_clear sets the count back to 0 for the next connection.
        if (content_type == SSL3_RT_HANDSHAKE && len > 0 && bytes[0] == SSL3_MT_CLIENT_HELLO &&
            SSL_total_renegotiations(ssl) == 0) {
            if (Reading* reading = ReadingOf(ssl)) {
                *reading = Reading();
            }
        }
        return;
    }
    const bool data = IsDataRecord(content_type, bytes, len, ssl);
    if (!data && !IsPostHandshakeMessage(content_type, bytes, len)) {
        return;
    }
    Reading* reading = ReadingOf(ssl);
    if (reading == nullptr || reading->ended) {
        return;
    }
    if (data) {
        reading->handshakeMessages = 0;
        return;
    }
    ++reading->handshakeMessages;
    ++reading->allHandshakeMessages;
    const Clock::time_point now = Clock::now();
    // Data records between the messages do not lift their rate: a record of no data, which no
    // read returns, would otherwise start the count afresh each time.
    const auto earned = (now - reading->since) / kHandshakeMessageInterval;
    if (reading->handshakeMessages > kMaxHandshakeMessagesWithoutData) {
        End(ssl, *reading, "too many");
    } else if (reading->allHandshakeMessages > kMaxHandshakeMessagesWithoutData + earned) {
        End(ssl, *reading, "too fast");
    } else if (now >= reading->deadline) {
        End(ssl, *reading, "the exchange's time ran out");
    }
}

}  // namespace

bool ApplyTlsClientPolicy(SSL_CTX* ctx)
{
    if (ctx == nullptr || ReadingIndex() < 0 || SSL_CTX_set_cipher_list(ctx, kCipherList) != 1 ||
        SSL_CTX_set1_groups_list(ctx, kGroups) != 1 ||
        (SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION) & SSL_OP_NO_RENEGOTIATION) == 0) {
        return false;
    }
    SSL_CTX_set_msg_callback(ctx, WatchReading);
    return true;
}

void SetTlsExchangeDeadline(SSL* ssl, std::chrono::steady_clock::time_point deadline)
{
    if (Reading* reading = ssl != nullptr ? ReadingOf(ssl) : nullptr) {
        reading->deadline = deadline;
    }
}

}  // namespace kq_platform
