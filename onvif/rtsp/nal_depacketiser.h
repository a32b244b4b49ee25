#pragma once

// What the H.264 and H.265 depacketisers share: single NAL unit, aggregation and fragmentation
// packets assembled into one frame per picture, with the parameter sets in front. The codec
// (the derived class) gives the rules of its NAL headers as static members:
// - header_length (1 or 2) and frame_codec (the frame record's codec number);
// - unit_type(header), skipped(header) (a unit or packet to drop unread), classify(type) and
//   form(type) (what a packet with that header type carries);
// - fragment_unit(packet, type, header): the type and the rebuilt NAL header of a fragment;
//   false when the fragment header is invalid;
// - sps_size(...) and set_id(type, ...), the codec's parameter set readers.

#include "onvif/rtsp/depacketiser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

enum class unit_kind { plain, slice, vps, sps, pps, invalid };
struct unit_class
{
    unit_kind what;
    char kind;  // 'I', 'P' or 0
};
enum class packet_form { unit, aggregate, fragment, invalid };

template <class Codec>
class nal_depacketiser : public depacketiser
{
public:
    void set_media(const media_info& media) override;
    void reset() override;
    int push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
             bool& params_changed) override;
    void taken() override;
    bool holds_bytes() const override { return !m_pieces.empty(); }
    void moved(std::size_t n) override;
    std::uint16_t width() const override { return m_width; }
    std::uint16_t height() const override { return m_height; }

private:
    struct nal_piece
    {
        std::uint8_t type;  // 0 later fragment bytes, 1 whole NAL unit, 2 first fragment
        std::size_t offset;
        std::size_t length;
        std::uint8_t header[2];
    };
    using set_list = std::vector<std::string>;

    // Each returns < 0 on failure, else 0.
    int nal_packet(std::size_t b, std::size_t e, bool& params_changed);
    int aggregate_units(std::size_t pos, std::size_t end, bool& params_changed);
    int whole_unit(std::size_t b, std::size_t e, bool& params_changed);
    int fragment(std::size_t b, std::size_t e);
    void take_kind(char kind);
    // False when what waits for a picture passed the limit.
    bool add_parameter_set(set_list& pending, unsigned type, std::size_t b, std::size_t e);
    std::size_t waiting_bytes() const;
    int complete_frame(std::vector<kq_buffer::frame_piece>& frame);

    const std::uint8_t* m_data = nullptr;
    std::vector<nal_piece> m_pieces;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    // RTP timestamp of the frame in assembly.
    std::uint32_t m_frame_timestamp = 0;
    // The frame in assembly holds a slice: it may end.
    bool m_has_slice = false;
    bool m_kind_pending = true;
    char m_frame_kind = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_frame_size = 0;
    kq_buffer::frame_head m_head{};
    std::uint8_t m_start_code[4] = {0, 0, 0, 1};
    // Current parameter sets and those of the picture in assembly, one unit (NAL header
    // included) per identifier, in arrival order.
    set_list m_sps, m_pps, m_vps;
    set_list m_pending_sps, m_pending_pps, m_pending_vps;
};

}  // namespace client
}  // namespace rtsp
