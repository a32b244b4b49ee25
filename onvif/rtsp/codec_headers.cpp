/*
 * Reads picture sizes and parameter-set ids out of H.264 and H.265 parameter sets, and rebuilds a
 * full JPEG header for RTP JPEG frames from each packet's small header. bit_reader feeds both
 * parsers. It serves the payload bit by bit and drops the 0x03 byte that follows two zero bytes.
 * Once the bytes run out it reads further bits as 0 and sets its overrun flag, so the parsers read
 * fields unchecked and test the flag or a zero value afterwards. On the JPEG side,
 * parse_jpeg_header decodes the packet header and, on a frame's first fragment only, picks
 * computed or in-band quantization tables and has make_jpeg_header write the markers into a newly
 * allocated buffer that the result holds.
 */
#include "onvif/rtsp/codec_headers.h"

#include <cstring>

namespace rtsp {
namespace client {

// ---------------------------------------------------------------------------------------------
// Bit reader

bool bit_reader::next_byte()
{
    // The overrun holds from then on: every later call lands here again, because m_pos stays at or
    // past m_size, so bits() keeps padding with zeros.
    if (m_pos >= m_size) {
        m_overrun = true;
        return false;
    }
    std::uint8_t byte = m_data[m_pos++];
    // Emulation prevention: a 3 after two zero bytes is not payload, so 00 00 03 01 reads as 00 00
    // 01. The zero run restarts so that the byte after the 3 counts from scratch.
    if (m_zeros >= 2 && byte == 3) {
        m_zeros = 0;
        if (m_pos >= m_size) {
            m_overrun = true;
            return false;
        }
        byte = m_data[m_pos++];
    }
    // Counts consecutive zero payload bytes, which decides whether the next 3 is dropped.
    m_zeros = byte == 0 ? m_zeros + 1 : 0;
    m_byte = byte;
    m_left = 8;
    return true;
}

// Reads n bits, most significant first, into the low bits of the result; n is expected to be at
// most 32, which skip() keeps to.
std::uint32_t bit_reader::bits(int n)
{
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, so that case returns 0; bits(32) on
        // an exhausted reader therefore gives 0.
        if (m_left == 0 && !next_byte()) {
            // Past the end: every further bit reads as 0.
            return n - i >= 32 ? 0 : value << (n - i);
        }
        // m_left counts the bits of m_byte not yet read; the next one is bit m_left - 1.
        --m_left;
        value = (value << 1) | ((m_byte >> m_left) & 1u);
    }
    return value;
}

void bit_reader::skip(unsigned n)
{
    // Skips in 32-bit steps so that each bits() call stays within its result; skip(97) reads 32,
    // 32 and 32 bits and then 1.
    while (n >= 32) {
        bits(32);
        n -= 32;
    }
    bits(static_cast<int>(n));
}

// Unsigned Exp-Golomb: counts the leading zeros, then reads as many more bits. For 00111 there are
// 2 zeros and the suffix 11 is 3, giving 4 - 1 + 3 = 6. Returns false only for more than 31 zeros;
// running out of bytes returns true with 0 or a zero-padded suffix, so callers that care test
// overrun().
bool bit_reader::ue(std::uint32_t& value)
{
    value = 0;
    if (m_overrun) {
        return true;
    }
    int zeros = 0;
    while (bits(1) == 0) {
        if (m_overrun) {
            return true;
        }
        // With 32 zeros the value would need more than 32 bits.
        if (++zeros > 31) {
            return false;
        }
    }
    // The 64-bit sum keeps the largest case, 2^31 - 1 plus a 31-bit suffix, exact before the cast.
    const std::uint64_t suffix = zeros == 0 ? 0 : bits(zeros);
    value = static_cast<std::uint32_t>((std::uint64_t(1) << zeros) - 1 + suffix);
    return true;
}

// Signed mapping: k of 1, 2, 3 and 4 gives 1, -1, 2 and -2, and 0 stays 0. It inherits ue's
// results, so an exhausted reader yields 0.
bool bit_reader::se(std::int32_t& value)
{
    std::uint32_t k = 0;
    if (!ue(k)) {
        return false;
    }
    // 64 bits keep k + 1 from wrapping; the largest k that ue returns, 2^32 - 2, gives a magnitude
    // of 2^31 - 1, which fits int32.
    const std::int64_t magnitude = (static_cast<std::int64_t>(k) + 1) / 2;
    value = static_cast<std::int32_t>((k & 1u) != 0 ? magnitude : -magnitude);
    return true;
}

namespace {

// A size after cropping, or false when it is not positive or does not fit 16 bits.
bool crop_size(std::uint64_t width, std::uint64_t height, std::uint64_t crop_x,
               std::uint64_t crop_y, picture_size& out)
{
    // A crop as large as the side, which includes any crop of a zero side, leaves no picture and
    // is refused.
    if (crop_x >= width || crop_y >= height) {
        return false;
    }
    width -= crop_x;
    height -= crop_y;
    if (width > 0xFFFF || height > 0xFFFF) {
        return false;
    }
    out.width = static_cast<std::uint16_t>(width);
    out.height = static_cast<std::uint16_t>(height);
    return true;
}

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool h264_has_chroma_fields(std::uint32_t profile)
{
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
    case 144: return true;
    default: return false;
    }
}

// Reads one scaling list only to move the reader past it; the values are not kept. Once next
// becomes 0, the remaining entries take no bits. The modulo keeps next in 0 to 255 for negative
// sums: last 8 and delta -10 give 254.
bool h264_scaling_list(bit_reader& reader, int entries)
{
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < entries; ++j) {
        if (next != 0) {
            std::int32_t delta = 0;
            if (!reader.se(delta)) {
                return false;
            }
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// H.264 and H.265 sequence parameter sets

bool h264_sps_size(const std::uint8_t* data, std::size_t size, picture_size& out)
{
    // The payload starts at the profile byte, right after the NAL header. The range checks on the
    // id, the chroma format and the cycle count bound the work done on a corrupt payload.
    bit_reader r(data, size);
    const std::uint32_t profile = r.bits(8);
    r.skip(16);  // constraint flags, level_idc
    std::uint32_t v = 0;
    if (!r.ue(v) || v > 31) {  // seq_parameter_set_id
        return false;
    }
    // Profiles without these fields imply chroma format 1, which the crop units below depend on.
    std::uint32_t chroma = 1;
    if (h264_has_chroma_fields(profile)) {
        if (!r.ue(chroma) || chroma > 3) {
            return false;
        }
        if (chroma == 3) {
            r.skip(1);  // separate_colour_plane_flag
        }
        if (!r.ue(v) || !r.ue(v)) {  // bit depths
            return false;
        }
        r.skip(1);       // qpprime_y_zero_transform_bypass_flag
        if (r.flag()) {  // seq_scaling_matrix_present_flag
            // Chroma format 3 carries 12 lists instead of 8; the first 6 have 16 entries and the
            // rest have 64.
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (r.flag() && !h264_scaling_list(r, i < 6 ? 16 : 64)) {
                    return false;
                }
            }
        }
    }
    if (!r.ue(v)) {  // log2_max_frame_num_minus4
        return false;
    }
    std::uint32_t poc_type = 0;
    if (!r.ue(poc_type) || poc_type > 2) {
        return false;
    }
    if (poc_type == 0) {
        if (!r.ue(v)) {
            return false;
        }
    } else if (poc_type == 1) {
        std::int32_t s = 0;
        r.skip(1);  // delta_pic_order_always_zero_flag
        if (!r.se(s) || !r.se(s)) {
            return false;
        }
        std::uint32_t cycle = 0;
        // The cycle count drives a loop of reads, so it is bounded.
        if (!r.ue(cycle) || cycle > 255) {
            return false;
        }
        for (std::uint32_t i = 0; i < cycle; ++i) {
            if (!r.se(s)) {
                return false;
            }
        }
    }
    std::uint32_t width_mbs = 0;
    std::uint32_t height_units = 0;
    if (!r.ue(v)) {  // max_num_ref_frames
        return false;
    }
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag
    if (!r.ue(width_mbs) || !r.ue(height_units)) {
        return false;
    }
    const std::uint64_t frame_mbs_only = r.bits(1);
    if (frame_mbs_only == 0) {
        r.skip(1);  // mb_adaptive_frame_field_flag
    }
    r.skip(1);  // direct_8x8_inference_flag
    std::uint32_t crop[4] = {0, 0, 0, 0};
    if (r.flag()) {
        for (std::uint32_t& c : crop) {
            if (!r.ue(c)) {
                return false;
            }
        }
    }
    // ue yields 0 once the bytes run out, so an SPS cut off before the size fields is refused
    // here.
    if (width_mbs == 0 || height_units == 0) {
        return false;
    }
    // When frame_mbs_only is 0, the height counts pairs of macroblock rows, which doubles both the
    // height and the vertical crop step.
    const std::uint64_t field_factor = 2 - frame_mbs_only;
    std::uint64_t unit_x = 1;
    std::uint64_t unit_y = field_factor;
    if (chroma == 1) {
        unit_x = 2;
        unit_y = 2 * field_factor;
    } else if (chroma == 2) {
        unit_x = 2;
    }
    // Example: 119 and 67 with frame_mbs_only 1 and chroma 1 give 1920x1088; a bottom crop of 4
    // times unit_y 2 removes 8 rows, leaving 1080.
    const std::uint64_t width = (std::uint64_t(width_mbs) + 1) * 16;
    const std::uint64_t height = (std::uint64_t(height_units) + 1) * field_factor * 16;
    return crop_size(width, height, unit_x * (std::uint64_t(crop[0]) + crop[1]),
                     unit_y * (std::uint64_t(crop[2]) + crop[3]), out);
}

// Reads a parameter set's id from the payload after its NAL header. For H.264, type 7 skips the 24
// bits ahead of its id and type 8 starts with it. For H.265, type 32 holds a 4-bit id, type 34
// starts with its id, and type 33 must first skip its profile and level structure. Other types,
// empty data and reads past the end give false.
bool parameter_set_id(bool h265, unsigned nal_type, const std::uint8_t* data, std::size_t size,
                      std::uint32_t& id)
{
    if (size == 0) {
        return false;
    }
    bit_reader r(data, size);
    id = 0;
    if (!h265) {
        if (nal_type == 7) {
            r.skip(24);  // profile_idc, constraint flags, level_idc
        } else if (nal_type != 8) {
            return false;
        }
        return r.ue(id) && !r.overrun();
    }
    switch (nal_type) {
    case 32: id = r.bits(4); return !r.overrun();
    case 34: return r.ue(id) && !r.overrun();
    case 33: break;
    default: return false;
    }
    r.skip(4);  // sps_video_parameter_set_id
    const std::uint32_t sub_layers = r.bits(3);
    if (sub_layers > 6) {
        return false;
    }
    r.skip(1 + 88 + 8);  // temporal id nesting, general profile, general_level_idc
    // All sub-layer flags come before the padding and the sub-layer fields, so one skip after
    // reading them covers the rest. That is 2 padding bits per absent sub-layer up to 8, plus 88
    // bits per profile flag and 8 per level flag. With one sub-layer and both flags set: 14 + 88 +
    // 8 = 110 bits.
    unsigned skip = sub_layers > 0 ? 2 * (8 - sub_layers) : 0;
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        skip += r.flag() ? 88 : 0;
        skip += r.flag() ? 8 : 0;
    }
    r.skip(skip);
    return r.ue(id) && !r.overrun();
}

// Refuses payloads under 20 bytes. It then walks the same profile and level structure as
// parameter_set_id to reach the chroma format and the size in luma samples. Luma and chroma bit
// depths that differ are refused.
bool h265_sps_size(const std::uint8_t* data, std::size_t size, picture_size& out)
{
    if (size < 20) {
        return false;
    }
    bit_reader r(data, size);
    r.skip(4);  // sps_video_parameter_set_id
    const std::uint32_t sub_layers = r.bits(3);
    if (sub_layers > 6) {
        return false;
    }
    r.skip(1);       // sps_temporal_id_nesting_flag
    r.skip(88 + 8);  // general profile, general_level_idc
    // Eight entries suffice because sub_layers is at most 6.
    bool profile_present[8] = {};
    bool level_present[8] = {};
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        profile_present[i] = r.flag();
        level_present[i] = r.flag();
    }
    if (sub_layers > 0) {
        r.skip(2 * (8 - sub_layers));
    }
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        if (profile_present[i]) {
            r.skip(88);
        }
        if (level_present[i]) {
            r.skip(8);
        }
    }
    std::uint32_t v = 0;
    std::uint32_t chroma = 0;
    // v is the SPS id, at most 15.
    if (!r.ue(v) || v > 15 || !r.ue(chroma) || chroma > 3) {
        return false;
    }
    // The flag exists only for chroma format 3; the && keeps it from being read otherwise.
    const bool separate_planes = chroma == 3 && r.flag();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!r.ue(width) || !r.ue(height)) {
        return false;
    }
    std::uint32_t window[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (r.flag()) {
        for (std::uint32_t& w : window) {
            if (!r.ue(w)) {
                return false;
            }
        }
    }
    std::uint32_t depth_luma = 0;
    std::uint32_t depth_chroma = 0;
    if (!r.ue(depth_luma) || !r.ue(depth_chroma) || depth_luma != depth_chroma) {
        return false;
    }
    // Window offsets are in chroma units: format 1 doubles both sides, format 2 only the width,
    // and separate planes use 1. Example: 1920x1088 with a bottom offset of 4 in format 1 loses 8
    // rows, giving 1080.
    const std::uint64_t sub_width = (chroma == 1 || chroma == 2) && !separate_planes ? 2 : 1;
    const std::uint64_t sub_height = chroma == 1 && !separate_planes ? 2 : 1;
    return crop_size(width, height, sub_width * (std::uint64_t(window[0]) + window[1]),
                     sub_height * (std::uint64_t(window[2]) + window[3]), out);
}

