// The SDK wrapper's login texts: the caller's login document, the device's answer and the
// "Location" of a redirect. The whole input is read as the document and as the Location. As the
// device's answer it is: one byte that picks the status, one whose low five bits give the length
// of the cookie block that follows (its lines are the "Set-Cookie" values), then the body.

#include "sdk/kqsdkwrapper/LoginExchange.h"

#include <algorithm>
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
    static const long kStatuses[] = {200, 401, 403, 0};
    const long status = size > 0 ? kStatuses[data[0] % 4] : 0;
    const size_t body = size > 1 ? 2 + std::min<size_t>(size - 2, data[1] % 32) : size;
    std::vector<std::string> cookies;
    for (size_t start = 2; start < body;) {
        const size_t end = std::find(text + start, text + body, '\n') - text;
        cookies.emplace_back(text + start, end - start);
        start = end + 1;
    }
    const auto outcome = kqsdkwrapper::JudgeDeviceAnswer(status, text + body, size - body, cookies);
    // The cookie and the token go back into request headers: printable ASCII only.
    for (unsigned char c : outcome.cookie + outcome.token) {
        if (c < 0x20 || c > 0x7e) {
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
