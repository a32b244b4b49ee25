// The notification listener's request reading over arbitrary bytes, fed as a connection would
// feed it: the first byte picks how many bytes arrive per read, and every message of a complete
// body is walked, each text checked to lie inside the body.

#include "onvif/onvif_client/notify_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t step = size_t(data[0]) + 1;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;
    size_t count = 0;
    for (;;) {
        count = count + step < length ? count + step : length;
        const kq_onvifs::notify_request request = kq_onvifs::parse_notify_request(text, count);
        if (request.state == kq_onvifs::notify_parse::complete) {
            const std::string_view body = request.body;
            if (body.size() != request.content_length ||
                body.data() + body.size() != text + count) {
                std::abort();
            }
            kq_onvifs::for_each_notify_message(body, [&](const kq_onvifs::notify_message& m) {
                for (const std::string_view part : {m.topic, m.message}) {
                    if (!part.empty() && (part.data() < body.data() ||
                                          part.data() + part.size() > body.data() + body.size())) {
                        std::abort();
                    }
                }
                return true;
            });
            return 0;
        }
        if (request.state != kq_onvifs::notify_parse::incomplete || count == length) {
            return 0;
        }
    }
}
