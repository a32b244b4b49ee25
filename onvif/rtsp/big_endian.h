#pragma once

// Readers of the network-order (big-endian) fields of interleaved frames and RTP payloads.

#include <cstddef>
#include <cstdint>

namespace rtsp {
namespace client {

inline std::size_t be16(const std::uint8_t* p)
{
    return (std::size_t(p[0]) << 8) | p[1];
}

inline std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

}  // namespace client
}  // namespace rtsp
