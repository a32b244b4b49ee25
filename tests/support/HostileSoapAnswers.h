#pragma once

// Answer bodies whose every start tag stays under the client's 64 KiB but whose whole makes the
// SOAP engine's work grow: attributes of names distinct over the answer or one set of names
// repeated, many small elements after them, many elements carrying an `id` (each goes into the
// header of a valid capabilities answer, which the engine skips); list items that refer to
// another, a fault whose Detail holds many elements, a SOAP 1.1 body with many elements after
// the answer, a WS-Discovery answer whose one start tag carries thousands of attribute names, and
// answers whose elements declare hundreds of namespaces each, around many elements the engine
// skips.
// For the ONVIF client's and the WS-Discovery probe's tests and the hostile-answer bench.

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

// How list items refer to another: SOAP 1.2's `ref` and `id`, the same in the SOAP 1.2 encoding
// namespace (prefix `enc`), or SOAP 1.1's `href` and `id`.
enum class Reference { Ref, EncodingRef, Href };

// The body of an answer to GetCapabilities whose device IO lists `references` auxiliary commands
// that refer to the last one, then `items` plain commands, then the one they refer to.
std::string CapabilitiesWithReferences(size_t references, size_t items, Reference form);

// The body of a SOAP 1.2 fault with the subcode `subcode` (prefix `ter`) whose Detail holds
// `detail` (prefix `z` declared).
std::string FaultWithDetail(const std::string& subcode, const std::string& detail);

// The body of a SOAP 1.1 answer to GetCapabilities followed in the Body by `after` (prefix `z`
// declared).
std::string Soap11CapabilitiesFollowedBy(const std::string& after);

// A WS-Discovery ProbeMatches datagram of about `bytes` bytes whose Envelope start tag carries as
// many attributes of distinct names as fit.
std::string ProbeMatchesWithAttributeStorm(size_t bytes);

// `count` namespace declarations ` xmlns:pN="urn:pN"`, N from 0.
std::string Declarations(size_t count);

// The body of a SOAP 1.2 fault whose Code holds `subcodes` Subcodes, each inside the one before
// and declaring `declarations` prefixes (the same names in each), the first with the value
// `ter:NotAuthorized`, and the innermost followed by `unknown` empty elements of no known name.
std::string FaultWithNestedSubcodes(size_t subcodes, size_t declarations, size_t unknown);

// The body of an answer to GetCapabilities whose Envelope, Body, GetCapabilitiesResponse,
// Capabilities and Device each declare `declarations` prefixes (the same names in each), and
// whose Device holds `unknown` empty elements of no known name after its address.
std::string CapabilitiesWithDeclaredAncestors(size_t declarations, size_t unknown);

// A WS-Discovery ProbeMatches datagram of about `bytes` bytes whose Envelope, Body, ProbeMatches
// and ProbeMatch each declare `declarations` prefixes (the same names in each), and whose
// ProbeMatch holds as many empty elements of no known name as fit after its XAddrs, which name
// `host`.
std::string ProbeMatchesWithDeclaredAncestors(size_t bytes, size_t declarations,
                                              const std::string& host);

}  // namespace kq_test
