#pragma once

// The cryptography of the password block of the devices' HTTP JSON interface. A new password
// travels encrypted under a key that only the device can derive:
//   secret = X25519(fresh own private key, device public key)
//   key    = HKDF-Expand-SHA256(secret, info = label A, 32 bytes)
//   IV     = HKDF-Expand-SHA256(secret, info = label A || label B, 12 bytes)
//   sealed = AES-256-GCM(key, IV, no additional data, password) || IV || tag
// The device learns the fresh public key from the block and repeats the derivation.

#include "base/crypto/AesGcm.h"
#include "base/crypto/X25519KeyPair.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kq_crypto {

using PasswordKey = std::array<uint8_t, kAes256KeySize>;
using PasswordIv = std::array<uint8_t, kGcmIvSize>;

// The step that failed.
enum class SealError {
    None,
    KeyPair,    // no own key pair could be made
    DeviceKey,  // the device key is not 32 bytes or not a usable X25519 key
    Derive,     // HKDF failed
    Encrypt,    // AES-GCM failed
};

struct SealedPassword
{
    X25519Key peerPublicKey{};    // the fresh own public key the device needs
    std::vector<uint8_t> sealed;  // ciphertext, then the 12-byte IV, then the 16-byte tag
};

// Key and IV of a password block from the shared secret.
bool DerivePasswordKeyAndIv(const X25519Key& secret, PasswordKey& key, PasswordIv& iv);

// Encrypts `plain` for the device whose raw X25519 public key is given.
SealError SealPassword(const uint8_t* deviceKey, std::size_t deviceKeySize, const uint8_t* plain,
                       std::size_t plainSize, SealedPassword& out);

}  // namespace kq_crypto
