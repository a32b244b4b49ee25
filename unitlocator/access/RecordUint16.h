#pragma once

// The 16-bit numbers of the devices' binary parameter records: little-endian, unaligned.

#include <cstdint>

inline uint16_t GetUint16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

inline void PutUint16(uint8_t* at, int value)
{
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t((value >> 8) & 0xFF);
}
