// A tunnel's GET answer head as it arrives, cut at a position the first byte picks.

#include "onvif/rtsp/message_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using rtsp::client::tunnel_head_verdict;
    if (size < 1) {
        return 0;
    }
    const char* data = reinterpret_cast<const char*>(input + 1);
    const size_t length = size - 1;
    size_t head = 0;
    const tunnel_head_verdict whole = rtsp::client::examine_tunnel_head(data, length, head);
    // Accepted comes exactly with a nonzero head length, which fits within the input and under the
    // head limit.
    if ((whole == tunnel_head_verdict::accepted) != (head != 0) || head > length ||
        head > rtsp::client::kTunnelHeadLimit) {
        __builtin_trap();
    }
    // For length 5 and a first byte of 7, the cut is 7 % 6 = 1.
    const size_t cut = length == 0 ? 0 : input[0] % (length + 1);
    size_t part_head = 0;
    const tunnel_head_verdict part = rtsp::client::examine_tunnel_head(data, cut, part_head);
    // A prefix that needs more bytes says nothing yet; any other verdict must match the whole
    // input's, head length included.
    if (part != tunnel_head_verdict::need_more && (part != whole || part_head != head)) {
        __builtin_trap();
    }
    return 0;
}
