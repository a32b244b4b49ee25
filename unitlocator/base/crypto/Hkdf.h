#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_crypto {

// The step of an HKDF derivation that failed.
enum class HkdfError {
    None,
    NewContext,
    Init,
    Mode,
    Digest,
    Key,
    Info,
    Derive,
};

// HKDF-Expand with SHA-256 (RFC 5869 section 2.3): no extract step and no salt, the key material
// is used directly as the pseudorandom key. Writes `outSize` bytes (at most 255 * 32).
HkdfError HkdfSha256Expand(const uint8_t* prk, std::size_t prkSize, const uint8_t* info,
                           std::size_t infoSize, uint8_t* out, std::size_t outSize);

}  // namespace kq_crypto
