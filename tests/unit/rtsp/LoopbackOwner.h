#pragma once

// The device of the stream probe programs: its streams come from 127.0.0.1:<port>.

#include "onvif/rtsp/rtsp_live.h"

#include <string>

namespace kq_rtsp_test {

struct LoopbackOwner : kq_onvifs::stream_owner
{
    std::string port;
    void read_stream_source(int, int, bool, kq_onvifs::stream_source& out) override
    {
        out = kq_onvifs::stream_source();
        out.host = "127.0.0.1";
        out.port = port;
    }
};

}  // namespace kq_rtsp_test
