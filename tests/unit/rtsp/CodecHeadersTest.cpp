// Picture sizes of H.264 and H.265 sequence parameter sets (ffmpeg-made ones checked against
// ffprobe, and written ones for the cases encoders do not make) and the RTP JPEG headers.

#include "onvif/rtsp/codec_headers.h"
#include "tests/support/HexBytes.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kq_test::FromHex;
using rtsp::client::picture_size;

// Writes an RBSP bit by bit and escapes it as a NAL unit payload.
class BitWriter
{
public:
    // Appends the `n` low bits of `v`, most significant first; for example, u(3, 5) appends 1, 0,
    // 1. An `n` of 0 appends nothing.
    BitWriter& u(int n, std::uint64_t v)
    {
        for (int i = n - 1; i >= 0; --i) {
            bits.push_back(((v >> i) & 1) != 0);
        }
        return *this;
    }
    // Exp-Golomb code: with x = v + 1, n is the bit length of x minus one, followed by n zeros and
    // x in n + 1 bits. For example, v = 3 gives x = 4 and n = 2, so 0 0 1 0 0.
    BitWriter& ue(std::uint64_t v)
    {
        const std::uint64_t x = v + 1;
        int n = 0;
        while ((x >> n) > 1) {
            ++n;
        }
        u(n, 0);
        return u(n + 1, x);
    }
    // Signed mapping: a positive v becomes 2v - 1 and any other v becomes -2v, so 5 is coded as 9,
    // -5 as 10 and 0 as 0.
    BitWriter& se(std::int64_t v) { return ue(v > 0 ? 2 * v - 1 : -2 * v); }
    // Stop bit, alignment, emulation prevention.
    std::vector<std::uint8_t> Escaped()
    {
        // Works on a copy, so `bits` stays as written and Escaped can be called again.
        std::vector<bool> all = bits;
        all.push_back(true);
        while (all.size() % 8 != 0) {
            all.push_back(false);
        }
        std::vector<std::uint8_t> out;
        int zeros = 0;
        for (std::size_t i = 0; i < all.size(); i += 8) {
            std::uint8_t byte = 0;
            for (int j = 0; j < 8; ++j) {
                byte = static_cast<std::uint8_t>((byte << 1) | (all[i + j] ? 1 : 0));
            }
            // After two zero bytes, a byte of 0 to 3 gets a 3 inserted before it and the zero
            // count restarts, so 00 00 01 comes out as 00 00 03 01.
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

    std::vector<bool> bits;
};

// With 4:2:0 defaults, 120 macroblocks of 16 give a width of 1920. 68 map units give 1088 rows,
// and the bottom crop of 4 units of 2 rows leaves 1080.
struct H264Fields
{
    int profile = 66;
    int chroma = 1;
    bool scaling = false;
    int poc_type = 2;
    std::uint64_t width_mbs_minus1 = 119;
    std::uint64_t height_units_minus1 = 67;
    int frame_mbs_only = 1;
    std::uint64_t crop[4] = {0, 0, 0, 4};
    bool cropping = true;
};

// Writes the SPS fields in order, with fixed values for those no case varies. Only the listed
// profiles carry the chroma, bit-depth and scaling block, which the parser has to walk past.
std::vector<std::uint8_t> H264Sps(const H264Fields& f)
{
    BitWriter w;
    w.u(8, f.profile).u(8, 0).u(8, 40).ue(0);
    if (f.profile == 100 || f.profile == 244 || f.profile == 110 || f.profile == 122 ||
        f.profile == 44 || f.profile == 118 || f.profile == 128 || f.profile == 144) {
        w.ue(f.chroma);
        if (f.chroma == 3) {
            w.u(1, 0);
        }
        w.ue(0).ue(0).u(1, 0).u(1, f.scaling ? 1 : 0);
        if (f.scaling) {
            // Eight scaling lists, or twelve for chroma format 3. The first six have 16 entries
            // and the rest have 64, and every list is present with deltas alternating between +5
            // and -5, so each entry has to be parsed.
            const int lists = f.chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                w.u(1, 1);
                const int n = i < 6 ? 16 : 64;
                for (int j = 0; j < n; ++j) {
                    w.se(j % 2 == 0 ? 5 : -5);
                }
            }
        }
    }
    // POC type 0 adds one field. Type 1 adds a flag, two offsets and a cycle of two offsets. Type
    // 2 adds nothing.
    w.ue(0).ue(f.poc_type);
    if (f.poc_type == 0) {
        w.ue(2);
    } else if (f.poc_type == 1) {
        w.u(1, 0).se(-1).se(2).ue(2).se(3).se(-4);
    }
    // One reference frame, no gaps, the size fields, then frame_mbs_only. When frame_mbs_only is
    // 0, one more flag follows it.
    w.ue(1).u(1, 0).ue(f.width_mbs_minus1).ue(f.height_units_minus1).u(1, f.frame_mbs_only);
    if (f.frame_mbs_only == 0) {
        w.u(1, 0);
    }
    // A direct-8x8 flag, then the cropping flag. When cropping is set, four offsets follow in the
    // order left, right, top, bottom.
    w.u(1, 1).u(1, f.cropping ? 1 : 0);
    if (f.cropping) {
        for (std::uint64_t c : f.crop) {
            w.ue(c);
        }
    }
    w.u(1, 0);  // no VUI
    return w.Escaped();
}

// The window offsets count 2 samples in 4:2:0 (the bottom 4 takes 1088 to 1080) and 1 sample in
// 4:4:4 (hence the bottom 8 in that case).
struct H265Fields
{
    int sub_layers = 0;
    std::uint64_t width = 1920;
    std::uint64_t height = 1088;
    std::uint64_t window[4] = {0, 0, 0, 4};
    int chroma = 1;
    int depth_luma = 0;
    int depth_chroma = 0;
};

// Writes the SPS only up to the bit depths and one more field. A sub-layer count above zero adds
// two present-flags per sub-layer, the reserved padding and each sub-layer's profile and level,
// which the parser has to skip.
std::vector<std::uint8_t> H265Sps(const H265Fields& f)
{
    BitWriter w;
    w.u(4, 0).u(3, f.sub_layers).u(1, 1);
    w.u(8, 0x01).u(32, 0x60000000).u(32, 0).u(16, 0).u(8, 120);  // profile part, level
    for (int i = 0; i < f.sub_layers; ++i) {
        w.u(1, 1).u(1, 1);
    }
    if (f.sub_layers > 0) {
        // The padding is two bits for each slot from `sub_layers` up to 7: with 2 sub-layers that
        // is 12 zero bits.
        w.u(2 * (8 - f.sub_layers), 0);
    }
    for (int i = 0; i < f.sub_layers; ++i) {
        w.u(32, 0x01600000).u(32, 0).u(24, 0).u(8, 90);
    }
    w.ue(0).ue(f.chroma);
    if (f.chroma == 3) {
        w.u(1, 0);
    }
    w.ue(f.width).ue(f.height).u(1, 1);
    for (std::uint64_t c : f.window) {
        w.ue(c);
    }
    w.ue(f.depth_luma).ue(f.depth_chroma).ue(4);
    return w.Escaped();
}

TEST(CodecHeaders, SpsOfFfmpegEncodesMatchFfprobe)
{
    // Each fixture row gives a name, a codec, the SPS in hex and the width and height that ffprobe
    // reported.
    std::istringstream table(kq_rtsp_test::Fixture("rtp/sps.txt"));
    std::string line;
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, codec, hex;
        int width = 0, height = 0;
        // A malformed row leaves width and height at 0, so it fails instead of being skipped.
        fields >> name >> codec >> hex >> width >> height;
        const std::vector<std::uint8_t> sps = FromHex(hex);
        picture_size size;
        const bool ok = codec == "h264" ? rtsp::client::h264_sps_size(sps.data(), sps.size(), size)
                                        : rtsp::client::h265_sps_size(sps.data(), sps.size(), size);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(size.width, width) << name;
        EXPECT_EQ(size.height, height) << name;
        ++count;
    }
    // The minimum row count makes a missing or cut-down fixture fail instead of passing on no
    // rows.
    EXPECT_GE(count, 14);
}

