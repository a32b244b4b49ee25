/*
 * Runs HKDF-Expand with SHA-256 through an OpenSSL EVP_PKEY_HKDF context. Mode, digest, key and
 * info are set in turn, and each failing step returns its own HkdfError. The context owner frees
 * the context on every return.
 */
#include "base/crypto/Hkdf.h"

#include "base/crypto/EvpHandles.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace kq_crypto {

HkdfError HkdfSha256Expand(const uint8_t* prk, std::size_t prkSize, const uint8_t* info,
                           std::size_t infoSize, uint8_t* out, std::size_t outSize)
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!ctx) {
        return HkdfError::NewContext;
    }
    if (EVP_PKEY_derive_init(ctx.get()) != 1) {
        return HkdfError::Init;
    }
    if (EVP_PKEY_CTX_set_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXPAND_ONLY) != 1) {
        return HkdfError::Mode;
    }
    if (EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1) {
        return HkdfError::Digest;
    }
    // A null or empty key is refused before OpenSSL sees it.
    if (prk == nullptr || prkSize == 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), prk, static_cast<int>(prkSize)) != 1) {
        return HkdfError::Key;
    }
    // Info is optional: with infoSize zero the pointer is not read and no info is added.
    if (infoSize > 0 &&
        (info == nullptr ||
         EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info, static_cast<int>(infoSize)) != 1)) {
        return HkdfError::Info;
    }
    size_t length = outSize;
    // length goes in as the wanted size and comes back as the written one; any other count than
    // outSize is a failure.
    if (out == nullptr || EVP_PKEY_derive(ctx.get(), out, &length) != 1 || length != outSize) {
        return HkdfError::Derive;
    }
    return HkdfError::None;
}

}  // namespace kq_crypto