// ---------------------------------------------------------------------------------------------
// JPEG over RTP

namespace {

// RFC 2435 Appendix A, zigzag order.
const std::uint8_t kLumaTable[64] = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                                     19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                                     58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                                     68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                                     103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
const std::uint8_t kChromaTable[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// ITU-T T.81 Annex K.3: code counts per length, then the values.
const std::uint8_t kLumaDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kLumaDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kChromaDcBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t kChromaDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kLumaAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::uint8_t kLumaAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const std::uint8_t kChromaAcBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const std::uint8_t kChromaAcValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Writes one Huffman table segment and returns the byte after it. The length counts its own two
// bytes, the class byte, the 16 counts and the values, but not the marker. A 12-value table gives
// a length of 31 and a segment of 33 bytes.
std::uint8_t* put_huffman(std::uint8_t* p, std::uint8_t class_id, const std::uint8_t* bits,
                          const std::uint8_t* values, int value_count)
{
    const int length = 3 + 16 + value_count;
    *p++ = 0xFF;
    *p++ = 0xC4;
    *p++ = static_cast<std::uint8_t>(length >> 8);
    *p++ = static_cast<std::uint8_t>(length);
    *p++ = class_id;
    std::memcpy(p, bits, 16);
    p += 16;
    std::memcpy(p, values, static_cast<std::size_t>(value_count));
    return p + value_count;
}

// The two tables of a quality factor of 1 to 99.
void scaled_tables(int q, std::uint8_t* tables)
{
    // Two linear scales meet at q 50, where the factor is 100 and the tables come out unchanged.
    // At q 90 the factor is 20, so an entry of 16 becomes (320 + 50) / 100 = 3; at q 10 the factor
    // is 500 and 16 becomes 80. The caller passes only 1 to 99, so the division never sees 0.
    const int factor = q < 50 ? 5000 / q : 200 - 2 * q;
    for (int i = 0; i < 64; ++i) {
        int luma = (kLumaTable[i] * factor + 50) / 100;
        int chroma = (kChromaTable[i] * factor + 50) / 100;
        tables[i] = static_cast<std::uint8_t>(luma < 1 ? 1 : luma > 255 ? 255 : luma);
        tables[64 + i] = static_cast<std::uint8_t>(chroma < 1 ? 1 : chroma > 255 ? 255 : chroma);
    }
}

}  // namespace

// Writes a complete JPEG header and returns its length. It holds the start marker, up to two
// quantization tables, a restart segment when the interval is not 0, the frame header, the four
// fixed Huffman tables and the scan header. The longest form, two tables plus a restart interval,
// is 611 bytes; one table without one is 536.
std::size_t make_jpeg_header(std::uint8_t* buffer, int type, int width8, int height8,
                             const std::uint8_t* tables, int table_count,
                             std::uint16_t restart_interval)
{
    // Tables beyond two are ignored; with 0 tables no quantization segment is written.
    if (table_count > 2) {
        table_count = 2;
    }
    std::uint8_t* p = buffer;
    *p++ = 0xFF;
    *p++ = 0xD8;
    for (int i = 0; i < table_count; ++i) {
        *p++ = 0xFF;
        *p++ = 0xDB;
        *p++ = 0x00;
        *p++ = 0x43;
        *p++ = static_cast<std::uint8_t>(i);
        std::memcpy(p, tables + 64 * i, 64);
        p += 64;
    }
    if (restart_interval != 0) {
        const std::uint8_t dri[6] = {0xFF,
                                     0xDD,
                                     0x00,
                                     0x04,
                                     static_cast<std::uint8_t>(restart_interval >> 8),
                                     static_cast<std::uint8_t>(restart_interval)};
        std::memcpy(p, dri, sizeof dri);
        p += sizeof dri;
    }
    // Only the low 8 bits count, each unit being 8 pixels, so each side reaches at most 2040.
    const unsigned height = static_cast<unsigned>(height8 & 0xFF) * 8;
    const unsigned width = static_cast<unsigned>(width8 & 0xFF) * 8;
    // With a single table the chroma components share table 0.
    const std::uint8_t chroma_table = table_count == 2 ? 1 : 0;
    // Types 64 to 127 are types 0 to 63 with restart markers (RFC 2435, 3.1.7).
    const std::uint8_t luma_sampling = (type & 0x3F) == 0 ? 0x21 : 0x22;
    const std::uint8_t sof[19] = {0xFF,
                                  0xC0,
                                  0x00,
                                  0x11,
                                  0x08,
                                  static_cast<std::uint8_t>(height >> 8),
                                  static_cast<std::uint8_t>(height),
                                  static_cast<std::uint8_t>(width >> 8),
                                  static_cast<std::uint8_t>(width),
                                  0x03,
                                  0x01,
                                  luma_sampling,
                                  0x00,
                                  0x02,
                                  0x11,
                                  chroma_table,
                                  0x03,
                                  0x11,
                                  chroma_table};
    std::memcpy(p, sof, sizeof sof);
    p += sizeof sof;
    // The Huffman tables are always the fixed ones, whatever the packet carries.
    p = put_huffman(p, 0x00, kLumaDcBits, kLumaDcValues, sizeof kLumaDcValues);
    p = put_huffman(p, 0x10, kLumaAcBits, kLumaAcValues, sizeof kLumaAcValues);
    p = put_huffman(p, 0x01, kChromaDcBits, kChromaDcValues, sizeof kChromaDcValues);
    p = put_huffman(p, 0x11, kChromaAcBits, kChromaAcValues, sizeof kChromaAcValues);
    const std::uint8_t sos[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                  0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    std::memcpy(p, sos, sizeof sos);
    p += sizeof sos;
    return static_cast<std::size_t>(p - buffer);
}

// Parses the 8-byte RTP JPEG header at pos and, for a frame's first fragment, builds the JPEG
// header that goes before the scan data; scan_pos then marks where the scan data start. Fails on a
// short payload, on a type of 128 or more, and on a q with no tables (0, or 100 to 127).
bool parse_jpeg_header(const std::uint8_t* payload, std::size_t size, std::size_t pos,
                       jpeg_packet_header& out)
{
    out = jpeg_packet_header();
    // Compared without adding to pos, so a pos past size cannot wrap the remaining length.
    if (payload == nullptr || pos > size || size - pos < 8) {
        return false;
    }
    const std::uint8_t* p = payload + pos;
    out.type_specific = p[0];
    out.fragment_offset = (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    out.type = p[4];
    out.q = p[5];
    // Width and height travel in units of 8; 240 and 135 give 1920x1080.
    out.width = static_cast<std::uint16_t>(p[6] * 8);
    out.height = static_cast<std::uint16_t>(p[7] * 8);
    pos += 8;
    if (out.type >= 128) {
        return false;
    }
    // Types 64 and up carry a 4-byte restart header whose first two bytes are the interval; the
    // other two are skipped.
    if (out.type >= 64) {
        if (size - pos < 4) {
            return false;
        }
        out.restart_interval = static_cast<std::uint16_t>((payload[pos] << 8) | payload[pos + 1]);
        pos += 4;
    }
    out.new_frame = out.fragment_offset == 0;
    // Only the fragment at offset 0 carries the tables, so later fragments end here with no header
    // built.
    if (!out.new_frame) {
        out.scan_pos = pos;
        return true;
    }
    std::uint8_t computed[128];
    const std::uint8_t* tables = computed;
    int table_count = 2;
    if (out.q >= 1 && out.q <= 99) {
        scaled_tables(out.q, computed);
    } else if (out.q >= 128) {
        if (size - pos < 4 || payload[pos] != 0) {
            return false;
        }
        const std::size_t length = (std::size_t(payload[pos + 2]) << 8) | payload[pos + 3];
        pos += 4;
        if (length > 128 || length > size - pos) {
            return false;
        }
        // Points into the payload; make_jpeg_header copies the bytes, so the built header does not
        // depend on the payload afterwards.
        tables = payload + pos;
        table_count = static_cast<int>(length / 64);
        pos += length;
    } else {
        return false;
    }
    // Allocated as an array with the matching deleter; kJpegHeaderCapacity must cover the longest
    // header that make_jpeg_header writes.
    out.header.data = std::shared_ptr<std::uint8_t>(new std::uint8_t[kJpegHeaderCapacity],
                                                    std::default_delete<std::uint8_t[]>());
    // The raw size bytes are passed, because make_jpeg_header multiplies them by 8 itself.
    out.header.length = make_jpeg_header(out.header.data.get(), out.type, p[6], p[7], tables,
                                         table_count, out.restart_interval);
    // For a first fragment, the scan data start after any in-band tables.
    out.scan_pos = pos;
    return true;
}

}  // namespace client
}  // namespace rtsp
