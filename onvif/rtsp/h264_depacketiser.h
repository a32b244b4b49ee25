/*
 * Supplies the H.264 specifics to the nal_depacketiser template, which takes this class as its
 * parameter. Static members give the one-byte NAL header, the unit type in its low five bits, the
 * kind of each type, the RTP packet form of each type, the rebuilding of a fragmented unit's
 * header, and the calls into the shared SPS and parameter-set readers with the H.264 switch.
 */
#pragma once

// H.264 over RTP (RFC 6184): single NAL units (types 1 to 23), STAP-A and FU-A. STAP-B, MTAP
// and FU-B are refused.

#include "onvif/rtsp/codec_headers.h"
#include "onvif/rtsp/nal_depacketiser.h"

namespace rtsp {
namespace client {

class h264_depacketiser final : public nal_depacketiser<h264_depacketiser>
{
public:
    static constexpr std::size_t header_length = 1;
    static constexpr std::uint8_t frame_codec = 2;

    // The type is the low five bits: header byte 0x65 gives 0x65 & 0x1F = 5, an IDR slice that
    // classify marks 'I'.
    static unsigned unit_type(const std::uint8_t* header) { return header[0] & 0x1F; }
    static bool skipped(const std::uint8_t* /*header*/) { return false; }

    static unit_class classify(unsigned type)
    {
        switch (type) {
        case 1: return {unit_kind::slice, 'P'};
        case 5: return {unit_kind::slice, 'I'};
        case 7: return {unit_kind::sps, 0};
        case 8: return {unit_kind::pps, 0};
        // Types 1 to 23 not listed above are kept as plain units; 0 and every type from 24 up are
        // invalid as units.
        default: return {type >= 1 && type <= 23 ? unit_kind::plain : unit_kind::invalid, 0};
        }
    }

    static packet_form form(unsigned type)
    {
        if (type >= 1 && type <= 23) {
            return packet_form::unit;
        }
        switch (type) {
        case 24: return packet_form::aggregate;
        case 28: return packet_form::fragment;
        default: return packet_form::invalid;
        }
    }

    // packet[0] is the FU indicator and packet[1] the FU header. F and NRI come from the indicator
    // and the type from the FU header: indicator 0x7C with FU header 0x85 gives type 5 and
    // header[0] = 0x60 | 5 = 0x65. header[1] is zeroed because the H.264 header has one byte.
    static bool fragment_unit(const std::uint8_t* packet, unsigned& type, std::uint8_t header[2])
    {
        const std::uint8_t fu = packet[1];
        if ((fu & 0x20) != 0) {
            return false;  // reserved bit
        }
        type = fu & 0x1F;
        header[0] = static_cast<std::uint8_t>((packet[0] & 0xE0) | type);
        header[1] = 0;
        return true;
    }

    static bool sps_size(const std::uint8_t* data, std::size_t size, picture_size& out)
    {
        return h264_sps_size(data, size, out);
    }
    static bool set_id(unsigned type, const std::uint8_t* data, std::size_t size, std::uint32_t& id)
    {
        return parameter_set_id(false, type, data, size, id);
    }
};

}  // namespace client
}  // namespace rtsp
