/*
 * Collects the scan data of one JPEG image as offsets into the current packet buffer. It emits
 * them behind a frame head and the rebuilt JPEG header when the marker packet arrives, or when an
 * empty packet flushes what is held. Offsets are kept rather than pointers so moved() can shift
 * them when the buffer's bytes move. m_data is reset to the newest packet's buffer on every push.
 */
#include "onvif/rtsp/jpeg_depacketiser.h"

namespace rtsp {
namespace client {

void jpeg_depacketiser::reset()
{
    m_data = nullptr;
    m_scans.clear();
    m_header.length = 0;
    m_frame_timestamp = 0;
    m_count = 0;
    m_head = kq_buffer::frame_head{};
}

void jpeg_depacketiser::moved(std::size_t n)
{
    for (scan_piece& piece : m_scans) {
        piece.offset -= n;
    }
}

int jpeg_depacketiser::push(const rtp_packet& packet, std::vector<kq_buffer::frame_piece>& frame,
                            bool& params_changed)
{
    m_data = packet.data;
    if (packet.empty) {
        return complete_frame(frame);
    }
    const std::size_t size = packet.end - packet.begin;
    jpeg_packet_header jpeg;
    // A header that does not parse, or a scan offset that leaves no payload byte, fails the
    // packet.
    if (!parse_jpeg_header(packet.data + packet.begin, size, 0, jpeg) || jpeg.scan_pos >= size) {
        return failed;
    }
    m_frame_timestamp = packet.timestamp;
    // Only an image's first packet replaces the rebuilt header.
    if (jpeg.new_frame) {
        m_header = jpeg.header;
    }
    const std::size_t scan = packet.begin + jpeg.scan_pos;
    m_scans.push_back(scan_piece{scan, packet.end - scan});
    if (!packet.marker) {
        return more;
    }
    m_frame_kind = 'I';
    if (jpeg.width != m_width || jpeg.height != m_height) {
        m_width = jpeg.width;
        m_height = jpeg.height;
        params_changed = true;
    }
    return complete_frame(frame);
}

int jpeg_depacketiser::complete_frame(std::vector<kq_buffer::frame_piece>& frame)
{
    if (m_scans.empty()) {
        return more;
    }
    // The frame head carries codec 5 and a count that rises with each frame emitted. Its length is
    // filled in last as the sum of the pieces: a 600-byte header plus scans of 1000 and 400 bytes
    // gives 2000.
    m_head = video_frame_head(m_frame_kind, 5, m_count++, m_frame_timestamp, m_width, m_height);
    frame.push_back({&m_head, sizeof m_head});
    std::size_t total = 0;
    if (m_header.length > 0) {
        frame.push_back({m_header.data.get(), m_header.length});
        total += m_header.length;
    }
    for (const scan_piece& piece : m_scans) {
        if (piece.length > 0) {
            frame.push_back({m_data + piece.offset, piece.length});
            total += piece.length;
        }
    }
    m_head.length = static_cast<std::uint32_t>(total);
    return frame_ready;
}

}  // namespace client
}  // namespace rtsp