TEST(CodecHeaders, WrittenSpsCases)
{
    struct Case
    {
        const char* name;
        bool h265;
        std::function<void(H264Fields&, H265Fields&)> change;
        bool ok;
        int width, height;
    };
    // Every case starts from the defaults, and its lambda changes only what it tests.
    const Case cases[] = {
        {"h264 1920x1080 cropped", false, [](H264Fields&, H265Fields&) {}, true, 1920, 1080},
        {"h264 interlaced doubles map units", false,
         [](H264Fields& f, H265Fields&) {
             // With frame_mbs_only at 0, map units count double: (33 + 1) × 2 × 16 = 1088. The
             // crop unit becomes 4 rows, so a crop of 2 removes 8 and leaves 1080.
             f.frame_mbs_only = 0;
             f.height_units_minus1 = 33;
             f.crop[3] = 2;
         },
         true, 1920, 1080},
        {"h264 poc type 0", false, [](H264Fields& f, H265Fields&) { f.poc_type = 0; }, true, 1920,
         1080},
        {"h264 poc type 1 with a cycle", false, [](H264Fields& f, H265Fields&) { f.poc_type = 1; },
         true, 1920, 1080},
        {"h264 high with scaling lists", false,
         [](H264Fields& f, H265Fields&) {
             f.profile = 100;
             f.scaling = true;
         },
         true, 1920, 1080},
        {"h264 4:4:4 with twelve scaling lists", false,
         [](H264Fields& f, H265Fields&) {
             // With chroma format 3 the crop unit is one sample, so the bottom crop needs 8 to
             // reach 1080.
             f.profile = 244;
             f.chroma = 3;
             f.scaling = true;
             f.crop[3] = 8;
         },
         true, 1920, 1080},
        {"h264 4:2:2 crop units", false,
         [](H264Fields& f, H265Fields&) {
             // In 4:2:2 the crop unit is 2 columns by 1 row: a right crop of 1 gives 1918, and a
             // bottom crop of 8 gives 1080.
             f.profile = 122;
             f.chroma = 2;
             f.crop[1] = 1;
             f.crop[3] = 8;
         },
         true, 1918, 1080},
        {"h264 one macroblock wide", false,
         [](H264Fields& f, H265Fields&) {
             f.width_mbs_minus1 = 0;
             f.cropping = false;
         },
         false, 0, 0},
        {"h264 one map unit high", false,
         [](H264Fields& f, H265Fields&) {
             f.height_units_minus1 = 0;
             f.cropping = false;
         },
         false, 0, 0},
        {"h264 crop past the picture", false,
         [](H264Fields& f, H265Fields&) {
             // Left and right crops of 500 units, 2 columns each, remove 2000 columns, more than
             // the 1920 there are.
             f.crop[0] = 500;
             f.crop[1] = 500;
         },
         false, 0, 0},
        {"h264 width past 16 bits", false,
         [](H264Fields& f, H265Fields&) {
             // 5001 macroblocks × 16 = 80016 columns, more than 16 bits can hold.
             f.width_mbs_minus1 = 5000;
             f.cropping = false;
         },
         false, 0, 0},
        {"h265 1920x1088 bottom offset 4", true, [](H264Fields&, H265Fields&) {}, true, 1920, 1080},
        {"h265 two sub-layers", true, [](H264Fields&, H265Fields& f) { f.sub_layers = 2; }, true,
         1920, 1080},
        {"h265 luma 10 bit chroma 8 bit", true,
         [](H264Fields&, H265Fields& f) { f.depth_luma = 2; }, false, 0, 0},
        {"h265 4:4:4 window in samples", true,
         [](H264Fields&, H265Fields& f) {
             // The 4:4:4 window counts single samples, so a bottom offset of 8 takes 1088 to 1080.
             f.chroma = 3;
             f.window[3] = 8;
         },
         true, 1920, 1080},
        {"h265 seven sub-layers is too many", true,
         [](H264Fields&, H265Fields& f) { f.sub_layers = 7; }, false, 0, 0},
    };
    for (const Case& c : cases) {
        H264Fields f264;
        H265Fields f265;
        c.change(f264, f265);
        // Only one of the two field sets is used, chosen by `h265`.
        const std::vector<std::uint8_t> sps = c.h265 ? H265Sps(f265) : H264Sps(f264);
        picture_size size;
        const bool ok = c.h265 ? rtsp::client::h265_sps_size(sps.data(), sps.size(), size)
                               : rtsp::client::h264_sps_size(sps.data(), sps.size(), size);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Sizes are checked only where the case expects success.
        if (c.ok) {
            EXPECT_EQ(size.width, c.width) << c.name;
            EXPECT_EQ(size.height, c.height) << c.name;
        }
    }
}

