#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_crypto {

// PBKDF2 with HMAC-SHA-256 (RFC 8018). Writes `outSize` bytes; false for an iteration count
// below 1, a null buffer or a failure of OpenSSL (then `out` is zeroed). Callers bound the
// count themselves: each iteration costs a full HMAC.
bool Pbkdf2HmacSha256(const uint8_t* password, std::size_t passwordSize, const uint8_t* salt,
                      std::size_t saltSize, int iterations, uint8_t* out, std::size_t outSize);

}  // namespace kq_crypto
