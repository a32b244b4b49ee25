#include "platform/KqTlsPolicy.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace kq_platform {

namespace {

// TLS 1.2: OpenSSL's default suites less those of ephemeral finite-field DH. The groups hold
// for TLS 1.3 key shares and TLS 1.2 ECDHE alike.
constexpr const char* kCipherList = "DEFAULT:!kDHE";
constexpr const char* kGroups = "X25519:P-256:P-384";

CURLcode ApplyToCurlContext(CURL*, void* sslctx, void*)
{
    return ApplyTlsClientPolicy(static_cast<SSL_CTX*>(sslctx)) ? CURLE_OK : CURLE_SSL_CIPHER;
}

}  // namespace

bool ApplyTlsClientPolicy(SSL_CTX* ctx)
{
    return ctx != nullptr && SSL_CTX_set_cipher_list(ctx, kCipherList) == 1 &&
           SSL_CTX_set1_groups_list(ctx, kGroups) == 1;
}

bool UseTlsClientPolicy(void* curl)
{
    return curl != nullptr &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &ApplyToCurlContext) == CURLE_OK;
}

}  // namespace kq_platform
