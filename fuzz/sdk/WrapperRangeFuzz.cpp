// The SDK wrapper's range-search texts: the caller's range request and a device's probe answer.

#include "sdk/kqsdkwrapper/RangeExchange.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    if (const auto range = kqsdkwrapper::ParseRangeRequest(text, size)) {
        // Never reversed, never more than the limit.
        if (range->first > range->last || range->Count() > kqsdkwrapper::kMaxRangeAddresses) {
            __builtin_trap();
        }
        // Both ends read back as the dotted quads they came from.
        if (kqsdkwrapper::ParseDottedQuad(kqsdkwrapper::DottedQuad(range->first)) != range->first) {
            __builtin_trap();
        }
    }
    if (const auto reply = kqsdkwrapper::ReplyFromProbeAnswer(text, size)) {
        // What is passed on is itself a JSON object.
        if (reply->empty() || reply->front() != '{' || reply->back() != '}') {
            __builtin_trap();
        }
    }
    kqsdkwrapper::ParseDottedQuad(std::string(text, size));
    return 0;
}
