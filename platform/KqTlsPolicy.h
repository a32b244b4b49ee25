#pragma once

// The rules every TLS client of the program and its libraries follows.
//
// Key exchange. A device that offers finite-field Diffie-Hellman picks the group, and with it
// the client's cost: a group of 10,000 bits (not even checked to be prime) costs the client over
// half a second of CPU per handshake. Only elliptic-curve groups of fixed cost and RSA key
// exchange are offered, in TLS 1.2 as in TLS 1.3; a device that offers nothing else fails its
// handshake.
//
// Handshake messages after the handshake. OpenSSL reads a KeyUpdate, a NewSessionTicket or a
// HelloRequest inside the read that waits for data and goes on waiting, so a device that sends
// them and no answer holds the read without end, and sent fast they cost a core. They are
// counted since the last data record and since the connection began; past
// kMaxHandshakeMessagesWithoutData, past their rate (kHandshakeMessageInterval), or past the
// exchange deadline the client stored on the connection, the connection ends: its socket is
// shut and its reads return the end of the stream, so the exchange fails as one whose answer
// stopped coming. The ending is logged on stderr.
//
// Renegotiation (TLS 1.2). A renegotiation would start the handshake anew inside the read and,
// with it, the count and the deadline, so the client refuses it: a HelloRequest is answered with
// a no_renegotiation warning and counted like the messages above. A device that insists loses
// the connection: it ends it itself, or its HelloRequests end it by the rules above. Should a
// connection renegotiate all the same, its state stays as it was.
//
// libcurl handles take the same rules through KqTlsCurlPolicy.h, a library of its own, so that a
// client which only makes OpenSSL contexts loads no libcurl.

#include <openssl/types.h>

#include <chrono>

namespace kq_platform {

// A device sends its tickets right after the handshake and rarely a KeyUpdate.
constexpr int kMaxHandshakeMessagesWithoutData = 32;
// Whatever comes between them, a connection takes no more handshake messages than that bound
// plus one for each interval since it began: data records of no length (which OpenSSL's read
// also consumes and goes on waiting) must not start the count afresh each time.
constexpr std::chrono::milliseconds kHandshakeMessageInterval{100};

// Applies the policy to a client context, before any connection is made from it. False when
// OpenSSL refused a setting; the context must not be used then.
bool ApplyTlsClientPolicy(SSL_CTX* ctx);

// The time after which handshake messages end the exchange under way on `ssl` (a connection
// made from a context of the policy). time_point::max(): none, as on a fresh connection. Call it
// on the thread that reads the connection.
void SetTlsExchangeDeadline(SSL* ssl, std::chrono::steady_clock::time_point deadline);

}  // namespace kq_platform
