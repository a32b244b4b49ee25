#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_crypto {

// Fills `out` with bytes from OpenSSL's cryptographically secure generator.
bool RandomBytes(uint8_t* out, std::size_t size);

}  // namespace kq_crypto
