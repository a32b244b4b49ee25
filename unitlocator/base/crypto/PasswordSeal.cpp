/*
 * Builds the password block. A fresh X25519 pair agrees a secret with the device key, HKDF turns
 * the secret into an AES key and IV, and AES-GCM seals the password into ciphertext, IV and tag.
 * Secret and key are wiped on every return.
 */
#include "base/crypto/PasswordSeal.h"

#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"

#include <openssl/crypto.h>

#include <cstring>

namespace kq_crypto {

namespace {

// Wipes key material on every way out of a scope.
template <typename T>
struct Wipe
{
    T& bytes;
    ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

bool DerivePasswordKeyAndIv(const X25519Key& secret, PasswordKey& key, PasswordIv& iv)
{
    uint8_t info[kKeyLabelASize + kKeyLabelBSize];
    std::memcpy(info, kKeyLabelA, kKeyLabelASize);
    std::memcpy(info + kKeyLabelASize, kKeyLabelB, kKeyLabelBSize);
    // The key takes only the first ten bytes of info (label A); the IV takes all nineteen (label
    // A, then label B).
    const bool ok = HkdfSha256Expand(secret.data(), secret.size(), info, kKeyLabelASize, key.data(),
                                     key.size()) == HkdfError::None &&
                    HkdfSha256Expand(secret.data(), secret.size(), info, sizeof info, iv.data(),
                                     iv.size()) == HkdfError::None;
    if (!ok) {
        OPENSSL_cleanse(key.data(), key.size());
    }
    return ok;
}

SealError SealPassword(const uint8_t* deviceKey, std::size_t deviceKeySize, const uint8_t* plain,
                       std::size_t plainSize, SealedPassword& out)
{
    // Cleared first, so a failed call leaves no public key or bytes from a previous call.
    out = SealedPassword();
    if (deviceKey == nullptr || deviceKeySize != kX25519KeySize) {
        return SealError::DeviceKey;
    }
    std::optional<X25519KeyPair> own = X25519KeyPair::Generate();
    if (!own) {
        return SealError::KeyPair;
    }
    X25519Key secret{};
    Wipe<X25519Key> wipeSecret{secret};
    if (own->Agree(deviceKey, deviceKeySize, secret) != AgreeError::None) {
        return SealError::DeviceKey;
    }
    PasswordKey key{};
    Wipe<PasswordKey> wipeKey{key};
    PasswordIv iv{};
    if (!DerivePasswordKeyAndIv(secret, key, iv)) {
        return SealError::Derive;
    }
    // Room for the ciphertext (as long as the plaintext), the IV and the tag: an 8-byte password
    // gives 36 bytes, with the tag at offset 20.
    std::vector<uint8_t> sealed(plainSize + kGcmIvSize + kGcmTagSize);
    uint8_t* tag = sealed.data() + plainSize + kGcmIvSize;
    if ((plainSize > 0 && plain == nullptr) ||
        AesGcmEncrypt(key.data(), iv.data(), nullptr, 0, plain, plainSize,
                      plainSize > 0 ? sealed.data() : nullptr, tag) != GcmError::None) {
        return SealError::Encrypt;
    }
    // The IV fills the twelve bytes between ciphertext and tag, and only after encryption has
    // succeeded.
    std::memcpy(sealed.data() + plainSize, iv.data(), iv.size());
    out.peerPublicKey = own->PublicKey();
    out.sealed = std::move(sealed);
    return SealError::None;
}

}  // namespace kq_crypto
