// The session's decision on the bytes of each read, played the way the session performs it: the
// input after a three-byte header is fed in reads whose lengths the header picks, each at the
// position the previous action named, in the read phase the header picks. The decision moves
// bytes inside the buffer (a resumed session's skipped tail, the dropped PAUSE answer); every
// position it names stays within the buffer, and an answer a resumed session reads begins with
// "RTSP/1.0 " and carries the session's CSeq.

#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/session_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using rtsp::client::read_phase;
    using rtsp::client::read_step;
    if (size < 3) {
        return 0;
    }
    static const read_phase kPhases[] = {read_phase::answers, read_phase::play,
                                         read_phase::resume_play, read_phase::paused,
                                         read_phase::streaming};
    const read_phase phase = kPhases[input[0] % 5];
    const std::size_t step = 1 + input[1] % 64;  // bytes per read, 64 for "all that fits"
    const std::size_t capacity = 64 + static_cast<std::size_t>(input[2]) * 32;
    const uint8_t* data = input + 3;
    const std::size_t length = size - 3;

    rtsp::client::client_param param;
    param.host = "192.0.2.7";
    param.port = "554";
    param.path = "/ch1";
    rtsp::client::session_state session(param, 0, 0);
    session.cseq = 5;
    std::vector<uint8_t> buffer(capacity, 0);
    rtsp::client::response_scan scan;

    std::size_t fed = 0;
    std::size_t at = 0;
    // Each round feeds a read (also an empty one at the end of the input, as a peer that has
    // stopped sending gives).
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (at > capacity) {
            __builtin_trap();
        }
        std::size_t bytes = step == 64 ? capacity - at : step;
        bytes = std::min({bytes, capacity - at, length - fed});
        std::memcpy(buffer.data() + at, data + fed, bytes);
        fed += bytes;
        const rtsp::client::read_action action = rtsp::client::next_read_action(
            session, phase, buffer.data(), capacity, at, bytes, scan);
        if (action.dump > capacity || action.valid > capacity || action.at > capacity) {
            __builtin_trap();
        }
        switch (action.step) {
        case read_step::read:
            // The session grows a full buffer; here a read that could bring nothing ends.
            if (action.at > at + bytes || (bytes == 0 && action.at >= at)) {
                if (action.at > at + bytes) {
                    __builtin_trap();
                }
                return 0;
            }
            at = action.at;
            continue;
        case read_step::answer:
            if (action.valid == 0 || action.valid >= capacity) {
                __builtin_trap();
            }
            if (phase == read_phase::resume_play &&
                (std::memcmp(buffer.data(), "RTSP/1.0 ", 9) != 0 || !session.check_cseq())) {
                __builtin_trap();
            }
            return 0;
        case read_step::media:
            if (phase != read_phase::streaming) {
                __builtin_trap();
            }
            // The stream handler would consume; start over at the front.
            at = 0;
            if (fed == length) {
                return 0;
            }
            continue;
        case read_step::stream_start:
            if (phase != read_phase::play && phase != read_phase::resume_play) {
                __builtin_trap();
            }
            return 0;
        case read_step::idle:
            if (phase != read_phase::paused || bytes != 0) {
                __builtin_trap();
            }
            return 0;
        case read_step::fail: return 0;
        }
    }
    return 0;
}
