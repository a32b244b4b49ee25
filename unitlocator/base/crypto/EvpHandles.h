#pragma once

// Owners of the OpenSSL EVP contexts used by this library's primitives: each frees its context
// on every return path.

#include <openssl/evp.h>

#include <memory>

namespace kq_crypto {

struct EvpPkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxFree>;

struct EvpCipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree>;

}  // namespace kq_crypto
