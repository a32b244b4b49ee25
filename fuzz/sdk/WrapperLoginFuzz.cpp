// The SDK wrapper's login texts: the caller's login document, the device's answer and the
// "Location" of a redirect.

#include "sdk/kqsdkwrapper/LoginExchange.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    if (const auto request = kqsdkwrapper::ParseLoginDocument(text, size)) {
        // Whatever reaches the URL is a plain host.
        if (request->host.find_first_of("/?#@: ") != std::string::npos || request->port < 1 ||
            request->port > 65535) {
            __builtin_trap();
        }
    }
    // The first bytes choose the status and the cookie headers, the rest is the body.
    const long status = size > 0 ? (data[0] % 2 ? 200 : 401) : 0;
    std::vector<std::string> cookies;
    if (size > 1) {
        cookies.emplace_back(text + 1, std::min<size_t>(size - 1, data[1] % 32));
    }
    const auto outcome = kqsdkwrapper::JudgeDeviceAnswer(status, text, size, cookies);
    for (char c : outcome.cookie + outcome.token) {
        if (c == '\r' || c == '\n') {
            __builtin_trap();
        }
    }
    kqsdkwrapper::MakeReply(outcome, false, 80);
    // A redirect is taken only to the very host asked for, on a real port.
    if (const auto port =
            kqsdkwrapper::HttpsRedirectPort(301, std::string(text, size), "10.0.0.5")) {
        if (*port < 1 || *port > 65535) {
            __builtin_trap();
        }
    }
    return 0;
}
