#pragma once

// The key exchange every TLS client of the program and its libraries accepts. A device that
// offers finite-field Diffie-Hellman picks the group, and with it the client's cost: a group
// of 10,000 bits (not even checked to be prime) costs the client over half a second of CPU per
// handshake. Only elliptic-curve groups of fixed cost and RSA key exchange are offered, in
// TLS 1.2 as in TLS 1.3; a device that offers nothing else fails its handshake.
// libcurl handles take the same rule through KqTlsCurlPolicy.h, a library of its own, so that a
// client which only makes OpenSSL contexts loads no libcurl.

#include <openssl/types.h>

namespace kq_platform {

// Applies the policy to a client context, before any connection is made from it. False when
// OpenSSL refused a setting; the context must not be used then.
bool ApplyTlsClientPolicy(SSL_CTX* ctx);

}  // namespace kq_platform
