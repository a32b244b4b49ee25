#pragma once

// The parameter file of the HTTP road as text. The device takes its configuration as a JSON
// string, so the file must be UTF-8 (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF) to arrive as it is. Editors often begin a UTF-8 file with a byte-order mark; the
// mark is allowed and is no part of the text, so it is never sent. Plain bytes, no I/O: the
// import page checks a chosen file by it in pieces before anything is queued, the import
// handler again on the whole bytes it read.

#include <cstddef>
#include <cstdint>

// Checks bytes for UTF-8 as they come, in pieces of any size; a character may be split across
// pieces.
class Utf8Check
{
public:
    // Takes the next piece. False once the bytes so far cannot begin UTF-8 text, and from then
    // on (the rest is not looked at).
    bool Feed(const char* data, std::size_t size);
    // Whether every byte fed so far is UTF-8 text with no character left open.
    bool IsWhole() const { return !m_broken && m_pending == 0; }

private:
    bool m_broken = false;
    // Continuation bytes the open character still needs, and the range its next one must be in.
    int m_pending = 0;
    std::uint8_t m_low = 0x80;
    std::uint8_t m_high = 0xBF;
};

// Whether a whole file is a parameter text: UTF-8, a leading byte-order mark allowed.
bool IsParamFileText(const char* data, std::size_t size);

// The bytes of a UTF-8 byte-order mark.
constexpr std::size_t kByteOrderMarkSize = 3;

// Where the parameter text begins: after a leading UTF-8 byte-order mark (3), or at 0.
std::size_t ParamTextOffset(const char* data, std::size_t size);

// The largest text an import sends: the largest reply the program takes from a device, so that
// every backup it exported comes back, and no larger (HttpClient::kMaxBodyBytes, 64 MiB).
constexpr std::size_t kMaxParamTextBytes = 64u * 1024u * 1024u;

// What the size of a parameter text (the bytes after any byte-order mark) allows.
enum class ParamTextSize {
    Fits,
    Empty,     // no text: nothing, or a byte-order mark alone, would become the whole configuration
    TooLarge,  // more than kMaxParamTextBytes
};
ParamTextSize CheckParamTextSize(std::size_t textBytes);
