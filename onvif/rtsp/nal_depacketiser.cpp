/*
 * Assembles the RTP payloads of H.264 or H.265 into one frame per picture. push takes each packet,
 * and nal_packet passes it by form to whole_unit, aggregate_units or fragment. Those record each
 * unit's bytes as offsets into the packet buffer (m_data) and copy parameter sets into pending
 * lists. complete_frame runs on a marker, a new timestamp or an empty packet. It writes a list of
 * pointers: the frame head, then start-coded parameter sets, then the pieces. The caller then
 * calls taken(), and moved(n) pulls every offset back by n when the bytes behind m_data move n
 * earlier.
 */
#include "onvif/rtsp/nal_depacketiser.h"

#include "onvif/rtsp/big_endian.h"
#include "onvif/rtsp/h264_depacketiser.h"
#include "onvif/rtsp/h265_depacketiser.h"

#include <utility>

namespace rtsp {
namespace client {

template <class Codec>
void nal_depacketiser<Codec>::set_media(const media_info& media)
{
    if (!media.sps.empty()) {
        // Replaces the current lists with one set each; an SPS too short or unreadable is still
        // kept but leaves the picture size unchanged.
        m_sps.assign(1, media.sps);
        picture_size size;
        // Guards the length subtraction below against unsigned wrap.
        if (media.sps.size() >= Codec::header_length) {
            const auto* bytes =
                reinterpret_cast<const std::uint8_t*>(media.sps.data()) + Codec::header_length;
            if (Codec::sps_size(bytes, media.sps.size() - Codec::header_length, size)) {
                m_width = size.width;
                m_height = size.height;
            }
        }
    }
    if (!media.pps.empty()) {
        m_pps.assign(1, media.pps);
    }
    if (!media.vps.empty()) {
        m_vps.assign(1, media.vps);
    }
}

template <class Codec>
void nal_depacketiser<Codec>::reset()
{
    // Clears assembly and pending sets but keeps the current sets and the picture size, so values
    // from set_media survive a reset.
    m_data = nullptr;
    m_pieces.clear();
    m_frame_timestamp = 0;
    m_has_slice = false;
    m_kind_pending = true;
    m_count = 0;
    m_frame_size = 0;
    m_head = kq_buffer::frame_head{};
    m_pending_vps.clear();
    m_pending_sps.clear();
    m_pending_pps.clear();
}

template <class Codec>
void nal_depacketiser<Codec>::taken()
{
    // Pending sets were already moved to the current lists by complete_frame. The frame kind is
    // re-decided by the next unit that carries one.
    m_pieces.clear();
    m_frame_size = 0;
    m_kind_pending = true;
    m_has_slice = false;
}

template <class Codec>
void nal_depacketiser<Codec>::moved(std::size_t n)
{
    // Offsets are unsigned, so n must not exceed any piece's offset.
    for (nal_piece& piece : m_pieces) {
        piece.offset -= n;
    }
}

template <class Codec>
int nal_depacketiser<Codec>::push(const rtp_packet& packet,
                                  std::vector<kq_buffer::frame_piece>& frame, bool& params_changed)
{
    // complete_frame resolves every piece against the latest m_data, so all packets of one picture
    // must share one buffer base.
    m_data = packet.data;
    // An empty packet only flushes: frame_ready if pieces were held, else more.
    if (packet.empty) {
        return complete_frame(frame);
    }
    if (m_has_slice && packet.timestamp != m_frame_timestamp) {
        // The first packet of the next picture: the picture in assembly ends before it.
        if (!m_pieces.empty()) {
            complete_frame(frame);
            // This packet is not parsed on this call; the returned frame holds only the earlier
            // picture.
            return frame_before;
        }
        m_has_slice = false;
    }
    m_frame_timestamp = packet.timestamp;
    // A failure midway through an aggregate keeps the units already added from it.
    const int r = nal_packet(packet.begin, packet.end, params_changed);
    if (r < 0) {
        return r;
    }
    // A marker ends the picture only once a slice is held; a marked packet of SEI or sets alone
    // does not.
    if (packet.marker && m_has_slice) {
        return complete_frame(frame);
    }
    // Before any slice, assembled bytes and pending sets all count toward the limit.
    if (!m_has_slice && waiting_bytes() > kPictureWaitingLimit) {
        return too_much_waiting;
    }
    return more;
}

template <class Codec>
int nal_depacketiser<Codec>::nal_packet(std::size_t b, std::size_t e, bool& params_changed)
{
    if (e - b < Codec::header_length) {
        return failed;
    }
    // A skipped packet is dropped whole and counts as success.
    if (Codec::skipped(m_data + b)) {
        return 0;
    }
    switch (Codec::form(Codec::unit_type(m_data + b))) {
    case packet_form::unit: return whole_unit(b, e, params_changed);
    case packet_form::aggregate:
        return aggregate_units(b + Codec::header_length, e, params_changed);
    case packet_form::fragment: return fragment(b, e);
    case packet_form::invalid: break;
    }
    return failed;
}

template <class Codec>
int nal_depacketiser<Codec>::aggregate_units(std::size_t pos, std::size_t end, bool& params_changed)
{
    while (pos < end) {
        const std::size_t left = end - pos;
        // Each aggregated unit is a big-endian 16-bit length, then the unit. With 7 bytes left, a
        // length of 5 fits exactly, while 6 exceeds left - 2 = 5 and fails; a lone trailing byte
        // also fails.
        const std::size_t unit = left < 2 ? 0 : be16(m_data + pos);
        if (left < 2 || unit < Codec::header_length || unit > left - 2) {
            return failed;
        }
        const std::size_t b = pos + 2;
        const std::size_t e = b + unit;
        pos = e;
        // Only this unit is dropped; the rest of the aggregate is still read.
        if (Codec::skipped(m_data + b)) {
            continue;
        }
        const int r = whole_unit(b, e, params_changed);
        if (r < 0) {
            return r;
        }
    }
    return 0;
}

template <class Codec>
void nal_depacketiser<Codec>::take_kind(char kind)
{
    // The first unit with a nonzero kind decides the frame kind until taken() or reset() rearms
    // it.
    if (kind != 0 && m_kind_pending) {
        m_frame_kind = kind;
        m_kind_pending = false;
    }
}

template <class Codec>
int nal_depacketiser<Codec>::whole_unit(std::size_t b, std::size_t e, bool& params_changed)
{
    constexpr std::size_t hlen = Codec::header_length;
    if (e - b < hlen) {
        return failed;
    }
    const unsigned type = Codec::unit_type(m_data + b);
    const unit_class unit = Codec::classify(type);
    switch (unit.what) {
    case unit_kind::invalid: return failed;
    case unit_kind::sps: {
        picture_size size;
        // An unreadable SPS fails the whole packet.
        if (!Codec::sps_size(m_data + b + hlen, e - b - hlen, size)) {
            return failed;
        }
        // A change counts only when a nonzero dimension differs: stored 1920x1080 and parsed
        // 1280x720 sets params_changed and stores both as parsed.
        if ((size.width != 0 && size.width != m_width) ||
            (size.height != 0 && size.height != m_height)) {
            m_width = size.width;
            m_height = size.height;
            params_changed = true;
        }
        // The SPS is stored even when its size did not change.
        return add_parameter_set(m_pending_sps, type, b, e) ? 0 : too_much_waiting;
    }
    case unit_kind::pps:
        // A header-only PPS or VPS is ignored without error.
        if (e - b > hlen && !add_parameter_set(m_pending_pps, type, b, e)) {
            return too_much_waiting;
        }
        return 0;
    case unit_kind::vps:
        if (e - b > hlen && !add_parameter_set(m_pending_vps, type, b, e)) {
            return too_much_waiting;
        }
        return 0;
    case unit_kind::plain:
    case unit_kind::slice: break;
    }
    // A header-only unit adds no piece and does not mark a slice.
    if (e - b == hlen) {
        return 0;  // nothing after the header
    }
    const std::uint8_t second = hlen == 2 ? m_data[b + 1] : std::uint8_t(0);
    // The offset points past the header, so the header bytes are copied here and written again
    // with a start code. A 100-byte H.265 unit gives length 98 and adds 98 + 4 + 2 = 104 to
    // m_frame_size, the bytes it will emit.
    nal_piece piece{1, b + hlen, e - b - hlen, {m_data[b], second}};
    m_pieces.push_back(piece);
    m_frame_size += static_cast<std::uint32_t>(piece.length + 4 + hlen);
    take_kind(unit.kind);
    if (unit.what == unit_kind::slice) {
        m_has_slice = true;
    }
    return 0;
}

template <class Codec>
int nal_depacketiser<Codec>::fragment(std::size_t b, std::size_t e)
{
    constexpr std::size_t hlen = Codec::header_length;
    // Needs the NAL header plus the one fragment-header byte.
    if (e - b < hlen + 1) {
        return failed;
    }
    unsigned type = 0;
    std::uint8_t header[2] = {0, 0};
    if (!Codec::fragment_unit(m_data + b, type, header)) {
        return failed;
    }
    const unit_class unit = Codec::classify(type);
    if (unit.what == unit_kind::invalid) {
        return failed;
    }
    // The start bit opens a new unit with a start code and the rebuilt header; other fragments
    // append raw bytes, and an empty one adds nothing.
    const bool start = (m_data[b + hlen] & 0x80) != 0;
    const std::size_t bytes = e - b - hlen - 1;
    if (start) {
        m_pieces.push_back(nal_piece{2, b + hlen + 1, bytes, {header[0], header[1]}});
        m_frame_size += static_cast<std::uint32_t>(bytes + 4 + hlen);
    } else if (bytes > 0) {
        m_pieces.push_back(nal_piece{0, b + hlen + 1, bytes, {0, 0}});
        m_frame_size += static_cast<std::uint32_t>(bytes);
    }
    // A fragment counts as the unit it belongs to: slices give the kind and let the picture
    // end, other units (a long SEI) neither.
    take_kind(unit.kind);
    if (unit.what == unit_kind::slice) {
        m_has_slice = true;
    }
    return 0;
}

template <class Codec>
bool nal_depacketiser<Codec>::add_parameter_set(set_list& pending, unsigned type, std::size_t b,
                                                std::size_t e)
{
    constexpr std::size_t hlen = Codec::header_length;
    // Sets are copied, unlike pieces, because they outlive the frame as current sets.
    const std::string unit(reinterpret_cast<const char*>(m_data + b), e - b);
    std::uint32_t id = 0;
    const bool has_id = Codec::set_id(type, m_data + b + hlen, e - b - hlen, id);
    // A set matches one held by identical bytes or by equal identifier, and is replaced in place,
    // keeping arrival order.
    for (std::string& held : pending) {
        std::uint32_t held_id = 0;
        const bool same =
            held == unit ||
            (has_id &&
             Codec::set_id(type, reinterpret_cast<const std::uint8_t*>(held.data()) + hlen,
                           held.size() - hlen, held_id) &&
             held_id == id);
        if (same) {
            held = unit;  // a repeated set replaces the one it repeats
            return waiting_bytes() <= kPictureWaitingLimit;
        }
    }
    // More sets than any identifier space holds cannot be a stream's.
    if (pending.size() >= 256) {
        return false;
    }
    pending.push_back(unit);
    return waiting_bytes() <= kPictureWaitingLimit;
}

template <class Codec>
std::size_t nal_depacketiser<Codec>::waiting_bytes() const
{
    // Each set counts its size plus its 4-byte start code.
    std::size_t total = m_has_slice ? 0 : m_frame_size;
    for (const set_list* sets : {&m_pending_vps, &m_pending_sps, &m_pending_pps}) {
        for (const std::string& unit : *sets) {
            total += unit.size() + 4;
        }
    }
    return total;
}

template <class Codec>
int nal_depacketiser<Codec>::complete_frame(std::vector<kq_buffer::frame_piece>& frame)
{
    // Cleared first, so the next packet starts a new picture even when nothing is emitted.
    m_has_slice = false;
    if (m_pieces.empty()) {
        return more;  // nothing in assembly
    }
    m_head = video_frame_head(m_frame_kind, Codec::frame_codec, m_count++, m_frame_timestamp,
                              m_width, m_height);
    // The frame refers to the member m_head, so it stays valid only until the next complete_frame;
    // the length set at the end is still seen through it.
    frame.push_back({&m_head, sizeof m_head});
    std::size_t total = 0;
    auto add = [&frame, &total](const void* data, std::size_t length) {
        if (length > 0) {
            frame.push_back({data, length});
            total += length;
        }
    };
    // The sets the picture brought become the current ones. In front of its first unit go
    // all current sets for a key picture, and those it brought for any other.
    const std::pair<set_list*, set_list*> kinds[] = {
        {&m_pending_vps, &m_vps}, {&m_pending_sps, &m_sps}, {&m_pending_pps, &m_pps}};
    for (const auto& sets : kinds) {
        const bool brought = !sets.first->empty();
        if (brought) {
            sets.second->swap(*sets.first);
            sets.first->clear();
        }
        if (m_frame_kind == 'I' || brought) {
            for (const std::string& unit : *sets.second) {
                add(m_start_code, 4);
                add(unit.data(), unit.size());
            }
        }
    }
    for (const nal_piece& piece : m_pieces) {
        // Type 0 bytes continue the unit before them; types 1 and 2 open a new unit.
        if (piece.type != 0) {
            add(m_start_code, 4);
            add(piece.header, Codec::header_length);
        }
        add(m_data + piece.offset, piece.length);
    }
    // Counts every byte after the head: start codes, sets, headers and payload.
    m_head.length = static_cast<std::uint32_t>(total);
    return frame_ready;
}

// The template is defined here, so only these two codecs are instantiated.
template class nal_depacketiser<h264_depacketiser>;
template class nal_depacketiser<h265_depacketiser>;

}  // namespace client
}  // namespace rtsp
