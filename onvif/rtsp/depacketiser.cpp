/*
 * Picks a depacketiser maker by SDP encoding name from a fixed table, makes the audio
 * depacketiser, and fills the fixed fields of a video frame record head, leaving its length to the
 * caller.
 */
#include "onvif/rtsp/depacketiser.h"

#include "onvif/rtsp/audio_depacketiser.h"
#include "onvif/rtsp/h264_depacketiser.h"
#include "onvif/rtsp/h265_depacketiser.h"
#include "onvif/rtsp/jpeg_depacketiser.h"

#include <cstring>

namespace rtsp {
namespace client {

namespace {

template <class T>
depacketiser_ptr make()
{
    return depacketiser_ptr(new T);
}

struct video_entry
{
    const char* encoding;
    depacketiser_maker make;
};

// A new video payload format is one row here and one depacketiser class.
const video_entry kVideoDepacketisers[] = {
    {"H264", &make<h264_depacketiser>},
    {"H265", &make<h265_depacketiser>},
    {"JPEG", &make<jpeg_depacketiser>},
};

}  // namespace

depacketiser_maker video_depacketiser_for(const std::string& encoding)
{
    for (const video_entry& entry : kVideoDepacketisers) {
        if (encoding == entry.encoding) {
            return entry.make;
        }
    }
    // The comparison is exact and case-sensitive, so a name such as "h264" or an unknown one falls
    // back to the H.264 maker.
    return &make<h264_depacketiser>;
}

depacketiser_ptr make_audio_depacketiser()
{
    return make<audio_depacketiser>();
}

kq_buffer::frame_head video_frame_head(char kind, std::uint8_t codec, std::uint32_t sequence,
                                       std::uint32_t timestamp, std::uint16_t width,
                                       std::uint16_t height)
{
    kq_buffer::frame_head head{};
    std::memcpy(head.magic, "KQFm", 4);
    head.kind = static_cast<std::uint8_t>(kind);
    head.codec = codec;
    head.sequence = sequence;
    // Widened to 64 bits before multiplying so that large timestamps do not wrap; for example, a
    // timestamp of 90 gives a pts of 1000 and 4500 gives 50000.
    head.pts = std::uint64_t(timestamp) * 1000 / 90;
    // Width goes in the low 16 bits and height in the high 16 bits; 1920 by 1080 packs to
    // 0x04380780.
    head.format = std::uint32_t(width) | (std::uint32_t(height) << 16);
    head.depth = 1;
    return head;
}

}  // namespace client
}  // namespace rtsp
