#pragma once

// Turns the bytes that a playing RTSP session receives into frame records: cuts the interleaved
// packets ("$", channel, 16-bit length) out of the receive buffer, skips RTSP messages and RTCP
// between them, checks the RTP headers and hands each payload to the depacketiser of its stream:
// the video one that the media description's encoding name picks, or the audio one. Copies no
// payload. No I/O besides the "datalog.log" dump when the framing loses its place.

#include "onvif/buffer/frame.h"
#include "onvif/rtsp/depacketiser.h"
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
    static constexpr std::size_t kWaitingLimit = kPictureWaitingLimit;

    // The dump file stops growing at this size.
    static constexpr std::size_t kDataLogCap = 4u << 20;

    explicit stream_handler(bool audio_enabled);

    // Picks the video depacketiser by the description's encoding name and gives it and the
    // audio one the description (parameter sets, picture size of the SPS, audio values).
    // Called once, after PLAY.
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

    std::uint16_t width() const { return m_video->width(); }
    std::uint16_t height() const { return m_video->height(); }
    // Where the next packet starts: the fill position after the caller grew the buffer.
    std::size_t parse_pos() const { return m_parse_pos; }

    // Where the span goes when the framing loses its place ("datalog.log" in the working
    // directory).
    std::string data_log_path = "datalog.log";

private:
    int get_one_packet(int& channel);
    int move_buffer_data();
    bool rtp_header();
    void write_data_log() const;

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_parse_pos = 0;
    // Bytes before it belong to frames already handed over.
    std::size_t m_use_pos = 0;
    // Where the packet last cut out began.
    std::size_t m_packet_start = 0;
    // Body bytes of an RTSP message still to skip when they arrive.
    std::size_t m_skip_remaining = 0;
    // How far the head of an RTSP message at parse_pos has been searched for its end.
    std::size_t m_head_searched = 0;
    std::uint32_t m_timestamp = 0;
    bool m_empty_payload = false;
    bool m_marker = false;
    bool m_audio_enabled = false;

    depacketiser_maker m_video_maker;
    depacketiser_ptr m_video;
    depacketiser_ptr m_audio;
    // The depacketiser whose frame was handed over last: its taking ends that frame.
    depacketiser* m_last;
};

}  // namespace client
}  // namespace rtsp
