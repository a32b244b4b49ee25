/*
 * Makes libcurl run the shared TLS client policy on each OpenSSL context it creates.
 */
#include "platform/KqTlsCurlPolicy.h"

#include "platform/KqTlsPolicy.h"

#include <curl/curl.h>

namespace kq_platform {

namespace {

CURLcode ApplyToCurlContext(CURL*, void* sslctx, void*)
{
    // If the policy is refused, the transfer fails with CURLE_SSL_CIPHER.
    return ApplyTlsClientPolicy(static_cast<SSL_CTX*>(sslctx)) ? CURLE_OK : CURLE_SSL_CIPHER;
}

}  // namespace

bool UseTlsClientPolicy(void* curl)
{
    return curl != nullptr &&
           curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &ApplyToCurlContext) == CURLE_OK;
}

}  // namespace kq_platform
