#pragma once

// Codec services of the depacketiser: the picture size carried by an H.264 or H.265 sequence
// parameter set, and the RTP JPEG header (RFC 2435) with the rebuilding of a complete JPEG
// header in front of the received scan data. Pure functions of their input bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rtsp {
namespace client {

struct picture_size
{
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Reads the bits of an RBSP out of a NAL unit's payload: every emulation-prevention byte (a 03
// after two zero bytes) is dropped as it is reached. Never reads outside the span; bits past
// its end read as 0 and set overrun().
class bit_reader
{
public:
    bit_reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next n bits (n up to 32), most significant first.
    std::uint32_t bits(int n);
    bool flag() { return bits(1) != 0; }
    void skip(unsigned n);
    // Exp-Golomb ue(v) and se(v). False for a code of more than 31 leading zeros. A code that
    // begins past the end reads as 0.
    bool ue(std::uint32_t& value);
    bool se(std::int32_t& value);

    bool overrun() const { return m_overrun; }

private:
    bool next_byte();

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;  // next byte to load
    int m_zeros = 0;        // zero bytes just loaded, for the emulation-prevention rule
    std::uint8_t m_byte = 0;
    int m_left = 0;  // bits of m_byte not yet read
    bool m_overrun = false;
};

// The picture size of an H.264 SPS, given the bytes after its one-byte NAL header. False for
// pictures one macroblock wide or high (so also for empty input), an Exp-Golomb code of more
// than 31 leading zeros, a field outside its range, or a cropped size that is not positive or
// does not fit 16 bits.
bool h264_sps_size(const std::uint8_t* data, std::size_t size, picture_size& out);

// The picture size of an H.265 SPS, given the bytes after its two-byte NAL header. Needs at
// least 20 bytes and equal luma and chroma bit depths.
bool h265_sps_size(const std::uint8_t* data, std::size_t size, picture_size& out);

// The identifier of a parameter set, given the bytes after its NAL header: for H.264 (`h265`
// clear) an SPS (type 7) or PPS (8), for H.265 a VPS (32), SPS (33) or PPS (34). False when it
// cannot be read.
bool parameter_set_id(bool h265, unsigned nal_type, const std::uint8_t* data, std::size_t size,
                      std::uint32_t& id);

// Size of the buffer that a built JPEG header goes into.
constexpr std::size_t kJpegHeaderCapacity = 1024;

// A built JPEG header, shared by every frame that uses it.
struct jpeg_header_buffer
{
    std::shared_ptr<std::uint8_t> data;  // kJpegHeaderCapacity bytes
    std::size_t length = 0;
};

// The RTP JPEG header of one packet.
struct jpeg_packet_header
{
    std::uint8_t type_specific = 0;
    std::uint32_t fragment_offset = 0;
    std::uint8_t type = 0;
    std::uint8_t q = 0;
    std::uint16_t width = 0;  // pixels (received byte x 8)
    std::uint16_t height = 0;
    std::uint16_t restart_interval = 0;  // 0 without restart marker header
    bool new_frame = false;              // fragment offset 0: header built below
    std::size_t scan_pos = 0;            // where the scan data begins
    jpeg_header_buffer header;           // for a new frame
};

// Reads the RTP JPEG headers of `payload` from `pos` on. False for a short packet, a type of 128
// or more, Q of 0 or from 100 to 127, or a bad or oversized in-band table header.
bool parse_jpeg_header(const std::uint8_t* payload, std::size_t size, std::size_t pos,
                       jpeg_packet_header& out);

// Writes SOI, one DQT per table, DRI (restart interval not 0), SOF0, the four standard DHT
// tables and SOS into `buffer` (kJpegHeaderCapacity bytes) and returns the length:
// 467 + 69 per table + 6 with a restart interval. No EOI. `tables` holds `table_count` tables
// of 64 bytes in zigzag order; at most 2 are used.
std::size_t make_jpeg_header(std::uint8_t* buffer, int type, int width8, int height8,
                             const std::uint8_t* tables, int table_count,
                             std::uint16_t restart_interval);

}  // namespace client
}  // namespace rtsp
