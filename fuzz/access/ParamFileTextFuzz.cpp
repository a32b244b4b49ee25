// The UTF-8 check of the parameter file on arbitrary bytes, the first byte choosing the size of
// the pieces it is fed in: the verdict is the same whole and in pieces, and the same as a plain
// decoder's that builds each code point and refuses overlong forms, surrogates and values above
// U+10FFFF; the text begins after a leading byte-order mark and nowhere else.

#include "access/ParamFileText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool DecodesWhole(const uint8_t* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        const uint8_t lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t value = 0;
        uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (data[i + k] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 16 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const bool whole = IsParamFileText(bytes, length);
    Utf8Check check;
    bool fed = true;
    for (std::size_t at = 0; at < length; at += piece) {
        fed = check.Feed(bytes + at, std::min(piece, length - at));
    }
    // A refused piece is refused for good, and the verdict does not depend on the pieces.
    if (check.IsWhole() != whole || (!fed && whole)) {
        std::abort();
    }
    if (whole != DecodesWhole(data + 1, length)) {
        std::abort();
    }
    const std::size_t offset = ParamTextOffset(bytes, length);
    const bool marked = length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
    if (offset != (marked ? 3u : 0u)) {
        std::abort();
    }
    return 0;
}
