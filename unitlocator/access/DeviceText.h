#pragma once

// Texts that a device's reply hands over whole (a JSON string of any length) are cut to the
// width of the field that keeps them when they are read, as the fixed records' texts are cut to
// their fields: a table paints them, and a cell with a text of millions of characters holds the
// window for seconds at every repaint. A width counts characters; a cut never splits a UTF-8
// sequence, and a text ends at its first zero byte as a record field does. Each field names its
// width beside its reader, well above what a device's normal text carries, so a text the program
// later sends back to the device goes out as it came.

#include <QString>

#include <cstddef>
#include <string>

// The number of bytes of the first `width` characters of `text` (at most `size` bytes, up to its
// first zero byte). A character is a UTF-8 lead byte with its continuation bytes; any byte that
// starts no complete sequence counts as one character. Reads at most 4 * width bytes.
std::size_t DeviceTextBytes(const char* text, std::size_t size, std::size_t width);

// The first `width` characters as the bytes the device sent (for texts compared byte by byte).
std::string CutDeviceBytes(const std::string& text, std::size_t width);

// The first `width` characters decoded as UTF-8; never more than `width` code points, so a
// decoded surrogate pair is never split.
QString CutDeviceText(const std::string& text, std::size_t width);