TEST(CodecHeaders, SpsBoundsAndBadCodes)
{
    picture_size size;
    // Null data of length 0 is rejected by both parsers.
    EXPECT_FALSE(rtsp::client::h264_sps_size(nullptr, 0, size));
    EXPECT_FALSE(rtsp::client::h265_sps_size(nullptr, 0, size));
    // H.265 needs 20 bytes even when the fields would fit in fewer.
    const std::vector<std::uint8_t> h265 = H265Sps(H265Fields());
    ASSERT_GE(h265.size(), 20u);
    // The full SPS passes, while the same bytes cut to 19 fail, although the fields that are read
    // fit in fewer.
    EXPECT_TRUE(rtsp::client::h265_sps_size(h265.data(), 20 + (h265.size() - 20), size));
    EXPECT_FALSE(rtsp::client::h265_sps_size(h265.data(), 19, size));

    // max_num_ref_frames as an Exp-Golomb code of 31 leading zeros is read; of 32 it fails
    // the SPS.
    for (int zeros : {31, 32}) {
        BitWriter w;
        // A baseline SPS written by hand: id 0, frame-number field 0, POC type 2. Then
        // max_num_ref_frames is written raw as `zeros` zeros, a 1 and `zeros` more bits.
        w.u(8, 66).u(8, 0).u(8, 40).ue(0).ue(0).ue(2);
        w.u(zeros, 0).u(1, 1).u(zeros, 0);
        // The rest matches the default H264Fields: 1920x1088 with a bottom crop of 4 and no VUI.
        w.u(1, 0).ue(119).ue(67).u(1, 1).u(1, 1).u(1, 1).ue(0).ue(0).ue(0).ue(4).u(1, 0);
        const std::vector<std::uint8_t> sps = w.Escaped();
        EXPECT_EQ(rtsp::client::h264_sps_size(sps.data(), sps.size(), size), zeros == 31) << zeros;
        if (zeros == 31) {
            EXPECT_EQ(size.width, 1920);
            EXPECT_EQ(size.height, 1080);
        }
    }
    // Cut short anywhere, the SPS is read up to its end and no further (the missing fields
    // read as 0).
    const std::vector<std::uint8_t> sps = H264Sps(H264Fields());
    // Every prefix is parsed, down to a null pointer with length 0. Only the full length must
    // succeed; the shorter ones check that the call returns, with the result not asserted.
    for (std::size_t n = 0; n <= sps.size(); ++n) {
        std::vector<std::uint8_t> part(sps.begin(), sps.begin() + static_cast<long>(n));
        const bool ok = rtsp::client::h264_sps_size(part.empty() ? nullptr : part.data(), n, size);
        if (n == sps.size()) {
            EXPECT_TRUE(ok);
        }
    }
}

