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

// True when jsoncpp's default reader would make at most kMaxJsonValues values from the text,
// nested at most kMaxJsonDepth deep. The count is an upper bound (one more than the commas and
// opening brackets outside strings and comments), read only as far as needed to tell.
bool JsonWithinBounds(const char* text, std::size_t size);
