#include "access/JsonBounds.h"

namespace {

// The index just past the string that opens at `at` (its closing quote), or `size`.
std::size_t SkipString(const char* text, std::size_t size, std::size_t at)
{
    for (std::size_t i = at + 1; i < size; ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return size;
}

// The index just past the comment that opens at `at` ("/*...*/" or "//" to the line end), as
// jsoncpp reads comments; `at + 1` when the slash opens none.
std::size_t SkipComment(const char* text, std::size_t size, std::size_t at)
{
    if (at + 1 >= size) {
        return size;
    }
    if (text[at + 1] == '*') {
        for (std::size_t i = at + 2; i + 1 < size; ++i) {
            if (text[i] == '*' && text[i + 1] == '/') {
                return i + 2;
            }
        }
        return size;
    }
    if (text[at + 1] == '/') {
        for (std::size_t i = at + 2; i < size; ++i) {
            if (text[i] == '\n' || text[i] == '\r') {
                return i + 1;
            }
        }
        return size;
    }
    return at + 1;
}

}  // namespace

bool JsonWithinBounds(const char* text, std::size_t size)
{
    if (text == nullptr) {
        return size == 0;
    }
    // Each value stands alone (the root) or follows an opening bracket or a comma; a quote or a
    // slash inside a string or a comment opens nothing, so those are stepped over whole.
    std::size_t values = 1;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < size) {
        switch (text[i]) {
        case '"': i = SkipString(text, size, i); continue;
        case '/': i = SkipComment(text, size, i); continue;
        case '[':
        case '{':
            ++values;
            if (++depth > kMaxJsonDepth) {
                return false;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        case ',': ++values; break;
        default: break;
        }
        if (values > kMaxJsonValues) {
            return false;
        }
        ++i;
    }
    return true;
}
