/*
 * Wraps OpenSSL's EVP interface for one-shot AES-256-GCM. Each call makes a fresh context, runs
 * Prepare (cipher, IV length, key and IV), feeds the additional data, then the whole payload in
 * one update, and finishes. Encryption reads the tag after finishing. Decryption sets the expected
 * tag before finishing, so the final step is what checks authenticity. Each failing step maps to
 * its own GcmError.
 */
#include "base/crypto/AesGcm.h"

#include "base/crypto/EvpHandles.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kq_crypto {

namespace {

// Init, IV length, key and IV: the same three steps in both directions.
GcmError Prepare(EVP_CIPHER_CTX* ctx, bool encrypt, const uint8_t* key, const uint8_t* iv)
{
    const int enc = encrypt ? 1 : 0;
    // A null context, which is how a failed EVP_CIPHER_CTX_new reaches this point, is reported as
    // Init.
    if (ctx == nullptr || key == nullptr || iv == nullptr ||
        EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1) {
        return GcmError::Init;
    }
    // The IV length has to be set after the cipher is chosen and before the IV is given. That is
    // why key and IV come in a second init call.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmIvSize), nullptr) !=
        1) {
        return GcmError::IvLength;
    }
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, enc) != 1) {
        return GcmError::KeyIv;
    }
    return GcmError::None;
}

bool Update(EVP_CIPHER_CTX* ctx, const uint8_t* in, std::size_t size, uint8_t* out)
{
    if (size == 0) {
        return true;
    }
    if (in == nullptr || size > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    int written = 0;
    // GCM is a stream mode, so one update must give out exactly as many bytes as it takes in.
    // Sizes above INT_MAX are refused because EVP counts in int.
    return EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(size)) == 1 &&
           static_cast<std::size_t>(written) == size;
}

// Additional data is passed even when empty, as the devices' peers do.
bool AddAad(EVP_CIPHER_CTX* ctx, const uint8_t* aad, std::size_t aadSize)
{
    static const uint8_t kNone = 0;
    int written = 0;
    return EVP_CipherUpdate(ctx, nullptr, &written, aadSize ? aad : &kNone,
                            static_cast<int>(aadSize)) == 1;
}

}  // namespace

GcmError AesGcmEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* aad,
                       std::size_t aadSize, const uint8_t* plain, std::size_t size, uint8_t* out,
                       uint8_t* tag)
{
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (const GcmError error = Prepare(ctx.get(), true, key, iv); error != GcmError::None) {
        return error;
    }
    if ((aadSize > 0 && aad == nullptr) || !AddAad(ctx.get(), aad, aadSize)) {
        return GcmError::Aad;
    }
    if ((size > 0 && out == nullptr) || !Update(ctx.get(), plain, size, out)) {
        return GcmError::Update;
    }
    int tail = 0;
    uint8_t none[16];
    // In GCM the final step emits no bytes, so `none` only fills the parameter.
    if (EVP_CipherFinal_ex(ctx.get(), none, &tail) != 1) {
        return GcmError::Update;
    }
    if (tag == nullptr || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG,
                                              static_cast<int>(kGcmTagSize), tag) != 1) {
        return GcmError::GetTag;
    }
    return GcmError::None;
}

GcmError AesGcmDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* aad,
                       std::size_t aadSize, const uint8_t* cipher, std::size_t size,
                       const uint8_t* tag, uint8_t* out)
{
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const auto fail = [&](GcmError error) {
        // Clearing the output on every failure keeps unauthenticated plaintext from being read by
        // the caller.
        if (out != nullptr && size > 0) {
            OPENSSL_cleanse(out, size);
        }
        return error;
    };
    if (const GcmError error = Prepare(ctx.get(), false, key, iv); error != GcmError::None) {
        return fail(error);
    }
    if ((aadSize > 0 && aad == nullptr) || !AddAad(ctx.get(), aad, aadSize)) {
        return fail(GcmError::Aad);
    }
    if ((size > 0 && out == nullptr) || !Update(ctx.get(), cipher, size, out)) {
        return fail(GcmError::Update);
    }
    // The tag is copied first: OpenSSL's setter takes a non-const pointer.
    uint8_t expected[kGcmTagSize];
    if (tag == nullptr) {
        return fail(GcmError::SetTag);
    }
    std::copy(tag, tag + kGcmTagSize, expected);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                            expected) != 1) {
        return fail(GcmError::SetTag);
    }
    int tail = 0;
    uint8_t none[16];
    // This is where a wrong key, IV, additional data, ciphertext or tag shows, because the tag is
    // compared only here.
    if (EVP_CipherFinal_ex(ctx.get(), none, &tail) != 1) {
        return fail(GcmError::TagMismatch);
    }
    return GcmError::None;
}

}  // namespace kq_crypto
