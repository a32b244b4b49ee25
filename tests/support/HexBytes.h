#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq_test {

// Hex text (white space allowed between digits) to bytes, and back; for known-answer vectors.
std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, std::size_t size);

template <typename Container>
std::string ToHex(const Container& bytes)
{
    return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace kq_test
