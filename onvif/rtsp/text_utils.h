#pragma once

// Text helpers of the RTSP client: the one base64 implementation (RFC 4648 standard alphabet
// with padding, no line breaks) and the splitters of header values.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

// Replaces `text` by its base64 form; false when the result is empty (empty input).
bool base64_encode(std::string& text);
// Replaces `text` by the bytes it encodes. Up to two trailing '=' are dropped first; a
// character outside the alphabet or a length that no encoder makes writes
// "Base64 decode error!!!!" to the standard output and gives false, leaving the text without
// its trailing '='. False as well when the result is empty.
bool base64_decode(std::string& text);

// Every piece between separators, empty pieces included; the last piece is always present.
std::vector<std::string> split_text(const std::string& text, char separator);
// The pieces between commas, each trimmed of blanks at both ends.
std::set<std::string> split_comma_set(const std::string& text);

// The number of a "Content-Length" header line in the RTSP head `head`/`length`: the name is
// matched without regard to case at the start of a line, the value is the digits after optional
// blanks, and a value above `cap` counts as `cap`. 0 without such a line or without digits.
std::size_t content_length(const char* head, std::size_t length, std::size_t cap);

// Longest RTSP message head, its empty line included.
constexpr std::size_t kMessageHeadLimit = 4095;

// Looks for the empty line ("\r\n\r\n") that ends a message head in `data`/`size`, from
// `searched` on (no empty line starts before it), within the first kMessageHeadLimit bytes.
// Gives the head's length with its empty line, or 0 and moves `searched` on to where the next
// call resumes.
std::size_t find_head_end(const char* data, std::size_t size, std::size_t& searched);

}  // namespace client
}  // namespace rtsp
