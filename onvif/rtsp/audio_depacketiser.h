#pragma once

// Audio over RTP, whatever the codec: one packet is one frame, its whole payload (for AAC the AU
// header section included) behind a four-byte prefix that carries half the data length.

#include "onvif/rtsp/depacketiser.h"

namespace rtsp {
namespace client {

class audio_depacketiser final : public depacketiser
{
public:
    void set_media(const media_info& media) override;
    void reset() override;
    int push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
             bool& params_changed) override;

private:
    std::uint32_t m_rate = 0;
    std::uint32_t m_bits = 0;
    std::uint32_t m_codec_number = 0;
    std::uint32_t m_count = 0;
    kq_buffer::frame_head m_head{};
    std::uint8_t m_prefix[4] = {0, 1, 0, 0};
};

}  // namespace client
}  // namespace rtsp
