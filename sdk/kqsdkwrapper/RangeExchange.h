#pragma once

// The texts of an address-range search: the caller's JSON request, and each device's answer to
// the probe that becomes one reply text. Pure functions over byte buffers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kqsdkwrapper {

// Path of the probe on a device's HTTP JSON interface (no session needed).
constexpr const char* kRangeProbePath = "/API/RangeSearch/DeviceInfo/Get";
// The body of every probe.
constexpr const char* kRangeProbeBody = "{\"version\":\"1.0\",\"data\":{}}";
// The most addresses one search probes; a larger range finds nothing.
constexpr uint32_t kMaxRangeAddresses = 4096;

// The addresses of one search, both ends included, in host byte order.
struct AddressRange
{
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t Count() const { return last - first + 1; }
};

// A dotted-decimal IPv4 address: exactly four parts of 0 to 255, decimal digits only, no leading
// zeros, nothing else. Host byte order.
std::optional<uint32_t> ParseDottedQuad(const std::string& text);
std::string DottedQuad(uint32_t address);

// Reads a range request {"start ip": "...", "stop ip": "...", ...}. Null when it is no JSON
// object, an address is missing or malformed, the start lies above the stop, or the range holds
// more than kMaxRangeAddresses addresses.
std::optional<AddressRange> ParseRangeRequest(const char* data, std::size_t size);

// The reply text for one probe answer: the device's "data" object, written compactly, when the
// answer is a JSON object whose "result" is "success" and whose "data" is an object. Null for any
// other answer (the device is not reported).
std::optional<std::string> ReplyFromProbeAnswer(const char* body, std::size_t size);

}  // namespace kqsdkwrapper
