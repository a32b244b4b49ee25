#include "access/Ipv4.h"

#include <cstdio>
#include <cstring>

int ParseIPv4(const char* text, uint8_t out[4])
{
    if (text == nullptr) {
        return 0;
    }
    return ParseIPv4(text, std::strlen(text), out);
}

int ParseIPv4(const char* text, std::size_t length, uint8_t out[4])
{
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    uint8_t parts[4] = {};
    int partCount = 0;  // parts started so far
    int value = 0;      // value of the part being read
    int digits = 0;     // digits of the part being read
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (digits == 0) {
                if (partCount == 4) {
                    return 0;
                }
                ++partCount;
            } else if (value == 0) {
                return 0;  // a part that starts with 0 must be exactly 0
            }
            value = value * 10 + (c - '0');
            ++digits;
            if (value > 255) {
                return 0;
            }
        } else if (c == '.') {
            if (digits == 0 || partCount == 4) {
                return 0;  // leading dot, two dots in a row, or a dot after the fourth part
            }
            parts[partCount - 1] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
        } else {
            return 0;
        }
    }
    if (partCount != 4 || digits == 0) {
        return 0;  // too few parts, or a trailing dot
    }
    parts[3] = static_cast<uint8_t>(value);
    std::memcpy(out, parts, 4);
    return 1;
}

char* IpBytesToText(const uint8_t bytes[4], char* destination, std::size_t size)
{
    if (bytes == nullptr || destination == nullptr) {
        return nullptr;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(bytes[0]),
                                     unsigned(bytes[1]), unsigned(bytes[2]), unsigned(bytes[3]));
    if (length < 0 || std::size_t(length) + 1 > size) {
        return nullptr;
    }
    std::memcpy(destination, text, std::size_t(length) + 1);
    return destination;
}