std::vector<std::uint8_t> JpegPacket(std::uint32_t offset, int type, int q, int w8, int h8,
                                     const std::vector<std::uint8_t>& extra)
{
    // Eight header bytes: a type-specific byte of 0, a 24-bit fragment offset, type, Q, then width
    // and height in units of 8 (so 20 and 15 give 160x120). `extra` follows, then the single scan
    // byte 0xAB.
    std::vector<std::uint8_t> p = {0,
                                   static_cast<std::uint8_t>(offset >> 16),
                                   static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset),
                                   static_cast<std::uint8_t>(type),
                                   static_cast<std::uint8_t>(q),
                                   static_cast<std::uint8_t>(w8),
                                   static_cast<std::uint8_t>(h8)};
    for (std::uint8_t b : extra) {
        p.push_back(b);
    }
    p.push_back(0xAB);  // scan data
    return p;
}

// The DQT tables and the component sampling byte of a built header.
struct BuiltHeader
{
    std::vector<std::vector<std::uint8_t>> tables;
    int luma_sampling = -1;
    int chroma_table = -1;
    int restart = -1;
    int width = 0, height = 0;
};

// Walks the segments after the SOI marker. Each segment is FF, a marker and a two-byte length that
// counts itself. DQT entries start after its table-id byte. In SOF0, offset 11 is the first
// component's sampling byte and offset 15 is the second component's table id. SOS must end exactly
// at `length`.
BuiltHeader ReadBuilt(const std::uint8_t* h, std::size_t length)
{
    BuiltHeader out;
    std::size_t i = 2;
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xD8);
    while (i + 4 <= length) {
        const int marker = h[i + 1];
        const std::size_t seg = (std::size_t(h[i + 2]) << 8) | h[i + 3];
        if (marker == 0xDB) {
            out.tables.emplace_back(h + i + 5, h + i + 5 + 64);
        } else if (marker == 0xDD) {
            out.restart = (h[i + 4] << 8) | h[i + 5];
        } else if (marker == 0xC0) {
            out.height = (h[i + 5] << 8) | h[i + 6];
            out.width = (h[i + 7] << 8) | h[i + 8];
            out.luma_sampling = h[i + 11];
            out.chroma_table = h[i + 15];
        } else if (marker == 0xDA) {
            EXPECT_EQ(i + 2 + seg, length);
            break;
        }
        i += 2 + seg;
    }
    return out;
}

