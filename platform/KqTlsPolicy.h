#pragma once

// The key exchange every TLS client of the program and its libraries accepts. A device that
// offers finite-field Diffie-Hellman picks the group, and with it the client's cost: a group
// of 10,000 bits (not even checked to be prime) costs the client over half a second of CPU per
// handshake. Only elliptic-curve groups of fixed cost and RSA key exchange are offered, in
// TLS 1.2 as in TLS 1.3; a device that offers nothing else fails its handshake.

#include <openssl/types.h>

namespace kq_platform {

// Applies the policy to a client context, before any connection is made from it. False when
// OpenSSL refused a setting; the context must not be used then.
bool ApplyTlsClientPolicy(SSL_CTX* ctx);

// Has a libcurl easy handle apply ApplyTlsClientPolicy to the context of each TLS connection
// it makes. False when this libcurl cannot hand out its OpenSSL context; the handle must not
// be used for HTTPS then.
bool UseTlsClientPolicy(void* curl);

}  // namespace kq_platform
