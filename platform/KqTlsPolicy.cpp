#include "platform/KqTlsPolicy.h"

#include <openssl/ssl.h>

namespace kq_platform {

namespace {

// TLS 1.2: OpenSSL's default suites less those of ephemeral finite-field DH. The groups hold
// for TLS 1.3 key shares and TLS 1.2 ECDHE alike.
constexpr const char* kCipherList = "DEFAULT:!kDHE";
constexpr const char* kGroups = "X25519:P-256:P-384";

}  // namespace

bool ApplyTlsClientPolicy(SSL_CTX* ctx)
{
    return ctx != nullptr && SSL_CTX_set_cipher_list(ctx, kCipherList) == 1 &&
           SSL_CTX_set1_groups_list(ctx, kGroups) == 1;
}

}  // namespace kq_platform
