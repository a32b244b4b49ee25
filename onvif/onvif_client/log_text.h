#pragma once

// Text a device sent (a fault's reason or detail, which for an HTTP error is the body of the
// answer) as it goes into a log line: a bounded prefix, each byte that is not printable ASCII
// written as \xHH and the backslash as \\, so that the line stays one line of bounded length
// whatever came, with no control byte or terminal escape of the device's.

#include <cstddef>
#include <string>

namespace nvc {

// The longest text LogText gives, its mark of a cut included.
constexpr size_t kLogTextBytes = 300;

// Null gives the empty text. A text cut short ends in "...".
std::string LogText(const char* text);

}  // namespace nvc
