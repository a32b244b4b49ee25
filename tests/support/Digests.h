#pragma once

#include <string>

namespace kq_test {

// SHA-256 of the bytes as lower-case hex, to compare with what a simulated device received.
std::string Sha256Hex(const std::string& data);

}  // namespace kq_test
