/*
 * Converts bytes to and from standard Base64 text with '=' padding. Encoding packs three bytes
 * into 24 bits and emits four 6-bit characters. Decoding reverses this group by group and rejects
 * a bad length, any character outside the alphabet, or non-zero spare bits, so only canonical text
 * decodes.
 */
#include "base/crypto/Base64.h"

#include <cstdio>

namespace kq_crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for any other byte.
int Sextet(unsigned char c)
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

std::string Base64Encode(const uint8_t* data, std::size_t size)
{
    if (data == nullptr) {
        std::printf("Wrong buffer\n");
        return std::string();
    }
    if (size > kBase64MaxInput) {
        return std::string();
    }
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    const std::size_t rest = size - i;
    if (rest > 0) {
        // A short tail is padded. For example, "Ma" is 0x4D6100 and gives "TWE=", while a single
        // byte gives two characters and "==".
        const uint32_t v = (uint32_t(data[i]) << 16) | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string Base64Encode(const std::string& bytes)
{
    return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> Base64Decode(const char* text, std::size_t size)
{
    if (text == nullptr) {
        std::printf("Wrong src\n");
        return std::nullopt;
    }
    // Only whole groups of four are accepted. The size limit is checked here and again on the
    // result, because padding makes this first check up to two bytes loose.
    if (size % 4 != 0 || size / 4 * 3 > kBase64MaxDecoded + 2) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // Padding is looked for only at the very end. An '=' anywhere else fails Sextet and rejects
    // the text, "====" included.
    if (size >= 4 && text[size - 1] == '=') {
        padding = text[size - 2] == '=' ? 2 : 1;
    }
    std::string out;
    out.reserve(size / 4 * 3);
    for (std::size_t i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        const std::size_t used = last ? 4 - padding : 4;
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int sextet = 0;
            if (k < used) {
                sextet = Sextet(static_cast<unsigned char>(text[i + k]));
                if (sextet < 0) {
                    return std::nullopt;
                }
            }
            v = (v << 6) | uint32_t(sextet);
        }
        out += char((v >> 16) & 0xFF);
        // "TWF=" would give the same two bytes as "TWE=", but it leaves bit 6 of v set, so the
        // check below rejects it.
        if (used >= 3) {
            out += char((v >> 8) & 0xFF);
        }
        if (used == 4) {
            out += char(v & 0xFF);
        }
        // The bits that no output byte takes must be zero, so every byte string has one text.
        if ((used == 2 && (v & 0xFFFF) != 0) || (used == 3 && (v & 0xFF) != 0)) {
            return std::nullopt;
        }
    }
    if (out.size() > kBase64MaxDecoded) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Base64Decode(const std::string& text)
{
    return Base64Decode(text.data(), text.size());
}

}  // namespace kq_crypto
