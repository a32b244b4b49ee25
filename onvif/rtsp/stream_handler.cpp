/*
 * Cuts the interleaved packets out of the caller's receive buffer and hands each RTP payload to
 * the video or audio depacketiser. process_packets runs get_one_packet, then rtp_header, then the
 * depacketiser's push, until a frame is ready or the bytes run out. m_parse_pos, m_use_pos and
 * m_packet_start are offsets into the span the caller passes on each call. move_buffer_data slides
 * the bytes still needed to the front and tells the video depacketiser how far its pieces moved.
 * When the framing loses its place, write_data_log appends the span to a capped dump file.
 */
#include "onvif/rtsp/stream_handler.h"

#include "onvif/rtsp/big_endian.h"
#include "onvif/rtsp/text_utils.h"

#include <cstdio>
#include <cstring>

namespace rtsp {
namespace client {

namespace {

// 256 lies outside the 0–255 range of a channel byte, so an RTSP message can never be mistaken for
// an interleaved channel.
constexpr int kRtsp = 256;  // not a channel byte
constexpr int kNeedMore = 1;

}  // namespace

stream_handler::stream_handler(bool audio_enabled)
    : m_audio_enabled(audio_enabled), m_video_maker(video_depacketiser_for(std::string())),
      m_video(m_video_maker()), m_audio(make_audio_depacketiser()), m_last(m_video.get())
{
}

void stream_handler::set_media(const media_info& media)
{
    // Makers are compared rather than encoding names, so a new depacketiser is made only when the
    // name picks a different maker; otherwise the current one keeps its state and only gets the
    // new description.
    const depacketiser_maker maker = video_depacketiser_for(media.video_codec);
    if (maker != m_video_maker) {
        m_video_maker = maker;
        m_video = maker();
        m_last = m_video.get();
    }
    m_video->set_media(media);
    m_audio->set_media(media);
}

void stream_handler::reset()
{
    m_data = nullptr;
    m_size = 0;
    m_begin = m_end = m_parse_pos = m_use_pos = m_packet_start = 0;
    m_skip_remaining = 0;
    m_head_searched = 0;
    m_timestamp = 0;
    m_video->reset();
    m_audio->reset();
    m_last = m_video.get();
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
    // Tells the depacketiser that handed over the previous frame that the caller has written it,
    // so it can let that frame go before more packets are pushed.
    if (frame_taken) {
        m_last->taken();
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
        // RTSP messages and channels 1 and 3 are dropped before any header check; a channel other
        // than 0 (video) or 2 (audio) is checked as RTP first and then rejected.
        if (channel == kRtsp || channel == 1 || channel == 3) {
            continue;
        }
        if (!rtp_header()) {
            return bad_rtp;
        }
        if (channel != 0 && channel != 2) {
            return bad_channel;
        }
        if (channel == 2 && !m_audio_enabled) {
            continue;
        }
        // The packet holds offsets into the caller's buffer, so no payload bytes are copied here.
        const rtp_packet packet{m_data, m_begin, m_end, m_timestamp, m_marker, m_empty_payload};
        depacketiser& target = channel == 0 ? *m_video : *m_audio;
        const int v = target.push(packet, frame, params_changed);
        if (v < 0) {
            return v == depacketiser::too_much_waiting ? no_picture : depacketise_failed;
        }
        if (v == depacketiser::more) {
            continue;
        }
        // The packet belongs to the next frame; rewinding to its start makes the next call cut the
        // same packet again, once the caller has taken the ready frame.
        if (v == depacketiser::frame_before) {
            // Read again once that frame has been taken.
            m_parse_pos = m_packet_start;
        }
        m_last = &target;
        // Bytes of a video frame still in assembly stay where its pieces point.
        if (&target == m_video.get() || !m_video->holds_bytes()) {
            m_use_pos = m_parse_pos;
        }
        return 0;
    }
}

// Gives 0 with `channel` set (m_begin/m_end bound an interleaved payload), kNeedMore with nothing
// consumed, or -1 when the framing is lost.
int stream_handler::get_one_packet(int& channel)
{
    // An RTSP body longer than the span is skipped as its bytes arrive: body 100 with 40 in the
    // span leaves 60; a next call with 30 new bytes consumes them, 30 remain, and it asks for
    // more.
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
    // Five bytes cover the 4-byte interleave header plus one payload byte and are enough for the
    // "RTSP" comparison.
    if (available < 5) {
        return kNeedMore;
    }
    const std::uint8_t* p = m_data + m_parse_pos;
    m_packet_start = m_parse_pos;
    if (p[0] == '$') {
        const std::size_t length = be16(p + 2);
        // When the payload is incomplete the position stays put, so the whole packet is cut again
        // after the caller appends bytes: length 500 with 300 bytes after the header waits.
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
        // m_head_searched carries the scan offset across calls, so a head that arrives in pieces
        // is not searched again from its start.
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
        // Capped at kMaxReceiveBuffer, so a huge Content-Length skips at most that many bytes.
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
    // The file is opened for appending; the seek and ftell give its current size, and at most the
    // room left under kDataLogCap is written: a file 100 bytes short of the cap takes 100 bytes of
    // a 1000-byte span. An unopenable file is ignored.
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
    // Nothing handed over yet: the whole span is kept where it is.
    if (m_use_pos == 0) {
        return static_cast<int>(m_size);
    }
    const std::size_t kept = m_size - m_use_pos;
    // The regions overlap, hence memmove; size 1000 and m_use_pos 600 with m_parse_pos 700 keep
    // 400 bytes, move the parse position to 100 and return 400.
    std::memmove(m_data, m_data + m_use_pos, kept);
    m_video->moved(m_use_pos);
    m_parse_pos -= m_use_pos;
    m_use_pos = 0;
    return static_cast<int>(kept);
}

bool stream_handler::rtp_header()
{
    // The payload must be longer than the 12-byte fixed header.
    if (m_end > m_size || m_end - m_begin <= 12) {
        return false;
    }
    const std::uint8_t* h = m_data + m_begin;
    // The top two bits of the first byte must give RTP version 2.
    if ((h[0] >> 6) != 2) {
        return false;
    }
    std::size_t begin = m_begin + 12;
    std::size_t end = m_end;
    m_empty_payload = false;
    if ((h[0] & 0x20) != 0) {
        // The last byte counts the padding bytes; it must leave at least one byte after the fixed
        // header.
        const std::size_t padding = m_data[end - 1];
        if (padding >= end - begin) {
            return false;
        }
        end -= padding;
    }
    // The low four bits count the 4-byte CSRC entries that follow the fixed header.
    begin += 4u * (h[0] & 0x0F);
    if (begin >= end) {
        return false;
    }
    if ((h[0] & 0x10) != 0) {
        if (end - begin < 4) {
            return false;
        }
        // The extension has a 4-byte head whose 16-bit word at offset 2 counts further 4-byte
        // words: a count of 2 makes 12 bytes.
        const std::size_t extension = 4 + 4 * std::size_t(be16(m_data + begin + 2));
        if (extension > end - begin) {
            return false;
        }
        // A packet that carries only its extension is passed on, flagged as having an empty
        // payload.
        m_empty_payload = extension == end - begin;
        begin += extension;
    }
    m_begin = begin;
    m_end = end;
    m_marker = (h[1] & 0x80) != 0;
    m_timestamp = be32(h + 4);
    return true;
}

}  // namespace client
}  // namespace rtsp
