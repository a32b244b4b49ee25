#pragma once

// Turns the bytes that a playing RTSP session receives into frame records: cuts the interleaved
// packets ("$", channel, 16-bit length) out of the receive buffer, skips RTSP messages and RTCP
// between them, checks the RTP headers and assembles H.264 and H.265 access units, JPEG images
// and audio frames. Copies no payload: a frame is a list of pieces pointing into the receive
// buffer and into the handler's own head, start code and parameter set storage. No I/O besides
// the "datalog.log" dump when the framing loses its place.

#include "onvif/buffer/frame.h"
#include "onvif/rtsp/codec_headers.h"
#include "onvif/rtsp/media_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

// The receive buffer's maximum, which bounds the size of a video frame (a 4K key frame takes a
// few MiB); a Content-Length beyond it counts as this much.
constexpr std::size_t kMaxReceiveBuffer = 8u << 20;

class stream_handler
{
public:
    // Results of process_packets below 0. no_picture: parameter sets and other units that
    // wait for a picture passed kWaitingLimit.
    enum : int {
        lost_sync = -1,
        bad_rtp = -2,
        depacketise_failed = -3,
        bad_channel = -4,
        no_picture = -5
    };

    // What may wait for the first slice of a picture: parameter sets (a repeated one replaces
    // the one with its identifier) and the bytes of other units.
    static constexpr std::size_t kWaitingLimit = 256u << 10;

    // The dump file stops growing at this size.
    static constexpr std::size_t kDataLogCap = 4u << 20;

    explicit stream_handler(bool audio_enabled);

    // Takes the codec, the parameter sets (and the picture size of the SPS) and the audio
    // values of the media description. Called once, after PLAY.
    void set_media(const media_info& media);
    // Forgets positions, counters and the frame in assembly; keeps the codec, the size, the
    // parameter sets and the audio values.
    void reset();

    // Cuts the valid span `data`/`size` of the receive buffer into frames. Results:
    // - 0 with `frame` filled: a frame is ready (head first); the caller writes it, empties
    //   `frame`, sets `frame_taken` and calls again with the same span;
    // - 0 or more with `frame` empty: more bytes are needed; the result is the number of bytes
    //   kept at the front of the buffer, after which the caller appends what it reads next
    //   (clearing `frame_taken` first);
    // - lost_sync, bad_rtp, depacketise_failed, bad_channel or no_picture.
    // An H.264 or H.265 frame is one picture: it ends at the RTP marker bit, or before the first
    // packet of a new timestamp, and only once a slice came. Its parameter sets go before its
    // first unit: for a key picture the current ones, for another picture those it brought.
    // `params_changed` is set when the picture size changes. `codec_name` is not used.
    int process_packets(std::uint8_t* data, std::size_t size,
                        std::vector<kq_buffer::frame_piece>& frame, bool& frame_taken,
                        bool& params_changed, const std::string& codec_name = std::string());

    std::uint16_t width() const { return m_width; }
    std::uint16_t height() const { return m_height; }
    // Where the next packet starts: the fill position after the caller grew the buffer.
    std::size_t parse_pos() const { return m_parse_pos; }

    // Where the span goes when the framing loses its place ("datalog.log" in the working
    // directory).
    std::string data_log_path = "datalog.log";

private:
    struct nal_piece
    {
        std::uint8_t type;  // 0 later fragment bytes, 1 whole NAL unit, 2 first fragment
        std::size_t offset;
        std::size_t length;
        std::uint8_t header[2];
    };
    enum class unit_kind { plain, slice, vps, sps, pps, invalid };
    struct unit_class
    {
        unit_kind what;
        char kind;  // 'I', 'P' or 0
    };

    using set_list = std::vector<std::string>;

    int get_one_packet(int& channel);
    int move_buffer_data();
    bool rtp_header();
    void write_data_log() const;
    // Each returns < 0 on failure, 1 when a frame completed, else 0.
    int video_handle(std::vector<kq_buffer::frame_piece>& frame, bool& params_changed);
    int nal_packet(bool& params_changed);
    int aggregate_units(std::size_t b, std::size_t e, bool& params_changed);
    int whole_unit(std::size_t b, std::size_t e, bool& params_changed);
    int fragment(std::size_t b, std::size_t e);
    int add_jpeg_fragment(const jpeg_packet_header& jpeg,
                          std::vector<kq_buffer::frame_piece>& frame, bool& params_changed);
    unit_class classify(unsigned type) const;
    void take_kind(char kind);
    // False when what waits for a picture passed kWaitingLimit.
    bool add_parameter_set(set_list& pending, unsigned type, std::size_t b, std::size_t e);
    std::size_t waiting_bytes() const;
    int complete_frame(std::vector<kq_buffer::frame_piece>& frame);
    void build_video_frame(std::vector<kq_buffer::frame_piece>& frame);
    void audio_handle(std::vector<kq_buffer::frame_piece>& frame);
    std::size_t header_length() const { return m_codec == 1 ? 2 : 1; }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<nal_piece> m_nal_pieces;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_parse_pos = 0;
    std::size_t m_use_pos = 0;
    // Where the packet last cut out began.
    std::size_t m_packet_start = 0;
    // Body bytes of an RTSP message still to skip when they arrive.
    std::size_t m_skip_remaining = 0;
    // How far the head of an RTSP message at parse_pos has been searched for its end.
    std::size_t m_head_searched = 0;
    int m_codec = 0;  // 0 H.264, 1 H.265, 2 JPEG
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint32_t m_timestamp = 0;
    // RTP timestamp of the video frame in assembly.
    std::uint32_t m_frame_timestamp = 0;
    // The frame in assembly holds a slice: it may end.
    bool m_has_slice = false;
    std::uint32_t m_video_count = 0;
    std::uint32_t m_audio_count = 0;
    std::uint32_t m_frame_size = 0;
    char m_frame_kind = 0;
    std::uint32_t m_audio_rate = 0;
    std::uint32_t m_audio_bits = 0;
    std::uint32_t m_audio_codec = 0;
    kq_buffer::frame_head m_head{};
    std::uint8_t m_start_code[4] = {0, 0, 0, 1};
    std::uint8_t m_audio_prefix[4] = {0, 1, 0, 0};
    bool m_empty_payload = false;
    bool m_marker = false;
    jpeg_header_buffer m_jpeg_header;
    bool m_audio_enabled = false;
    bool m_kind_pending = true;

    // The last frame handed over was video: its taking ends the video frame in assembly.
    bool m_last_was_video = true;
    // Current parameter sets and those of the picture in assembly, one unit (NAL header
    // included) per identifier, in arrival order.
    set_list m_sps, m_pps, m_vps;
    set_list m_pending_sps, m_pending_pps, m_pending_vps;
};

}  // namespace client
}  // namespace rtsp
