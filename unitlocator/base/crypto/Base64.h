#pragma once

// Base64 of the password protection: the standard alphabet of RFC 4648 with padding, on one line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kq_crypto {

// The devices' fields hold at most 1024 characters of base64 and 1024 decoded bytes.
inline constexpr std::size_t kBase64MaxInput = 768;
inline constexpr std::size_t kBase64MaxText = 1024;
inline constexpr std::size_t kBase64MaxDecoded = 1024;

// The base64 text of the bytes, without line breaks. Empty for a null buffer (reported on the
// standard output) and for more than kBase64MaxInput bytes.
std::string Base64Encode(const uint8_t* data, std::size_t size);
std::string Base64Encode(const std::string& bytes);

// The bytes of a base64 text. Strict: a length that is a multiple of four, alphabet characters
// only, at most two "=" and only at the end, no line breaks or blanks, unused bits zero, and at
// most kBase64MaxDecoded bytes. Anything else is refused (nullopt), as is a null text.
std::optional<std::string> Base64Decode(const char* text, std::size_t size);
std::optional<std::string> Base64Decode(const std::string& text);

}  // namespace kq_crypto
