// The SDP reader on any body, with the base URL both without and with a trailing slash.

#include "onvif/rtsp/session_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The reader reports undecodable parameter sets on the standard output; libFuzzer reports on
// the standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const char* base : {"rtsp://192.0.2.7:554/live", "rtsp://192.0.2.7:554/live/", ""}) {
        rtsp::client::media_info media;
        std::string talkback;
        rtsp::client::parse_sdp(body, base, media, talkback);
    }
    return 0;
}
