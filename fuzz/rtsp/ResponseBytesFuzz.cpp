// The session's decision on received bytes, fed the way a socket may deliver them: the input is
// cut at a position its first byte picks, and the verdict on the prefix must be consistent with
// the verdict on the whole, and a scan carried over from the prefix must give the verdict of a
// fresh one. A complete response is then read as the session reads it.

#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using rtsp::client::response_verdict;
    if (size < 2) {
        return 0;
    }
    const char* data = reinterpret_cast<const char*>(input + 2);
    const size_t length = size - 2;
    const size_t capacity = length + 1 + input[1] % 8;
    const response_verdict whole = rtsp::client::examine_response(data, length, capacity);
    const size_t cut = length == 0 ? 0 : input[0] % (length + 1);
    const response_verdict part = rtsp::client::examine_response(data, cut, capacity);
    // Once not RTSP, more bytes cannot make it RTSP; a complete prefix stays complete.
    if (part == response_verdict::not_rtsp && whole != response_verdict::not_rtsp) {
        __builtin_trap();
    }
    if (part == response_verdict::complete && whole != response_verdict::complete) {
        __builtin_trap();
    }
    // A head that can no longer end within the limit stays refused.
    if (part == response_verdict::too_large && whole != response_verdict::too_large) {
        __builtin_trap();
    }
    rtsp::client::response_scan scan;
    if (rtsp::client::examine_response(data, cut, capacity, scan) != part ||
        rtsp::client::examine_response(data, length, capacity, scan) != whole) {
        __builtin_trap();
    }
    if (whole == response_verdict::complete) {
        rtsp::client::client_param param;
        param.host = "192.0.2.7";
        param.port = "554";
        param.path = "/ch1";
        rtsp::client::session_state state(param, 1, 0);
        (void)state.read_response(data, length);
        (void)state.check_cseq();
    }
    return 0;
}
