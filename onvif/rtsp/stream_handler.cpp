#include "onvif/rtsp/stream_handler.h"

#include "onvif/rtsp/text_utils.h"

#include <cstdio>
#include <cstring>

namespace rtsp {
namespace client {

namespace {

constexpr int kRtsp = 256;  // not a channel byte
constexpr int kNeedMore = 1;

std::uint32_t be16(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

}  // namespace

stream_handler::stream_handler(bool audio_enabled) : m_audio_enabled(audio_enabled) {}

void stream_handler::set_media(const media_info& media)
{
    m_codec = media.video_codec == "JPEG" ? 2 : media.video_codec == "H265" ? 1 : 0;
    if (!media.sps.empty()) {
        m_sps.assign(1, media.sps);
        const std::size_t skip = m_codec == 1 ? 2 : 1;
        picture_size size;
        if (media.sps.size() >= skip) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(media.sps.data()) + skip;
            const bool read = m_codec == 1 ? h265_sps_size(bytes, media.sps.size() - skip, size)
                                           : h264_sps_size(bytes, media.sps.size() - skip, size);
            if (read) {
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
    m_audio_rate = media.audio_rate;
    m_audio_bits = media.audio_bits;
    m_audio_codec = media.audio_codec;
}

void stream_handler::reset()
{
    m_data = nullptr;
    m_size = 0;
    m_begin = m_end = m_parse_pos = m_use_pos = m_packet_start = 0;
    m_skip_remaining = 0;
    m_head_searched = 0;
    m_video_count = m_audio_count = 0;
    m_timestamp = m_frame_timestamp = 0;
    m_has_slice = false;
    m_frame_size = 0;
    m_jpeg_header.length = 0;
    m_nal_pieces.clear();
    m_head = kq_buffer::frame_head{};
    m_kind_pending = true;
    m_last_was_video = true;
    m_pending_vps.clear();
    m_pending_sps.clear();
    m_pending_pps.clear();
}

int stream_handler::process_packets(std::uint8_t* data, std::size_t size,
                                    std::vector<kq_buffer::frame_piece>& frame, bool& frame_taken,
                                    bool& params_changed, const std::string& /*codec_name*/)
{
    m_data = data;
    m_size = size;
    if (m_parse_pos > size) {
        // The caller gave back less than it was told to keep.
        return lost_sync;
    }
    if (frame_taken && m_last_was_video) {
        m_nal_pieces.clear();
        m_frame_size = 0;
        m_kind_pending = true;
        m_has_slice = false;
    }
    for (;;) {
        int channel = 0;
        const int r = get_one_packet(channel);
        if (r < 0) {
            return lost_sync;
        }
        if (r == kNeedMore) {
            return move_buffer_data();
        }
        if (channel == kRtsp || channel == 1 || channel == 3) {
            continue;
        }
        if (!rtp_header()) {
            return bad_rtp;
        }
        if (channel == 0) {
            const int v = video_handle(frame, params_changed);
            if (v < 0) {
                return v == no_picture ? no_picture : depacketise_failed;
            }
            if (v > 0) {
                return 0;
            }
            continue;
        }
        if (channel == 2) {
            if (!m_audio_enabled) {
                continue;
            }
            if (m_empty_payload) {
                return depacketise_failed;
            }
            audio_handle(frame);
            return 0;
        }
        return bad_channel;
    }
}

int stream_handler::get_one_packet(int& channel)
{
    if (m_skip_remaining > 0) {
        const std::size_t available = m_size - m_parse_pos;
        const std::size_t n = available < m_skip_remaining ? available : m_skip_remaining;
        m_parse_pos += n;
        m_skip_remaining -= n;
        if (m_skip_remaining > 0) {
            return kNeedMore;
        }
    }
    const std::size_t available = m_size - m_parse_pos;
    if (available < 5) {
        return kNeedMore;
    }
    const std::uint8_t* p = m_data + m_parse_pos;
    m_packet_start = m_parse_pos;
    if (p[0] == '$') {
        const std::size_t length = be16(p + 2);
        if (available - 4 < length) {
            return kNeedMore;
        }
        channel = p[1];
        m_begin = m_parse_pos + 4;
        m_end = m_begin + length;
        m_parse_pos = m_end;
        return 0;
    }
    if (std::memcmp(p, "RTSP", 4) == 0) {
        const std::size_t head =
            find_head_end(reinterpret_cast<const char*>(p), available, m_head_searched);
        if (head == 0) {
            if (available >= kMessageHeadLimit) {
                // A head that never ends: the framing is lost.
                write_data_log();
                return -1;
            }
            return kNeedMore;
        }
        m_head_searched = 0;
        const std::size_t body =
            content_length(reinterpret_cast<const char*>(p), head, kMaxReceiveBuffer);
        m_parse_pos += head;
        const std::size_t rest = m_size - m_parse_pos;
        if (body <= rest) {
            m_parse_pos += body;
        } else {
            m_parse_pos = m_size;
            m_skip_remaining = body - rest;
        }
        channel = kRtsp;
        return 0;
    }
    write_data_log();
    return -1;
}

void stream_handler::write_data_log() const
{
    std::FILE* file = std::fopen(data_log_path.c_str(), "ab");
    if (file == nullptr) {
        return;
    }
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long at = std::ftell(file);
        if (at >= 0 && static_cast<std::size_t>(at) < kDataLogCap) {
            const std::size_t room = kDataLogCap - static_cast<std::size_t>(at);
            std::fwrite(m_data, 1, m_size < room ? m_size : room, file);
        }
    }
    std::fclose(file);
}

int stream_handler::move_buffer_data()
{
    if (m_use_pos == 0) {
        return static_cast<int>(m_size);
    }
    const std::size_t kept = m_size - m_use_pos;
    std::memmove(m_data, m_data + m_use_pos, kept);
    for (nal_piece& piece : m_nal_pieces) {
        piece.offset -= m_use_pos;
    }
    m_parse_pos -= m_use_pos;
    m_use_pos = 0;
    return static_cast<int>(kept);
}

bool stream_handler::rtp_header()
{
    if (m_end > m_size || m_end - m_begin <= 12) {
        return false;
    }
    const std::uint8_t* h = m_data + m_begin;
    if ((h[0] >> 6) != 2) {
        return false;
    }
    std::size_t begin = m_begin + 12;
    std::size_t end = m_end;
    m_empty_payload = false;
    if ((h[0] & 0x20) != 0) {
        const std::size_t padding = m_data[end - 1];
        if (padding >= end - begin) {
            return false;
        }
        end -= padding;
    }
    begin += 4u * (h[0] & 0x0F);
    if (begin >= end) {
        return false;
    }
    if ((h[0] & 0x10) != 0) {
        if (end - begin < 4) {
            return false;
        }
        const std::size_t extension = 4 + 4 * std::size_t(be16(m_data + begin + 2));
        if (extension > end - begin) {
            return false;
        }
        m_empty_payload = extension == end - begin;
        begin += extension;
    }
    m_begin = begin;
    m_end = end;
    m_marker = (h[1] & 0x80) != 0;
    m_timestamp = be32(h + 4);
    return true;
}

int stream_handler::video_handle(std::vector<kq_buffer::frame_piece>& frame, bool& params_changed)
{
    if (m_empty_payload) {
        m_empty_payload = false;
        return complete_frame(frame);
    }
    if (m_codec == 2) {
        jpeg_packet_header jpeg;
        if (!parse_jpeg_header(m_data + m_begin, m_end - m_begin, 0, jpeg) ||
            jpeg.scan_pos >= m_end - m_begin) {
            return -1;
        }
        m_frame_timestamp = m_timestamp;
        return add_jpeg_fragment(jpeg, frame, params_changed);
    }
    if (m_has_slice && m_timestamp != m_frame_timestamp) {
        // The first packet of the next picture: the picture in assembly ends before it, and
        // the packet is read again once that frame has been taken.
        if (!m_nal_pieces.empty()) {
            m_parse_pos = m_packet_start;
            return complete_frame(frame);
        }
        m_has_slice = false;
    }
    m_frame_timestamp = m_timestamp;
    const int r = nal_packet(params_changed);
    if (r < 0) {
        return r;
    }
    if (m_marker && m_has_slice) {
        return complete_frame(frame);
    }
    if (!m_has_slice && waiting_bytes() > kWaitingLimit) {
        return no_picture;
    }
    return 0;
}

stream_handler::unit_class stream_handler::classify(unsigned type) const
{
    if (m_codec == 1) {
        if (type <= 31) {
            return {unit_kind::slice, type >= 16 && type <= 23 ? 'I' : 'P'};
        }
        switch (type) {
        case 32: return {unit_kind::vps, 0};
        case 33: return {unit_kind::sps, 0};
        case 34: return {unit_kind::pps, 0};
        default: return {type < 48 ? unit_kind::plain : unit_kind::invalid, 0};
        }
    }
    switch (type) {
    case 1: return {unit_kind::slice, 'P'};
    case 5: return {unit_kind::slice, 'I'};
    case 7: return {unit_kind::sps, 0};
    case 8: return {unit_kind::pps, 0};
    default: return {type >= 1 && type <= 23 ? unit_kind::plain : unit_kind::invalid, 0};
    }
}

int stream_handler::nal_packet(bool& params_changed)
{
    const std::size_t b = m_begin;
    const std::size_t e = m_end;
    if (m_codec == 1) {
        if (e - b < 2) {
            return -1;
        }
        const std::uint32_t header = be16(m_data + b);
        if ((header & 0x8000) != 0) {
            return 0;  // forbidden bit: the packet is skipped
        }
        const unsigned type = (header >> 9) & 0x3F;
        if (type < 48) {
            return whole_unit(b, e, params_changed);
        }
        if (type == 48) {
            return aggregate_units(b + 2, e, params_changed);
        }
        if (type == 49) {
            return fragment(b, e);
        }
        return -1;
    }
    const unsigned type = m_data[b] & 0x1F;
    if (type >= 1 && type <= 23) {
        return whole_unit(b, e, params_changed);
    }
    if (type == 24) {
        return aggregate_units(b + 1, e, params_changed);
    }
    if (type == 28) {
        return fragment(b, e);
    }
    return -1;  // STAP-B, MTAP, FU-B, 0, 30, 31
}

int stream_handler::aggregate_units(std::size_t pos, std::size_t end, bool& params_changed)
{
    const std::size_t hlen = header_length();
    while (pos < end) {
        const std::size_t left = end - pos;
        const std::size_t unit = left < 2 ? 0 : be16(m_data + pos);
        if (left < 2 || unit < hlen || unit > left - 2) {
            return -1;
        }
        const std::size_t b = pos + 2;
        const std::size_t e = b + unit;
        pos = e;
        int r = 0;
        if (m_codec == 1) {
            const std::uint32_t header = be16(m_data + b);
            const unsigned type = (header >> 9) & 0x3F;
            if ((header & 0x8000) != 0) {
                continue;
            }
            r = type < 48 ? whole_unit(b, e, params_changed) : -1;
        } else {
            const unsigned type = m_data[b] & 0x1F;
            r = type >= 1 && type <= 23 ? whole_unit(b, e, params_changed) : -1;
        }
        if (r < 0) {
            return r;
        }
    }
    return 0;
}

void stream_handler::take_kind(char kind)
{
    if (kind != 0 && m_kind_pending) {
        m_frame_kind = kind;
        m_kind_pending = false;
    }
}

int stream_handler::whole_unit(std::size_t b, std::size_t e, bool& params_changed)
{
    const std::size_t hlen = header_length();
    if (e - b < hlen) {
        return -1;
    }
    const unsigned type = m_codec == 1 ? (m_data[b] >> 1) & 0x3F : m_data[b] & 0x1F;
    const unit_class unit = classify(type);
    switch (unit.what) {
    case unit_kind::invalid: return -1;
    case unit_kind::sps: {
        picture_size size;
        const bool read = m_codec == 1 ? h265_sps_size(m_data + b + hlen, e - b - hlen, size)
                                       : h264_sps_size(m_data + b + hlen, e - b - hlen, size);
        if (!read) {
            return -1;
        }
        if ((size.width != 0 && size.width != m_width) ||
            (size.height != 0 && size.height != m_height)) {
            m_width = size.width;
            m_height = size.height;
            params_changed = true;
        }
        return add_parameter_set(m_pending_sps, type, b, e) ? 0 : no_picture;
    }
    case unit_kind::pps:
        if (e - b > hlen && !add_parameter_set(m_pending_pps, type, b, e)) {
            return no_picture;
        }
        return 0;
    case unit_kind::vps:
        if (e - b > hlen && !add_parameter_set(m_pending_vps, type, b, e)) {
            return no_picture;
        }
        return 0;
    case unit_kind::plain:
    case unit_kind::slice: break;
    }
    if (e - b == hlen) {
        return 0;  // nothing after the header
    }
    const std::uint8_t second = hlen == 2 ? m_data[b + 1] : std::uint8_t(0);
    nal_piece piece{1, b + hlen, e - b - hlen, {m_data[b], second}};
    m_nal_pieces.push_back(piece);
    m_frame_size += static_cast<std::uint32_t>(piece.length + 4 + hlen);
    take_kind(unit.kind);
    if (unit.what == unit_kind::slice) {
        m_has_slice = true;
    }
    return 0;
}

int stream_handler::fragment(std::size_t b, std::size_t e)
{
    const std::size_t hlen = header_length();
    if (e - b < hlen + 1) {
        return -1;
    }
    const std::uint8_t fu = m_data[b + hlen];
    unsigned type = 0;
    std::uint8_t header[2] = {0, 0};
    if (m_codec == 1) {
        type = fu & 0x3F;
        header[0] = static_cast<std::uint8_t>((m_data[b] & 0x81) | (type << 1));
        header[1] = m_data[b + 1];
    } else {
        if ((fu & 0x20) != 0) {
            return -1;  // reserved bit
        }
        type = fu & 0x1F;
        header[0] = static_cast<std::uint8_t>((m_data[b] & 0xE0) | type);
    }
    const unit_class unit = classify(type);
    if (unit.what == unit_kind::invalid || (m_codec == 1 && type >= 48)) {
        return -1;
    }
    const bool start = (fu & 0x80) != 0;
    const std::size_t bytes = e - b - hlen - 1;
    if (start) {
        m_nal_pieces.push_back(nal_piece{2, b + hlen + 1, bytes, {header[0], header[1]}});
        m_frame_size += static_cast<std::uint32_t>(bytes + 4 + hlen);
    } else if (bytes > 0) {
        m_nal_pieces.push_back(nal_piece{0, b + hlen + 1, bytes, {0, 0}});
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

bool stream_handler::add_parameter_set(set_list& pending, unsigned type, std::size_t b,
                                       std::size_t e)
{
    const std::size_t hlen = header_length();
    const std::string unit(reinterpret_cast<const char*>(m_data + b), e - b);
    std::uint32_t id = 0;
    const bool has_id = parameter_set_id(m_codec == 1, type, m_data + b + hlen, e - b - hlen, id);
    for (std::string& held : pending) {
        std::uint32_t held_id = 0;
        const bool same =
            held == unit ||
            (has_id &&
             parameter_set_id(m_codec == 1, type,
                              reinterpret_cast<const std::uint8_t*>(held.data()) + hlen,
                              held.size() - hlen, held_id) &&
             held_id == id);
        if (same) {
            held = unit;  // a repeated set replaces the one it repeats
            return waiting_bytes() <= kWaitingLimit;
        }
    }
    // More sets than any identifier space holds cannot be a stream's.
    if (pending.size() >= 256) {
        return false;
    }
    pending.push_back(unit);
    return waiting_bytes() <= kWaitingLimit;
}

std::size_t stream_handler::waiting_bytes() const
{
    std::size_t total = m_has_slice ? 0 : m_frame_size;
    for (const set_list* sets : {&m_pending_vps, &m_pending_sps, &m_pending_pps}) {
        for (const std::string& unit : *sets) {
            total += unit.size() + 4;
        }
    }
    return total;
}

int stream_handler::add_jpeg_fragment(const jpeg_packet_header& jpeg,
                                      std::vector<kq_buffer::frame_piece>& frame,
                                      bool& params_changed)
{
    if (jpeg.new_frame) {
        m_jpeg_header = jpeg.header;
    }
    const std::size_t scan = m_begin + jpeg.scan_pos;
    m_nal_pieces.push_back(nal_piece{0, scan, m_end - scan, {0, 0}});
    m_frame_size += static_cast<std::uint32_t>(m_end - scan);
    if (!m_marker) {
        return 0;
    }
    m_frame_kind = 'I';
    m_kind_pending = false;
    if (jpeg.width != m_width || jpeg.height != m_height) {
        m_width = jpeg.width;
        m_height = jpeg.height;
        params_changed = true;
    }
    return complete_frame(frame);
}

int stream_handler::complete_frame(std::vector<kq_buffer::frame_piece>& frame)
{
    if (m_nal_pieces.empty()) {
        m_has_slice = false;
        return 0;  // nothing in assembly
    }
    build_video_frame(frame);
    m_has_slice = false;
    m_use_pos = m_parse_pos;
    return 1;
}

void stream_handler::build_video_frame(std::vector<kq_buffer::frame_piece>& frame)
{
    m_head = kq_buffer::frame_head{};
    std::memcpy(m_head.magic, "KQFm", 4);
    m_head.kind = static_cast<std::uint8_t>(m_frame_kind);
    m_head.codec = m_codec == 2 ? 5 : m_codec == 1 ? 8 : 2;
    m_head.sequence = m_video_count++;
    m_head.pts = std::uint64_t(m_frame_timestamp) * 1000 / 90;
    m_head.format = std::uint32_t(m_width) | (std::uint32_t(m_height) << 16);
    m_head.depth = 1;
    frame.push_back({&m_head, sizeof m_head});
    std::size_t total = 0;
    auto add = [&frame, &total](const void* data, std::size_t length) {
        if (length > 0) {
            frame.push_back({data, length});
            total += length;
        }
    };
    if (m_codec == 2 && m_jpeg_header.length > 0) {
        add(m_jpeg_header.data.get(), m_jpeg_header.length);
    }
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
        if (m_codec != 2 && (m_frame_kind == 'I' || brought)) {
            for (const std::string& unit : *sets.second) {
                add(m_start_code, 4);
                add(unit.data(), unit.size());
            }
        }
    }
    const std::size_t hlen = header_length();
    for (const nal_piece& piece : m_nal_pieces) {
        if (piece.type != 0) {
            add(m_start_code, 4);
            add(piece.header, hlen);
        }
        add(m_data + piece.offset, piece.length);
    }
    m_head.length = static_cast<std::uint32_t>(total);
    m_last_was_video = true;
}

void stream_handler::audio_handle(std::vector<kq_buffer::frame_piece>& frame)
{
    const std::size_t length = m_end - m_begin;
    m_head = kq_buffer::frame_head{};
    std::memcpy(m_head.magic, "KQFm", 4);
    m_head.kind = 'A';
    m_head.codec = static_cast<std::uint8_t>(m_audio_codec);
    m_head.sequence = m_audio_count++;
    m_head.length = static_cast<std::uint32_t>(length + 4);
    m_head.pts = std::uint64_t(m_timestamp) * 125;
    m_head.format = m_audio_rate;
    m_head.rate = 1;
    m_head.depth = static_cast<std::uint8_t>(m_audio_bits);
    m_head.audio_length = static_cast<std::uint16_t>(length + 4);
    const std::size_t half = length / 2;
    m_audio_prefix[2] = static_cast<std::uint8_t>(half);
    m_audio_prefix[3] = static_cast<std::uint8_t>(half >> 8);
    frame.push_back({&m_head, sizeof m_head});
    frame.push_back({m_audio_prefix, 4});
    frame.push_back({m_data + m_begin, length});
    m_last_was_video = false;
    // Bytes of a video frame still in assembly stay where its pieces point.
    if (m_nal_pieces.empty()) {
        m_use_pos = m_parse_pos;
    }
}

}  // namespace client
}  // namespace rtsp
