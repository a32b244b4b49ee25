/*
 * Supplies the H.265 specifics to the nal_depacketiser template through the same static members as
 * the H.264 class. The NAL header has two bytes and the type sits in bits 1 to 6 of the first.
 * skipped() reports the forbidden bit, and the parameter-set reader is called with the H.265
 * switch.
 */
#pragma once

// H.265 over RTP (RFC 7798): single NAL units (types below 48), aggregation packets and
// fragmentation units. A unit or packet with the forbidden bit set is dropped; PACI and
// types above 49 are refused.

#include "onvif/rtsp/codec_headers.h"
#include "onvif/rtsp/nal_depacketiser.h"

namespace rtsp {
namespace client {

class h265_depacketiser final : public nal_depacketiser<h265_depacketiser>
{
public:
    static constexpr std::size_t header_length = 2;
    static constexpr std::uint8_t frame_codec = 8;

    // Header 0x40 0x01 gives (0x40 >> 1) & 0x3F = 32, a VPS.
    static unsigned unit_type(const std::uint8_t* header) { return (header[0] >> 1) & 0x3F; }
    static bool skipped(const std::uint8_t* header) { return (header[0] & 0x80) != 0; }

    static unit_class classify(unsigned type)
    {
        if (type <= 31) {
            // Slice types 16 to 23 are the random-access range and are marked 'I'; the other types
            // up to 31 are marked 'P'.
            return {unit_kind::slice, type >= 16 && type <= 23 ? 'I' : 'P'};
        }
        switch (type) {
        case 32: return {unit_kind::vps, 0};
        case 33: return {unit_kind::sps, 0};
        case 34: return {unit_kind::pps, 0};
        default: return {type < 48 ? unit_kind::plain : unit_kind::invalid, 0};
        }
    }

    static packet_form form(unsigned type)
    {
        if (type < 48) {
            return packet_form::unit;
        }
        switch (type) {
        case 48: return packet_form::aggregate;
        case 49: return packet_form::fragment;
        default: return packet_form::invalid;
        }
    }

    // The payload header is packet[0..1] and the FU header is packet[2]. header[0] keeps the
    // forbidden bit and the top layer-id bit (mask 0x81) and puts the type in above them;
    // header[1] is copied unchanged. For bytes 0x62 0x01 0x93: type = 0x93 & 0x3F = 19, header[0]
    // = 0x00 | 0x26 = 0x26, header[1] = 0x01. This never refuses a packet.
    static bool fragment_unit(const std::uint8_t* packet, unsigned& type, std::uint8_t header[2])
    {
        type = packet[2] & 0x3F;
        header[0] = static_cast<std::uint8_t>((packet[0] & 0x81) | (type << 1));
        header[1] = packet[1];
        return true;
    }

    static bool sps_size(const std::uint8_t* data, std::size_t size, picture_size& out)
    {
        return h265_sps_size(data, size, out);
    }
    static bool set_id(unsigned type, const std::uint8_t* data, std::size_t size, std::uint32_t& id)
    {
        return parameter_set_id(true, type, data, size, id);
    }
};

}  // namespace client
}  // namespace rtsp
