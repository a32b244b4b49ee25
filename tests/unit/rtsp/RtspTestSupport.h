#pragma once

// Shared by the RTSP tests: the captured fixtures and a start record.

#include "onvif/rtsp/client_param.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kq_rtsp_test {

inline std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(KQ_RTSP_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::vector<std::string>& ResponseFixtures()
{
    static const std::vector<std::string> names = {
        "gst/h264.describe",    "gst/h265.describe",    "gst/mjpeg.describe",
        "gst/pcmu.describe",    "gst/g726-32.describe", "gst/g726-40.describe",
        "gst/aac.describe",     "gst/basic.401",        "gst/digest.401",
        "gst/basic-digest.401", "gst/options.rtsp",     "kept/md5-sess.401",
        "kept/sha256-sess.401", "kept/opaque.401",      "kept/jpeg-no-rtpmap.describe"};
    return names;
}

inline rtsp::client::client_param Param(const std::string& host = "192.0.2.7",
                                        const std::string& port = "554",
                                        const std::string& path = "/ch1")
{
    rtsp::client::client_param param;
    param.host = host;
    param.port = port;
    param.path = path;
    param.user = "admin";
    param.password = "s3cret-Pw";
    return param;
}

}  // namespace kq_rtsp_test
