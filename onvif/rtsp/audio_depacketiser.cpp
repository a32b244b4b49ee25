/*
 * Turns each RTP audio packet into one frame of three pieces: a frame head filled from the packet
 * and from the media's rate, bit depth and codec, a four-byte prefix, and the payload itself.
 */
#include "onvif/rtsp/audio_depacketiser.h"

#include <cstring>

namespace rtsp {
namespace client {

void audio_depacketiser::set_media(const media_info& media)
{
    m_rate = media.audio_rate;
    m_bits = media.audio_bits;
    m_codec_number = media.audio_codec;
}

void audio_depacketiser::reset()
{
    // Restarting the count makes the next frame's sequence 0.
    m_count = 0;
    m_head = kq_buffer::frame_head{};
}

int audio_depacketiser::push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
                             bool& /*params_changed*/)
{
    // An empty packet produces no frame.
    if (packet.empty) {
        return failed;
    }
    const std::size_t length = packet.end - packet.begin;
    m_head = kq_buffer::frame_head{};
    std::memcpy(m_head.magic, "KQFm", 4);
    m_head.kind = 'A';
    m_head.codec = static_cast<std::uint8_t>(m_codec_number);
    m_head.sequence = m_count++;
    // Both lengths count the four prefix bytes; e.g. a 320-byte payload gives 324, and half of it,
    // 160, goes into prefix bytes 2 and 3, low byte first.
    m_head.length = static_cast<std::uint32_t>(length + 4);
    // The RTP timestamp is scaled by 125, so 8 becomes 1000.
    m_head.pts = std::uint64_t(packet.timestamp) * 125;
    m_head.format = m_rate;
    m_head.rate = 1;
    m_head.depth = static_cast<std::uint8_t>(m_bits);
    m_head.audio_length = static_cast<std::uint16_t>(length + 4);
    const std::size_t half = length / 2;
    m_prefix[2] = static_cast<std::uint8_t>(half);
    m_prefix[3] = static_cast<std::uint8_t>(half >> 8);
    // The first two pieces point at members of this object, which the next push overwrites.
    frame.push_back({&m_head, sizeof m_head});
    frame.push_back({m_prefix, 4});
    frame.push_back({packet.data + packet.begin, length});
    return frame_ready;
}

}  // namespace client
}  // namespace rtsp
