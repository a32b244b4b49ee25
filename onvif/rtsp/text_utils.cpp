/*
 * Text helpers that work in place on strings or on raw head bytes: base64 encoding and decoding,
 * splitting of header values, and the two scans that get_one_packet relies on to find the end of
 * an RTSP head and the length of its body. find_head_end resumes from an offset the caller keeps
 * between calls; nothing else holds state.
 */
#include "onvif/rtsp/text_utils.h"

#include <cstdio>

namespace rtsp {
namespace client {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one alphabet character to its 6-bit value; '=', blanks and every other character give -1.
int decode_char(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

bool base64_encode(std::string& text)
{
    std::string out;
    // Four characters per started group of three bytes: 5 bytes reserve 8.
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= text.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16 |
                           static_cast<unsigned char>(text[i + 1]) << 8 |
                           static_cast<unsigned char>(text[i + 2]);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const size_t rest = text.size() - i;
    // One leftover byte gives two characters and "=="; two give three characters and "=". Four
    // input bytes thus make 8 characters ending in "==".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        out.push_back('=');
    }
    text.swap(out);
    // Only an empty input gives an empty result.
    return !text.empty();
}

bool base64_decode(std::string& text)
{
    // At most two '=' are stripped; a third stays and fails in decode_char.
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) {
        text.pop_back();
    }
    // A length of 4k+1 cannot come from an encoder: one character carries 6 bits, less than a
    // byte.
    bool ok = text.size() % 4 != 1;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; ok && i < text.size(); ++i) {
        const int v = decode_char(text[i]);
        if (v < 0) {
            ok = false;
            break;
        }
        // Six bits are added per character and a byte is emitted whenever 8 are available; only
        // the 8 bits just above `count` are read. Three characters give 18 bits: two bytes, with 2
        // bits dropped.
        bits = bits << 6 | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    // On failure `text` keeps its stripped form and is not replaced.
    if (!ok) {
        std::fputs("Base64 decode error!!!!\n", stdout);
        return false;
    }
    text.swap(out);
    return !text.empty();
}

// "a,,b" gives "a", "", "b"; an empty text gives one empty piece; a trailing separator gives an
// empty last piece.
std::vector<std::string> split_text(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::set<std::string> split_comma_set(const std::string& text)
{
    std::set<std::string> items;
    for (const std::string& piece : split_text(text, ',')) {
        // Only spaces are trimmed, not tabs; a piece of spaces alone becomes one empty entry, and
        // repeated items collapse in the set.
        const size_t first = piece.find_first_not_of(' ');
        if (first == std::string::npos) {
            items.insert(std::string());
            continue;
        }
        const size_t last = piece.find_last_not_of(' ');
        items.insert(piece.substr(first, last - first + 1));
    }
    return items;
}

std::size_t content_length(const char* head, std::size_t length, std::size_t cap)
{
    static const char kName[] = "content-length:";
    const std::size_t name_length = sizeof kName - 1;
    for (std::size_t line = 0; line < length;) {
        std::size_t i = 0;
        // Only the head's characters are folded to lower case; the name is already lower case. A
        // line shorter than the name stops the match.
        while (i < name_length && line + i < length) {
            char c = head[line + i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != kName[i]) {
                break;
            }
            ++i;
        }
        if (i == name_length) {
            std::size_t pos = line + i;
            while (pos < length && (head[pos] == ' ' || head[pos] == '\t')) {
                ++pos;
            }
            std::size_t value = 0;
            bool digits = false;
            while (pos < length && head[pos] >= '0' && head[pos] <= '9') {
                digits = true;
                const std::size_t digit = static_cast<std::size_t>(head[pos] - '0');
                // Saturates: once the value reaches `cap`, or another digit would overflow size_t,
                // it stays at `cap`.
                value = value >= cap || value > (static_cast<std::size_t>(-1) - digit) / 10
                            ? cap
                            : value * 10 + digit;
                ++pos;
            }
            // A matching line without digits does not end the search; later lines are still tried.
            if (digits) {
                return value < cap ? value : cap;
            }
        }
        // Next line.
        while (line < length && head[line] != '\n') {
            ++line;
        }
        ++line;
    }
    return 0;
}

std::size_t find_head_end(const char* data, std::size_t size, std::size_t& searched)
{
    // Only the first kMessageHeadLimit bytes are searched, however long the span.
    const std::size_t scan = size < kMessageHeadLimit ? size : kMessageHeadLimit;
    std::size_t i = searched;
    for (; i + 4 <= scan; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            searched = i;
            return i + 4;
        }
    }
    // `i` is the first position whose four-byte window did not fit, so the next call resumes
    // there: a 10-byte span without a match leaves 7.
    searched = i;
    return 0;
}

}  // namespace client
}  // namespace rtsp
