#pragma once

// What an RTSP session learns about its media and hands on: the media description (from the
// DESCRIBE and SETUP answers) and the stream parameters reported to the stream owner.

#include <cstdint>
#include <string>

namespace rtsp {
namespace client {

struct media_info
{
    uint32_t session_timeout = 0;  // seconds from the Session header's "timeout="
    std::string session_id;
    std::string video_codec;    // "H264", "H265", "JPEG"
    std::string video_control;  // absolute control URL of the video section
    uint8_t has_audio = 0;
    uint32_t audio_rate = 0;  // Hz
    uint32_t audio_bits = 0;  // 16, or the G.726 rate in kbit/s
    uint32_t audio_codec = 0;
    std::string audio_control;
    std::string sps;  // parameter sets from the description, decoded
    std::string pps;
    std::string vps;
};

struct stream_param
{
    int width = 0;
    int height = 0;
    std::string codec;
};

}  // namespace client
}  // namespace rtsp
