// The ONVIF client's text helpers over arbitrary bytes, among them the snapshot address test and
// the duration reader: the first byte picks the helper, the rest is the text (and, split at the
// first zero byte, the pattern or header name).

#include "onvif/onvif_client/nvc_api.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The prefix check's log line would drown the fuzzer's own.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = input.substr(0, input.find('\0'));
    const size_t split = input.find('\0');
    const std::string second = split == std::string::npos ? "" : input.substr(split + 1);
    switch (data[0] % 8) {
    case 0: {
        struct tm parsed = {};
        const char* end = nvc_parse_http_date(text.c_str(), &parsed);
        if (end != nullptr && (end < text.c_str() || end > text.c_str() + text.size())) {
            __builtin_trap();
        }
        break;
    }
    case 1: {
        in_addr_t address = 0;
        nvc_inet_aton(text.c_str(), &address);
        break;
    }
    case 2: {
        char path[256];
        const int length = 1 + (second.empty() ? 255 : second[0] & 0xff);
        if (nvc_url_path(text.c_str(), path, length) == 0 && std::strlen(path) >= size_t(length)) {
            __builtin_trap();
        }
        break;
    }
    case 3: {
        std::string value;
        nvc_http_header_value(text.c_str(), second.c_str(), &value);
        break;
    }
    case 4: {
        const char* hit = nvc_stristr(text.c_str(), second.c_str());
        if (hit != nullptr && (hit < text.c_str() || hit > text.c_str() + text.size())) {
            __builtin_trap();
        }
        break;
    }
    case 6: {
        nvc_snapshot_ctx ctx;
        if (nvc_snapshot_address_check(text.c_str(), &ctx) == 0) {
            // An accepted address names a dotted IPv4 host and a usable port.
            in_addr parsed;
            if (inet_pton(AF_INET, ctx.host, &parsed) != 1 || ctx.port < 1 || ctx.port > 65535 ||
                std::strlen(ctx.path) >= sizeof(ctx.path)) {
                __builtin_trap();
            }
        }
        break;
    }
    case 7: {
        int64_t ms = 0;
        nvc_parse_duration_ms(text.c_str(), &ms);
        break;
    }
    default: {
        uint8_t mask[4];
        nvc_prefix_to_mask(mask, int(static_cast<int8_t>(text.empty() ? 0 : text[0])));
        break;
    }
    }
    return 0;
}
