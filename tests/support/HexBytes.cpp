/*
 * Converts between hex text and bytes for known-answer vectors. FromHex pairs digits into bytes,
 * skips white space, and throws std::invalid_argument on any other character or an odd digit
 * count. ToHex writes two lower-case digits per byte.
 */
#include "tests/support/HexBytes.h"

#include <cctype>
#include <stdexcept>

namespace kq_test {

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // Holds -1 while no half byte is pending. For example, "a 1" reads 10, skips the space, then
    // yields 0xa1.
    int high = -1;
    for (const char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("not a hex digit in test vector");
        }
        const int value = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits in test vector");
    }
    return bytes;
}

std::string ToHex(const uint8_t* data, std::size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
    return text;
}

}  // namespace kq_test
