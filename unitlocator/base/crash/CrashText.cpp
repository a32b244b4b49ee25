/*
 * Formats crash text into a fixed caller-owned buffer and writes it to a descriptor. Every append
 * passes through Append(char), the only place that checks room, keeps the NUL and sets the cut
 * flag. The number writers build their digits in small local arrays first, then append them in
 * order.
 */
#include "base/crash/CrashText.h"

#include <cerrno>

#include <unistd.h>

namespace kq_crash {

CrashText::CrashText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity)
{
    // With a zero capacity the buffer is never touched, and every later append is cut.
    if (m_capacity > 0) {
        m_buffer[0] = '\0';
    }
}

void CrashText::Clear()
{
    m_size = 0;
    m_cut = false;
    if (m_capacity > 0) {
        m_buffer[0] = '\0';
    }
}

CrashText& CrashText::Append(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        Append(text[i]);
    }
    return *this;
}

CrashText& CrashText::Append(const char* text)
{
    if (text == nullptr) {
        return *this;
    }
    for (; *text != '\0'; ++text) {
        Append(*text);
    }
    return *this;
}

CrashText& CrashText::Append(char c)
{
    // One byte always stays free for the NUL, so a capacity of 8 holds 7 characters. Once the
    // buffer is full, each further character is dropped and m_cut stays set until Clear.
    if (m_size + 1 >= m_capacity) {
        m_cut = true;
        return *this;
    }
    m_buffer[m_size++] = c;
    m_buffer[m_size] = '\0';
    return *this;
}

CrashText& CrashText::AppendDecimal(long long value, int width, char pad)
{
    // Digits are produced backwards from the magnitude; unsigned arithmetic keeps the most
    // negative value representable.
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    const int used = count + (negative ? 1 : 0);
    // For -5 with width 3, used is 2 and padding is 1. This gives "-05" with pad '0' and " -5"
    // with pad ' ', because the sign goes before zeros but after spaces.
    const int padding = width > used ? width - used : 0;
    if (pad == '0') {
        if (negative) {
            Append('-');
        }
        for (int i = 0; i < padding; ++i) {
            Append('0');
        }
    } else {
        for (int i = 0; i < padding; ++i) {
            Append(pad);
        }
        if (negative) {
            Append('-');
        }
    }
    while (count > 0) {
        Append(digits[--count]);
    }
    return *this;
}

CrashText& CrashText::AppendHex(std::uintptr_t value, int digits)
{
    static const char kHex[] = "0123456789abcdef";
    char reversed[2 * sizeof(std::uintptr_t)];
    int count = 0;
    do {
        reversed[count++] = kHex[value & 0xf];
        value >>= 4;
    } while (value != 0);
    Append("0x");
    // Zeros raise the digit count up to `digits`, but never past the size of the local array. For
    // example, 0xab with digits 4 gives "0x00ab".
    for (int i = count; i < digits && i < static_cast<int>(sizeof(reversed)); ++i) {
        Append('0');
    }
    while (count > 0) {
        Append(reversed[--count]);
    }
    return *this;
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write(2) returning zero sets no errno, so EIO is set here to keep the promise that errno
        // is set on failure.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace kq_crash
