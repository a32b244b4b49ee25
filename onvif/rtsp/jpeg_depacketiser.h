#pragma once

// JPEG over RTP (RFC 2435): the scan data of every packet of an image, behind the JPEG header
// rebuilt from the first packet's RTP JPEG header; the packet with the marker bit ends the
// image, which is always a key frame.

#include "onvif/rtsp/codec_headers.h"
#include "onvif/rtsp/depacketiser.h"

#include <vector>

namespace rtsp {
namespace client {

class jpeg_depacketiser final : public depacketiser
{
public:
    void set_media(const media_info& /*media*/) override {}
    void reset() override;
    int push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
             bool& params_changed) override;
    void taken() override { m_scans.clear(); }
    bool holds_bytes() const override { return !m_scans.empty(); }
    void moved(std::size_t n) override;
    std::uint16_t width() const override { return m_width; }
    std::uint16_t height() const override { return m_height; }

private:
    struct scan_piece
    {
        std::size_t offset;
        std::size_t length;
    };

    int complete_frame(std::vector<kq_buffer::frame_piece>& frame);

    const std::uint8_t* m_data = nullptr;
    std::vector<scan_piece> m_scans;
    jpeg_header_buffer m_header;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint32_t m_frame_timestamp = 0;
    std::uint32_t m_count = 0;
    // 'I' once an image ended at its marker; an image ended otherwise keeps the last kind.
    char m_frame_kind = 0;
    kq_buffer::frame_head m_head{};
};

}  // namespace client
}  // namespace rtsp
