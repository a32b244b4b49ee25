#pragma once

// Answer bodies whose every start tag stays under the client's 64 KiB but whose whole makes the
// SOAP engine's work grow: attributes of names distinct over the answer or one set of names
// repeated, many small elements after them, many elements carrying an `id`. Each goes into the
// header of a valid capabilities answer, which the engine skips. For the ONVIF client's tests
// and its hostile-answer bench.

#include <cstddef>
#include <string>

namespace kq_test {

// `tags` empty elements sharing `attributes` attributes (`name="v"`) out evenly, the names
// distinct over all tags, or with `repeated` the same names in every tag.
std::string AttributeTags(size_t tags, size_t attributes, bool repeated);

// `count` elements `<z:a/>`.
std::string SmallElements(size_t count);

// `count` elements `<z:a id="iNNNNNNN"/>`, each id its own.
std::string IdElements(size_t count);

// The body of an answer to GetCapabilities whose SOAP header holds `header` (prefix `z`
// declared).
std::string CapabilitiesWithHeader(const std::string& header);

}  // namespace kq_test
