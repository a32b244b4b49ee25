#pragma once

// One RTP payload format's depacketiser: it takes the payload of each packet of its stream and
// appends a frame record (head first) once a frame is complete. The stream handler cuts the
// packets out of the receive buffer and owns one depacketiser per stream, picked by the encoding
// name of the media description. Frames copy no payload: their pieces point into the receive
// buffer, which a depacketiser addresses by offsets so that they stay valid when the handler
// moves the buffer's content.

#include "onvif/buffer/frame.h"
#include "onvif/rtsp/media_info.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

// What may wait for the first slice of a picture: parameter sets and the bytes of other units.
constexpr std::size_t kPictureWaitingLimit = 256u << 10;

// The payload of one RTP packet of the receive span.
struct rtp_packet
{
    const std::uint8_t* data;  // the receive span; begin and end are offsets into it
    std::size_t begin;
    std::size_t end;
    std::uint32_t timestamp;
    bool marker;
    // The header extension filled the packet: there is no payload at all.
    bool empty;
};

class depacketiser
{
public:
    // Results of push.
    enum : int {
        more = 0,          // the packet was taken; no frame yet
        frame_ready = 1,   // a frame was appended
        frame_before = 2,  // a frame that ended before the packet was appended: the packet is
                           // to be given again once that frame has been taken
        failed = -1,
        too_much_waiting = -2  // what waits for a picture passed kPictureWaitingLimit
    };

    virtual ~depacketiser() = default;

    virtual void set_media(const media_info& media) = 0;
    // Forgets the frame in assembly and the counters; keeps what the media description and the
    // stream told (parameter sets, picture size, audio values).
    virtual void reset() = 0;
    virtual int push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
                     bool& params_changed) = 0;

    // The frame this depacketiser appended last has been written.
    virtual void taken() {}
    // A frame in assembly has pieces in the receive buffer: its bytes must stay.
    virtual bool holds_bytes() const { return false; }
    // The receive buffer's content moved `n` bytes towards its start.
    virtual void moved(std::size_t /*n*/) {}

    virtual std::uint16_t width() const { return 0; }
    virtual std::uint16_t height() const { return 0; }
};

using depacketiser_ptr = std::unique_ptr<depacketiser>;
using depacketiser_maker = depacketiser_ptr (*)();

// The maker of the video depacketiser for an SDP encoding name ("H264", "H265", "JPEG", as the
// rtpmap spells it); other names get H.264's.
depacketiser_maker video_depacketiser_for(const std::string& encoding);
depacketiser_ptr make_audio_depacketiser();

// The head of a video frame record; its length is filled once the pieces are known.
kq_buffer::frame_head video_frame_head(char kind, std::uint8_t codec, std::uint32_t sequence,
                                       std::uint32_t timestamp, std::uint16_t width,
                                       std::uint16_t height);

}  // namespace client
}  // namespace rtsp