const std::uint8_t kAppendixLuma[64] = {
    16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
    26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
    56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

TEST(CodecHeaders, JpegHeaderTable)
{
    // A quantization-table header with length 128 in its fourth byte, followed by 128 table bytes
    // 1 to 128, so the first luma entry is 1.
    std::vector<std::uint8_t> inband(4 + 128);
    inband[3] = 128;
    for (int i = 0; i < 128; ++i) {
        inband[4 + i] = static_cast<std::uint8_t>(i + 1);
    }
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> packet;
        bool ok;
        bool built;
        std::size_t length;
        int luma_sampling;
        int restart;
        int luma0;  // first luma table entry
    };
    // The header length is 467 without tables. Two DQT segments of 69 bytes each add 138, and a
    // DRI segment adds 6.
    const Case cases[] = {
        {"Q 50 appendix tables", JpegPacket(0, 1, 50, 20, 15, {}), true, true, 467 + 138, 0x22, -1,
         16},
        {"Q 10 five times", JpegPacket(0, 1, 10, 20, 15, {}), true, true, 467 + 138, 0x22, -1, 80},
        {"Q 99 clamps to 1", JpegPacket(0, 1, 99, 20, 15, {}), true, true, 467 + 138, 0x22, -1, 1},
        {"Q 1 clamps to 255", JpegPacket(0, 1, 1, 20, 15, {}), true, true, 467 + 138, 0x22, -1,
         255},
        {"Q 0 fails", JpegPacket(0, 1, 0, 20, 15, {}), false, false, 0, 0, 0, 0},
        {"Q 100 fails", JpegPacket(0, 1, 100, 20, 15, {}), false, false, 0, 0, 0, 0},
        {"Q 127 fails", JpegPacket(0, 1, 127, 20, 15, {}), false, false, 0, 0, 0, 0},
        {"type 0 is 4:2:2", JpegPacket(0, 0, 50, 20, 15, {}), true, true, 467 + 138, 0x21, -1, 16},
        {"type 65 restart header", JpegPacket(0, 65, 50, 20, 15, {0, 8, 0xFF, 0xFF}), true, true,
         467 + 138 + 6, 0x22, 8, 16},
        {"type 64 is type 0 with restarts", JpegPacket(0, 64, 50, 20, 15, {0, 4, 0xFF, 0xFF}), true,
         true, 467 + 138 + 6, 0x21, 4, 16},
        {"type 128 fails", JpegPacket(0, 128, 50, 20, 15, {}), false, false, 0, 0, 0, 0},
        {"later fragment builds nothing", JpegPacket(1400, 1, 0, 20, 15, {}), true, false, 0, 0, 0,
         0},
        {"Q 255 in-band tables", JpegPacket(0, 1, 255, 20, 15, inband), true, true, 467 + 138, 0x22,
         -1, 1},
        {"Q 255 length 0: no DQT", JpegPacket(0, 1, 255, 20, 15, {0, 0, 0, 0}), true, true, 467,
         0x22, -1, -1},
        {"Q 255 length over 128", JpegPacket(0, 1, 255, 20, 15, {0, 0, 0, 192}), false, false, 0, 0,
         0, 0},
        {"Q 255 tables past the packet", JpegPacket(0, 1, 255, 20, 15, {0, 0, 0, 64}), false, false,
         0, 0, 0, 0},
        {"Q 255 nonzero first byte", JpegPacket(0, 1, 255, 20, 15, {1, 0, 0, 0}), false, false, 0,
         0, 0, 0},
        {"short main header", std::vector<std::uint8_t>{0, 0, 0, 0, 1, 50, 20}, false, false, 0, 0,
         0, 0},
    };
    // Q 0 and Q 100 to 127 fail, as do type 128, a bad Q-255 table header and a main header
    // shorter than 8 bytes. A fragment at a nonzero offset is accepted and builds no header, even
    // with Q 0.
    for (const Case& c : cases) {
        rtsp::client::jpeg_packet_header jpeg;
        const bool ok = rtsp::client::parse_jpeg_header(c.packet.data(), c.packet.size(), 0, jpeg);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            continue;
        }
        EXPECT_EQ(jpeg.new_frame, c.built) << c.name;
        EXPECT_EQ(jpeg.width, 160) << c.name;
        EXPECT_EQ(jpeg.height, 120) << c.name;
        // scan_pos has to land on the 0xAB byte, past the main header and any restart or table
        // header.
        EXPECT_LT(jpeg.scan_pos, c.packet.size()) << c.name;
        EXPECT_EQ(c.packet[jpeg.scan_pos], 0xAB) << c.name;
        if (!c.built) {
            EXPECT_FALSE(jpeg.header.data) << c.name;
            continue;
        }
        ASSERT_TRUE(jpeg.header.data) << c.name;
        EXPECT_EQ(jpeg.header.length, c.length) << c.name;
        const BuiltHeader built = ReadBuilt(jpeg.header.data.get(), jpeg.header.length);
        EXPECT_EQ(built.luma_sampling, c.luma_sampling) << c.name;
        EXPECT_EQ(built.restart, c.restart) << c.name;
        EXPECT_EQ(built.width, 160) << c.name;
        EXPECT_EQ(built.height, 120) << c.name;
        // A Q-255 table header of length 0 yields no DQT, and the chroma component then points at
        // table 0.
        if (c.luma0 < 0) {
            EXPECT_TRUE(built.tables.empty()) << c.name;
            EXPECT_EQ(built.chroma_table, 0) << c.name;
        } else {
            ASSERT_EQ(built.tables.size(), 2u) << c.name;
            EXPECT_EQ(built.tables[0][0], c.luma0) << c.name;
            EXPECT_EQ(built.chroma_table, 1) << c.name;
        }
        // At Q 50 the luma table comes out as kAppendixLuma unchanged.
        if (std::string(c.name) == "Q 50 appendix tables") {
            EXPECT_EQ(0, std::memcmp(built.tables[0].data(), kAppendixLuma, 64));
            EXPECT_EQ(built.tables[1][63], 99);
        }
        if (std::string(c.name) == "Q 10 five times") {
            for (int i = 0; i < 64; ++i) {
                // At Q 10 each entry is scaled by 500% with rounding and capped at 255: 16 gives
                // 80, and 109 gives 545, which becomes 255.
                const int expected = (kAppendixLuma[i] * 500 + 50) / 100;
                EXPECT_EQ(built.tables[0][i], expected > 255 ? 255 : expected) << i;
            }
        }
    }
}

}  // namespace
