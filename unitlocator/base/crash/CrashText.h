#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_crash {

// Text built in a caller-owned buffer without allocating or calling printf, so that a fatal
// signal handler may use it. A text that does not fit is cut; the buffer always stays
// NUL-terminated.
class CrashText
{
public:
    CrashText(char* buffer, std::size_t capacity);

    CrashText& Append(const char* text);
    CrashText& Append(const char* text, std::size_t length);
    CrashText& Append(char c);
    // Decimal, right-aligned in at least `width` characters, padded with `pad` (' ' or '0'),
    // like printf's "%4d" and "%02d".
    CrashText& AppendDecimal(long long value, int width = 0, char pad = ' ');
    // "0x" and lower-case hex digits, at least `digits` of them.
    CrashText& AppendHex(std::uintptr_t value, int digits = 1);

    void Clear();
    const char* Data() const { return m_buffer; }
    std::size_t Size() const { return m_size; }
    bool WasCut() const { return m_cut; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_cut = false;
};

// Writes all of `length` bytes to `fd`, retrying short writes and EINTR. False on failure, with
// errno set by write(2).
bool WriteAll(int fd, const char* data, std::size_t length);

inline bool WriteAll(int fd, const CrashText& text)
{
    return WriteAll(fd, text.Data(), text.Size());
}

}  // namespace kq_crash
