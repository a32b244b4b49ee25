#pragma once

// The program's IPv4 routines. Every strict dotted-decimal parse of the program goes through
// ParseIPv4, so that a text is either an address everywhere or nowhere.

#include <cstddef>
#include <cstdint>

// Parses exactly four dot-separated decimal parts of 0 to 255, without leading zeros, blanks or
// anything else. Returns 1 and writes the parts in text order to out; returns 0 and leaves out
// untouched on failure. The text is zero-terminated; a null text fails.
int ParseIPv4(const char* text, uint8_t out[4]);

// The same for a byte buffer of the given length (no terminator needed; a zero byte inside
// the buffer is an invalid character).
int ParseIPv4(const char* text, std::size_t length, uint8_t out[4]);

// Writes the four bytes as "a.b.c.d". Returns destination, or null (writing nothing) when the
// text and its terminating zero need more than size bytes. 16 bytes always suffice.
char* IpBytesToText(const uint8_t bytes[4], char* destination, std::size_t size);

// The four bytes as one number whose most significant byte is the first part.
inline uint32_t IpBytesToNumber(const uint8_t bytes[4])
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}
