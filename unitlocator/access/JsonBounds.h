#pragma once

// The bound of every JSON reply the program parses. jsoncpp builds the whole tree before anyone
// looks at it, about a hundred bytes per value, so a reply of tiny values grows some fifty-fold
// in memory and time. Counting the values first, without a tree, refuses such a reply for the
// cost of reading its start. Long strings count as one value each: a device's configuration
// text of any length still passes.

#include <cstddef>

// More values than any reply of the devices' interfaces carries, and a tree of a few MiB.
constexpr std::size_t kMaxJsonValues = 65536;
// Replies nest a handful of levels.
constexpr std::size_t kMaxJsonDepth = 64;

// What a JSON text would make, counted without making it: at least as many values, and as deep,
// as jsoncpp's default reader builds from it. Values are one more than the commas and opening
// brackets outside strings; depth is the deepest nesting of those brackets. That holds only
// for a text without comments: JSON has none, but jsoncpp's reader takes them, and behind one
// in an object it takes any single token for the comma, which no count can follow.
struct JsonShape
{
    std::size_t values = 1;
    std::size_t depth = 0;
    bool comment = false;  // a slash outside strings: counted no further
};

// Counts the text, stopping at a comment or once the values pass maxValues or the depth passes
// maxDepth.
JsonShape MeasureJson(const char* text, std::size_t size, std::size_t maxValues,
                      std::size_t maxDepth);

// True when the text holds no comment and would make at most kMaxJsonValues values nested at
// most kMaxJsonDepth deep; read only as far as needed to tell.
bool JsonWithinBounds(const char* text, std::size_t size);
