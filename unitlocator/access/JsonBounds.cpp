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

}  // namespace

JsonShape MeasureJson(const char* text, std::size_t size, std::size_t maxValues,
                      std::size_t maxDepth)
{
    JsonShape shape;
    if (text == nullptr) {
        return shape;
    }
    // Each value stands alone (the root) or follows an opening bracket or a comma; brackets,
    // commas and slashes inside a string open nothing, so strings are stepped over whole.
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < size && shape.values <= maxValues && shape.depth <= maxDepth) {
        switch (text[i]) {
        case '"': i = SkipString(text, size, i); continue;
        case '/': shape.comment = true; return shape;
        case '[':
        case '{':
            ++shape.values;
            ++depth;
            if (depth > shape.depth) {
                shape.depth = depth;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        case ',': ++shape.values; break;
        default: break;
        }
        ++i;
    }
    return shape;
}

bool JsonWithinBounds(const char* text, std::size_t size)
{
    const JsonShape shape = MeasureJson(text, size, kMaxJsonValues, kMaxJsonDepth);
    return !shape.comment && shape.values <= kMaxJsonValues && shape.depth <= kMaxJsonDepth;
}
