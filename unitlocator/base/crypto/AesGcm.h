#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_crypto {

inline constexpr std::size_t kAes256KeySize = 32;
inline constexpr std::size_t kGcmIvSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// The step of an AES-256-GCM operation that failed. TagMismatch: the data was not authentic.
enum class GcmError {
    None,
    Init,
    IvLength,
    KeyIv,
    Aad,
    Update,
    SetTag,
    GetTag,
    TagMismatch,
};

// AES-256-GCM with a 12-byte IV and a 16-byte tag. The output has the input's length; `out` may
// be null only when the input is empty. A failed decryption leaves `out` zeroed.
GcmError AesGcmEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* aad,
                       std::size_t aadSize, const uint8_t* plain, std::size_t size, uint8_t* out,
                       uint8_t* tag);

GcmError AesGcmDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* aad,
                       std::size_t aadSize, const uint8_t* cipher, std::size_t size,
                       const uint8_t* tag, uint8_t* out);

}  // namespace kq_crypto
