// The event mapping over arbitrary bytes: the first byte gives the topic's length (within the
// input), the rest is the message. The input is copied into a buffer of exactly its size so that
// a read past either text shows.

#include "onvif/device/event_mapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t topic_length = data[0] < size - 1 ? data[0] : size - 1;
    std::vector<char> topic(data + 1, data + 1 + topic_length);
    std::vector<char> message(data + 1 + topic_length, data + size);
    int code = 0;
    kq_onvifs::alarm_info info{};
    if (kq_onvifs::map_event(topic.data(), topic.size(), message.data(), message.size(), &code,
                             &info) &&
        code == 0) {
        std::abort();
    }
    return 0;
}
