// The depacketiser on GStreamer's payloading of ffmpeg-made streams (fixtures/rtp, made by
// tests/sim/rtp_fixtures.py) and on hand-made packets: frames against the source, the same frames
// for any split of the bytes into reads, and one code for each kind of bad input.

#include "onvif/rtsp/stream_handler.h"
#include "tests/support/HexBytes.h"
#include "tests/unit/rtsp/DepacketiserSupport.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kq_rtsp_test::Feed;
using kq_rtsp_test::FeedWhole;
using kq_rtsp_test::Frame;
using kq_rtsp_test::Replay;
using rtsp::client::media_info;

// One packet read from a capture's interleaved framing.
struct Packet
{
    // The channel byte of the frame, 0 to 255.
    int channel;
    std::string bytes;  // the RTP packet
};

// The test's own reading of the interleaved framing of a capture.
std::vector<Packet> Packets(const std::string& cap)
{
    std::vector<Packet> out;
    std::size_t pos = 0;
    // Each frame is '$', a channel byte and a big-endian 16-bit length, then the packet. For
    // example, '$', 0x00, 0x05, 0xDC give channel 0 and a 1500-byte packet. Reading stops at the
    // first byte that is not '$' or when fewer than 4 bytes remain.
    while (pos + 4 <= cap.size() && cap[pos] == '$') {
        const std::size_t length =
            (std::size_t(std::uint8_t(cap[pos + 2])) << 8) | std::uint8_t(cap[pos + 3]);
        out.push_back({std::uint8_t(cap[pos + 1]), cap.substr(pos + 4, length)});
        pos += 4 + length;
    }
    // A capture holding anything besides whole frames, or ending in a cut-off one, leaves pos away
    // from the end and fails here.
    EXPECT_EQ(pos, cap.size());
    return out;
}

// Writes the same four-byte framing that Packets reads. Only the low 16 bits of the size are
// written, so packets must stay under 65536 bytes.
std::string Interleave(int channel, const std::string& packet)
{
    std::string out = "$";
    out += static_cast<char>(channel);
    out += static_cast<char>(packet.size() >> 8);
    out += static_cast<char>(packet.size() & 0xFF);
    return out + packet;
}

// NAL units of an Annex B stream, without start codes or trailing zero bytes.
std::vector<std::string> NalUnits(const std::string& data)
{
    // Every 00 00 01 opens a unit. A four-byte start code is found at its last three bytes, and
    // its extra zero is trimmed from the previous unit. Example: 00 00 00 01 67 AA 00 00 01 68
    // gives starts 4 and 9, and the units 67 AA and 68.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
        }
    }
    std::vector<std::string> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        // The trimming is applied to every unit except the last, which runs to the end of the data
        // as it stands.
        while (k + 1 < starts.size() && end > starts[k] && data[end - 1] == 0) {
            --end;
        }
        units.push_back(data.substr(starts[k], end - starts[k]));
    }
    return units;
}

int NalType(const std::string& unit, bool h265)
{
    // For H.264 the type is the low five bits of the first byte. For H.265 it is the six bits
    // after the forbidden bit: a first byte of 0x02 gives type 1 for H.265, and 0x41 gives type 1
    // for H.264.
    return h265 ? (std::uint8_t(unit[0]) >> 1) & 0x3F : std::uint8_t(unit[0]) & 0x1F;
}
bool IsParameterSet(int type, bool h265)
{
    // For H.265 the sets are types 32 to 34 (VPS, SPS, PPS); for H.264 they are 7 and 8 (SPS,
    // PPS). These are the units that an 'I' frame must carry in front.
    return h265 ? type >= 32 && type <= 34 : type == 7 || type == 8;
}
bool IsAud(int type, bool h265)
{
    return h265 ? type == 35 : type == 9;
}
bool IsSlice(int type, bool h265)
{
    // Every H.265 VCL type, 0 to 31, counts as a slice. For H.264 only types 1 and 5 do.
    return h265 ? type <= 31 : type == 1 || type == 5;
}
char SliceKind(int type, bool h265)
{
    // Key pictures are H.265 types 16 to 23 and H.264 type 5. Every other picture is counted as
    // 'P', B pictures included.
    return (h265 ? type >= 16 && type <= 23 : type == 5) ? 'I' : 'P';
}
// The slice opens its picture: first_mb_in_slice 0 (H.264), first_slice_segment_in_pic_flag
// (H.265).
bool FirstOfPicture(const std::string& unit, bool h265)
{
    // The first payload bit after the header tells the picture's start. An Exp-Golomb
    // first_mb_in_slice of 0 is the single bit 1, and any other value begins with a 0. A unit with
    // no byte after the header is never taken as a first slice.
    const std::size_t header = h265 ? 2 : 1;
    return unit.size() > header && (std::uint8_t(unit[header]) & 0x80) != 0;
}

// Only the video codec is set. Every other field keeps media_info's defaults, so no parameter sets
// are known in advance.
media_info Media(const std::string& codec)
{
    media_info m;
    m.video_codec = codec;
    return m;
}

// An H.264 description that also announces audio with the given codec number, rate and bit depth,
// so that the handler accepts the audio channel.
media_info AudioMedia(unsigned codec, unsigned rate, unsigned bits)
{
    media_info m = Media("H264");
    m.has_audio = 1;
    m.audio_codec = codec;
    m.audio_rate = rate;
    m.audio_bits = bits;
    return m;
}

struct Capture
{
    const char* name;
    const char* codec;                  // video codec of the description
    const char* source;                 // file of the source stream, "" for audio
    bool short_one;                     // also split into two reads at every byte
    // Defaults of 128×96 are used for every capture that does not give its own size.
    unsigned width = 128, height = 96;  // the picture size the SPS gives
};

// short_one is set on only a few entries because the every-byte cut feeds the whole capture once
// per cut, which costs time quadratic in the capture's size.
const Capture kVideo[] = {
    {"h264", "H264", "h264.es", true},
    {"h264-stap", "H264", "h264.es", true},
    {"h264-slices", "H264", "h264-slices.es", false},
    // High profile with B pictures, High 4:4:4, High 10, MBAFF and a cropped size: SPS forms
    // the size reading and the key-frame marking must get through.
    {"h264-high", "H264", "h264-high.es", false},
    {"h264-444", "H264", "h264-444.es", false},
    {"h264-10bit", "H264", "h264-10bit.es", false},
    {"h264-interlaced", "H264", "h264-interlaced.es", false},
    {"h264-1918x1078", "H264", "h264-1918x1078.es", false, 1918, 1078},
    {"h265", "H265", "h265.es", true},
    {"h265-ap", "H265", "h265.es", true},
    {"h265-cra", "H265", "h265-cra.es", false},
    {"h265-10bit", "H265", "h265-10bit.es", false},
    {"mjpeg-420", "JPEG", "mjpeg-420.mjpeg", true},
    {"mjpeg-422", "JPEG", "mjpeg-422.mjpeg", false},
};

struct AudioCapture
{
    const char* name;
    unsigned codec, rate, bits;
    bool short_one;
};

// The codec numbers and bit depths here are the ones the audio frame heads must carry back
// unchanged.
const AudioCapture kAudio[] = {
    {"pcmu", 2, 8000, 16, true},     {"pcma", 3, 8000, 16, false},
    {"g726-32", 6, 8000, 32, false}, {"g726-40", 7, 8000, 40, false},
    {"aac-8k", 1, 8000, 16, false},  {"aac-16k", 1, 16000, 16, false},
    {"aac-48k", 1, 48000, 16, true},
};

std::string Cap(const std::string& name)
{
    return kq_rtsp_test::Fixture("rtp/" + name + ".cap");
}

// `a` is the reference. `b` must report no fault, the same result and the same number of frames,
// each equal under Frame's ==. The frame comparisons are skipped once the counts differ.
void ExpectSameFrames(const Replay& a, const Replay& b, const std::string& what)
{
    EXPECT_EQ(b.fault, "") << what;
    EXPECT_EQ(b.result, a.result) << what;
    ASSERT_EQ(b.frames.size(), a.frames.size()) << what;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_TRUE(a.frames[i] == b.frames[i]) << what << " frame " << i;
    }
}

// Every way of cutting the bytes into reads gives the frames of one read.
void ExpectAllSplitsAlike(const std::string& cap, const media_info& media, bool short_one,
                          const std::string& name)
{
    // The one-read replay must itself succeed and have frames; otherwise two empty replays would
    // compare as equal and every split would pass.
    const Replay whole = FeedWhole(cap, media);
    ASSERT_EQ(whole.fault, "") << name;
    ASSERT_GE(whole.result, 0) << name;
    ASSERT_FALSE(whole.frames.empty()) << name;
    // Fixed read sizes from single bytes up to about a packet's length.
    for (std::size_t size : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(13),
                             std::size_t(401), std::size_t(1499)}) {
        ExpectSameFrames(whole, Feed(cap, media, [size] { return size; }),
                         name + " reads of " + std::to_string(size));
    }
    // Seeded with the capture's size, so a failing round repeats on the next run. Even rounds read
    // 1 to 16 bytes at a time, odd rounds up to 2000.
    std::mt19937 random(static_cast<unsigned>(cap.size()));
    for (int round = 0; round < 20; ++round) {
        std::uniform_int_distribution<std::size_t> pick(1, round % 2 == 0 ? 16 : 2000);
        ExpectSameFrames(whole, Feed(cap, media, [&] { return pick(random); }),
                         name + " random round " + std::to_string(round));
    }
    // Two reads: the first `cut` bytes, then a request for cap.size() bytes, which is at least
    // everything that remains.
    if (short_one) {
        for (std::size_t cut = 1; cut < cap.size(); ++cut) {
            bool first = true;
            const Replay two = Feed(cap, media, [&] {
                const std::size_t n = first ? cut : cap.size();
                first = false;
                return n;
            });
            ExpectSameFrames(whole, two, name + " cut at " + std::to_string(cut));
            // HasFailure also counts failures from earlier in the test, so once anything has
            // failed, the loop ends after one cut instead of reporting thousands.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(StreamHandler, CapturesGiveTheSameFramesForEverySplit)
{
    for (const Capture& c : kVideo) {
        ExpectAllSplitsAlike(Cap(c.name), Media(c.codec), c.short_one, c.name);
    }
    for (const AudioCapture& a : kAudio) {
        ExpectAllSplitsAlike(Cap(a.name), AudioMedia(a.codec, a.rate, a.bits), a.short_one, a.name);
    }
}

TEST(StreamHandler, VideoFramesCarryTheSourceNalUnits)
{
    for (const Capture& c : kVideo) {
        // JPEG frames hold no NAL units. Their payloads are checked by decoding in
        // RebuiltJpegDecodesToTheSourcePixels.
        if (std::string(c.codec) == "JPEG") {
            continue;
        }
        const bool h265 = std::string(c.codec) == "H265";
        const Replay replay = FeedWhole(Cap(c.name), Media(c.codec));
        ASSERT_EQ(replay.fault, "") << c.name;
        ASSERT_GE(replay.result, 0) << c.name;

        std::vector<std::string> expected_units;
        std::string expected_kinds;
        std::vector<std::string> sets;
        // The expected units are the source's units without parameter sets and AUDs, in order.
        // Each slice that opens a picture adds one kind letter. The sets are collected but not
        // compared: 'I' frames are checked for them by type instead.
        for (const std::string& unit :
             NalUnits(kq_rtsp_test::Fixture(std::string("rtp/") + c.source))) {
            const int type = NalType(unit, h265);
            if (IsParameterSet(type, h265)) {
                sets.push_back(unit);
                continue;
            }
            if (IsAud(type, h265)) {
                continue;
            }
            expected_units.push_back(unit);
            if (IsSlice(type, h265) && FirstOfPicture(unit, h265)) {
                expected_kinds += SliceKind(type, h265);
            }
        }
        std::vector<std::string> units;
        std::string kinds;
        for (const Frame& f : replay.frames) {
            // Each head must carry the codec number for the capture's codec, the magic "KQFm", a
            // depth of 1, and the size packed as width | height << 16. For 128×96 that is
            // 0x00600080.
            EXPECT_EQ(f.head.codec, h265 ? 8 : 2) << c.name;
            EXPECT_EQ(std::string(f.head.magic, 4), "KQFm") << c.name;
            EXPECT_EQ(f.head.depth, 1) << c.name;
            EXPECT_EQ(f.head.format, c.width | (c.height << 16)) << c.name;
            ASSERT_EQ(f.payload.compare(0, 4, std::string("\0\0\0\1", 4)), 0) << c.name;
            kinds += static_cast<char>(f.head.kind);
            std::vector<std::string> frame_units = NalUnits(f.payload);
            std::size_t first = 0;
            // An 'I' frame must begin with the sets in type order (32, 33, 34 for H.265; 7, 8 for
            // H.264). These are skipped before comparing with the source, which lists its sets
            // apart.
            if (f.head.kind == 'I') {
                // VPS (H.265), SPS, PPS of the stream before the picture.
                const std::size_t count = h265 ? 3 : 2;
                ASSERT_GT(frame_units.size(), count) << c.name;
                for (std::size_t i = 0; i < count; ++i) {
                    EXPECT_EQ(NalType(frame_units[i], h265), h265 ? 32 + int(i) : 7 + int(i))
                        << c.name;
                }
                first = count;
            }
            for (std::size_t i = first; i < frame_units.size(); ++i) {
                units.push_back(frame_units[i]);
            }
            // One picture per frame: it ends with a slice, and only its first slice opens it.
            EXPECT_TRUE(IsSlice(NalType(frame_units.back(), h265), h265)) << c.name;
            int openers = 0;
            for (std::size_t i = first; i < frame_units.size(); ++i) {
                const int type = NalType(frame_units[i], h265);
                openers += IsSlice(type, h265) && FirstOfPicture(frame_units[i], h265) ? 1 : 0;
            }
            EXPECT_EQ(openers, 1) << c.name;
        }
        EXPECT_EQ(kinds, expected_kinds) << c.name;
        ASSERT_EQ(units.size(), expected_units.size()) << c.name;
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i], expected_units[i]) << c.name << " unit " << i;
        }
        EXPECT_EQ(replay.width, c.width) << c.name;
        EXPECT_EQ(replay.height, c.height) << c.name;
        // Reading the SPS's size must have been reported as a change of parameters. The sequence
        // numbers count frames from 0 with no gap.
        EXPECT_TRUE(replay.params_changed) << c.name;
        for (std::size_t i = 0; i < replay.frames.size(); ++i) {
            EXPECT_EQ(replay.frames[i].head.sequence, i) << c.name;
        }
    }
}

// The fixtures hold what they are meant to show.
TEST(StreamHandler, FixturesHoldTheirPacketKinds)
{
    // The NAL type of each packet's payload is read past the 12-byte RTP header plus 4 bytes per
    // CSRC, the count being the low four bits of the first byte.
    auto count_type = [](const std::string& cap, bool h265, int type) {
        int n = 0;
        for (const Packet& p : Packets(cap)) {
            const std::size_t header = 12 + 4 * (std::uint8_t(p.bytes[0]) & 0x0F);
            if (NalType(p.bytes.substr(header), h265) == type) {
                ++n;
            }
        }
        return n;
    };
    // FU-A (type 28) in the plain H.264 capture, and STAP-A (24) only in the aggregated one, so
    // each capture exercises its own path in the depacketiser.
    EXPECT_GT(count_type(Cap("h264"), false, 28), 0) << "FU-A";
    EXPECT_GT(count_type(Cap("h264-stap"), false, 24), 0) << "STAP-A";
    EXPECT_EQ(count_type(Cap("h264"), false, 24), 0);
    EXPECT_GT(count_type(Cap("h265"), true, 49), 0) << "FU";
    EXPECT_GT(count_type(Cap("h265-ap"), true, 48), 0) << "AP";
    int cra = 0;
    // CRA pictures (type 21) are looked for in the source stream, not in the capture.
    for (const std::string& unit : NalUnits(kq_rtsp_test::Fixture("rtp/h265-cra.es"))) {
        cra += NalType(unit, true) == 21 ? 1 : 0;
    }
    EXPECT_GT(cra, 0) << "CRA pictures";
}

// The same source packetised as single units and as aggregates must give frames with the same
// kinds and byte-identical payloads.
TEST(StreamHandler, AggregatedPacketsGiveTheFramesOfSinglePackets)
{
    for (const auto& pair :
         {std::make_pair("h264", "h264-stap"), std::make_pair("h265", "h265-ap")}) {
        const std::string codec = std::string(pair.first) == "h264" ? "H264" : "H265";
        const Replay plain = FeedWhole(Cap(pair.first), Media(codec));
        const Replay aggregated = FeedWhole(Cap(pair.second), Media(codec));
        ASSERT_EQ(aggregated.fault, "");
        ASSERT_GE(aggregated.result, 0) << pair.second;
        ASSERT_EQ(aggregated.frames.size(), plain.frames.size()) << pair.second;
        for (std::size_t i = 0; i < plain.frames.size(); ++i) {
            EXPECT_EQ(aggregated.frames[i].head.kind, plain.frames[i].head.kind) << i;
            EXPECT_EQ(aggregated.frames[i].payload, plain.frames[i].payload) << i;
        }
    }
}

// mkdtemp fills in the XXXXXX of the pattern in place. On failure an expectation fails and /tmp is
// used instead.
std::string TempDir()
{
    char pattern[] = "/tmp/kq-depack-XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    return dir != nullptr ? dir : "/tmp";
}

// Collects the command's whole standard output. A command that exits with a non-zero status fails
// an expectation, and a popen failure returns an empty string.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The md5 column of ffmpeg's framemd5 output, one per decoded picture.
std::vector<std::string> FrameMd5(const std::string& path)
{
    // ffmpeg decodes the file as MJPEG and prints one framemd5 line per picture, with header lines
    // starting with '#'. The md5 is the text after the last comma of a line.
    const std::string out =
        RunCommand("ffmpeg -hide_banner -loglevel error -f mjpeg -i '" + path + "' -f framemd5 -");
    std::vector<std::string> sums;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(pos, end - pos);
        if (!line.empty() && line[0] != '#') {
            sums.push_back(line.substr(line.rfind(',') + 1));
        }
        pos = end + 1;
    }
    return sums;
}

// The rebuilt frames are joined into one MJPEG file and compared with the source by the md5 of
// each decoded picture, so only the pixels need to match, not the JPEG bytes.
TEST(StreamHandler, RebuiltJpegDecodesToTheSourcePixels)
{
    const std::string dir = TempDir();
    for (const char* name : {"mjpeg-420", "mjpeg-422"}) {
        const Replay replay = FeedWhole(Cap(name), Media("JPEG"));
        ASSERT_GE(replay.result, 0) << name;
        std::string ours;
        for (const Frame& f : replay.frames) {
            EXPECT_EQ(f.head.kind, 'I') << name;
            EXPECT_EQ(f.head.codec, 5) << name;
            // Both captures must come out at 96×64, packed as width | height << 16.
            EXPECT_EQ(f.head.format, 96u | (64u << 16)) << name;
            ours += f.payload;
        }
        const std::string path = dir + "/" + name + ".mjpeg";
        std::ofstream(path, std::ios::binary) << ours;
        const std::vector<std::string> source =
            FrameMd5(std::string(KQ_RTSP_FIXTURES) + "/rtp/" + name + ".mjpeg");
        // The source must decode to three pictures. Otherwise the comparison would rest on a
        // fixture that could not be read.
        ASSERT_EQ(source.size(), 3u) << name;
        EXPECT_EQ(replay.frames.size(), source.size()) << name;
        EXPECT_EQ(FrameMd5(path), source) << name;
        std::remove(path.c_str());
    }
    rmdir(dir.c_str());
}

// The data bytes of a WAV file.
std::string WavData(const std::string& wav)
{
    // The bytes after the first "data" tag and its 4-byte size field. Returns an empty string if
    // the tag is absent.
    const std::size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

TEST(StreamHandler, AudioFramesCarryTheRtpPayloads)
{
    for (const AudioCapture& a : kAudio) {
        const std::string cap = Cap(a.name);
        const Replay replay = FeedWhole(cap, AudioMedia(a.codec, a.rate, a.bits));
        ASSERT_GE(replay.result, 0) << a.name;
        const std::vector<Packet> packets = Packets(cap);
        ASSERT_EQ(replay.frames.size(), packets.size()) << a.name;
        std::string data;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const std::string& p = packets[i].bytes;
            // The payload is what follows the 12-byte header and its CSRC list, and the timestamp
            // is bytes 4 to 7, big-endian.
            const std::string payload = p.substr(12 + 4 * (std::uint8_t(p[0]) & 0x0F));
            const std::uint32_t ts = (std::uint32_t(std::uint8_t(p[4])) << 24) |
                                     (std::uint32_t(std::uint8_t(p[5])) << 16) |
                                     (std::uint32_t(std::uint8_t(p[6])) << 8) | std::uint8_t(p[7]);
            const Frame& f = replay.frames[i];
            // Each audio frame is 00 01, then half the payload size as a little-endian 16-bit
            // value, then the payload. A 160-byte payload gives 00 01 50 00 followed by the 160
            // bytes.
            std::string prefix("\0\1", 2);
            prefix += static_cast<char>((payload.size() / 2) & 0xFF);
            prefix += static_cast<char>((payload.size() / 2) >> 8);
            EXPECT_EQ(f.payload, prefix + payload) << a.name << " " << i;
            EXPECT_EQ(f.head.kind, 'A');
            EXPECT_EQ(f.head.codec, a.codec);
            EXPECT_EQ(f.head.sequence, i);
            EXPECT_EQ(f.head.length, payload.size() + 4);
            EXPECT_EQ(f.head.audio_length, payload.size() + 4);
            // The pts is the RTP timestamp times 125 whatever the rate: a timestamp of 8000 gives
            // 1,000,000.
            EXPECT_EQ(f.head.pts, std::uint64_t(ts) * 125);
            EXPECT_EQ(f.head.format, a.rate);
            EXPECT_EQ(f.head.rate, 1);
            EXPECT_EQ(f.head.depth, a.bits);
            data += payload;
        }
        const std::string name = a.name;
        // Only the G.711 captures are compared with their source WAV's data. The other codecs are
        // checked per packet only.
        if (name == "pcmu" || name == "pcma") {
            // Payloaded as they were coded.
            EXPECT_EQ(data, WavData(kq_rtsp_test::Fixture("rtp/" + name + ".src"))) << name;
        }
    }
}

TEST(StreamHandler, AudioBetweenVideoPacketsLeavesTheVideoFramesWhole)
{
    const std::vector<Packet> video = Packets(Cap("h264"));
    const std::vector<Packet> audio = Packets(Cap("pcmu"));
    std::string mixed;
    // Interleaves video on channel 0 and audio on channel 2. On every third step it adds a 28-byte
    // packet on channel 1, of the kind the malformed-input table expects to be skipped as RTCP.
    for (std::size_t i = 0; i < video.size() || i < audio.size(); ++i) {
        if (i < video.size()) {
            mixed += Interleave(0, video[i].bytes);
        }
        if (i < audio.size()) {
            mixed += Interleave(2, audio[i].bytes);
        }
        if (i % 3 == 0) {
            mixed += Interleave(1, std::string("\x80\xc8\x00\x06", 4) + std::string(24, '\0'));
        }
    }
    // The references are fed with the same description, so they differ from the mixed stream only
    // in the packets that are missing.
    const media_info media = AudioMedia(2, 8000, 16);
    const Replay video_only = FeedWhole(Cap("h264"), media);
    const Replay audio_only = FeedWhole(Cap("pcmu"), media);
    for (bool audio_on : {true, false}) {
        for (std::size_t read : {std::size_t(1), std::size_t(97), mixed.size()}) {
            const Replay r = Feed(
                mixed, media, [read] { return read; }, audio_on);
            ASSERT_GE(r.result, 0);
            std::vector<Frame> v, a;
            for (const Frame& f : r.frames) {
                (f.head.kind == 'A' ? a : v).push_back(f);
            }
            ASSERT_EQ(v.size(), video_only.frames.size()) << read;
            for (std::size_t i = 0; i < v.size(); ++i) {
                EXPECT_TRUE(v[i] == video_only.frames[i])
                    << "video frame " << i << " read " << read;
            }
            if (audio_on) {
                ASSERT_EQ(a.size(), audio_only.frames.size());
                for (std::size_t i = 0; i < a.size(); ++i) {
                    EXPECT_TRUE(a[i] == audio_only.frames[i]) << "audio frame " << i;
                }
            } else {
                EXPECT_TRUE(a.empty());
            }
        }
    }
}

// --- Hand-made packets ---------------------------------------------------------------------

struct RtpOptions
{
    bool marker = false;
    std::uint32_t ts = 9000;
    int version = 2;
    // When padding is set, Rtp appends the padding with this count in its last byte.
    int padding = -1;  // padding count byte, -1 none
    int csrc = 0;
    int extension_words = -1;  // -1 none
};

// The first byte is version << 6, then the padding and extension flags, then the CSRC count:
// version 2 with nothing else gives 0x80. The second byte is the marker and payload type 96. The
// sequence number and SSRC are fixed. The extension has a 4-byte header, then 4 bytes per word.
std::string Rtp(const std::string& payload, const RtpOptions& o = RtpOptions())
{
    std::string p;
    p += static_cast<char>((o.version << 6) | (o.padding >= 0 ? 0x20 : 0) |
                           (o.extension_words >= 0 ? 0x10 : 0) | o.csrc);
    p += static_cast<char>((o.marker ? 0x80 : 0) | 96);
    p += std::string("\x00\x01", 2);
    for (int s = 24; s >= 0; s -= 8) {
        p += static_cast<char>((o.ts >> s) & 0xFF);
    }
    p += std::string("\x12\x34\x56\x78", 4);
    p += std::string(4u * o.csrc, '\x11');
    if (o.extension_words >= 0) {
        p += std::string("\xBE\xDE", 2);
        p += static_cast<char>(o.extension_words >> 8);
        p += static_cast<char>(o.extension_words & 0xFF);
        p += std::string(4u * o.extension_words, '\x22');
    }
    p += payload;
    if (o.padding >= 0) {
        // Padding of 3 appends 00 00 03. Padding of 0 appends only the count byte.
        p += std::string(o.padding > 0 ? o.padding - 1 : 0, '\0');
        p += static_cast<char>(o.padding);
    }
    return p;
}

// A video packet, framed on channel 0 like the captures' video.
std::string V(const std::string& payload, const RtpOptions& o = RtpOptions())
{
    return Interleave(0, Rtp(payload, o));
}

// Each value is cut to a char, so values up to 255 give single bytes.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

std::string Sc()
{
    return std::string("\0\0\0\1", 4);
}

// Hex text to the bytes of a stream.
std::string HexStream(const std::string& hex)
{
    const std::vector<std::uint8_t> bytes = kq_test::FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

// Two SPS of ffmpeg's (fixtures/rtp/sps.txt) with their NAL header: 1918x1078 and 176x144.
std::string Sps1080()
{
    // The hex is copied as it stands; the picture sizes named above are checked by the frames'
    // format fields.
    return HexStream("67640028acd940780227a9b011000003000100000300320f183196");
}
std::string Sps720()
{
    return HexStream("6764000bacd942c4ec0440000003004000000c83c50a6580");
}
const std::string kPps = Bytes({0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0});
// The hand-made slices: frames made from kIdr must come out 'I', and frames made from kSliceP must
// come out 'P'.
const std::string kIdr = Bytes({0x65, 0x88, 0x84, 0x00, 0x33});
const std::string kSliceP = Bytes({0x41, 0x9a, 0x21, 0x6c});
const std::string kSei = Bytes({0x06, 0x05, 0x01, 0x02, 0x80});

// The last packet of a picture: the marker bit, and the picture's timestamp.
std::string M(const std::string& payload, std::uint32_t ts = 9000)
{
    RtpOptions o;
    o.marker = true;
    o.ts = ts;
    return V(payload, o);
}
// Another packet of the picture with timestamp `ts`.
std::string T(const std::string& payload, std::uint32_t ts)
{
    RtpOptions o;
    o.ts = ts;
    return V(payload, o);
}

TEST(StreamHandler, H264UnitsToFrames)
{
    // SPS and PPS sent alone before the IDR slice: one 'I' frame that begins with them.
    const std::string stream =
        T(Sps1080(), 9000) + T(kPps, 9000) + T(kSei, 9000) + M(kIdr, 9000) + M(kSliceP, 12600) +
        // Two slices of one picture: one frame, ended by the marker bit.
        T(kSliceP, 16200) + M(kSliceP, 16200) +
        // An IDR picture in FU-A fragments.
        T(Bytes({0x7c, 0x85, 0x01, 0x02}), 19800) + T(Bytes({0x7c, 0x05, 0x03}), 19800) +
        M(Bytes({0x7c, 0x45, 0x04}), 19800) +
        // Two slices without a marker bit: the next timestamp ends the picture.
        T(kSliceP, 23400) + T(kSliceP, 23400) + M(kSliceP, 27000);
    // There are six pictures: the sets with the SEI and IDR at 9000, then 12600, 16200, the
    // fragmented IDR at 19800, the unmarked pair at 23400 ended by 27000, and 27000 itself. The
    // pts is the timestamp times 1000 / 90, so 9000 gives 100000 and 12600 gives 140000.
    const Replay r = FeedWhole(stream, Media("H264"));
    ASSERT_EQ(r.fault, "");
    ASSERT_GE(r.result, 0);
    ASSERT_EQ(r.frames.size(), 6u);
    EXPECT_EQ(r.frames[0].head.kind, 'I');
    EXPECT_EQ(r.frames[0].payload, Sc() + Sps1080() + Sc() + kPps + Sc() + kSei + Sc() + kIdr);
    EXPECT_EQ(r.frames[0].head.length, r.frames[0].payload.size());
    EXPECT_EQ(r.frames[0].head.pts, 100000u);
    EXPECT_EQ(r.frames[0].head.format, 1918u | (1078u << 16));
    EXPECT_EQ(r.frames[1].head.kind, 'P');
    EXPECT_EQ(r.frames[1].payload, Sc() + kSliceP);
    EXPECT_EQ(r.frames[1].head.pts, 140000u);
    EXPECT_EQ(r.frames[2].payload, Sc() + kSliceP + Sc() + kSliceP);
    EXPECT_EQ(r.frames[3].head.kind, 'I');
    // The fragmented IDR gets the SPS and PPS kept from the first picture. Its unit header is the
    // indicator's top three bits with the FU type: 0x7c gives 0x60, and type 5 makes 0x65. The
    // four fragment bytes 01 to 04 are joined behind it.
    EXPECT_EQ(r.frames[3].payload,
              Sc() + Sps1080() + Sc() + kPps + Sc() + Bytes({0x65, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(r.frames[4].payload, Sc() + kSliceP + Sc() + kSliceP);
    EXPECT_EQ(r.frames[4].head.pts, 260000u);
    EXPECT_EQ(r.frames[5].payload, Sc() + kSliceP);
    EXPECT_EQ(r.frames[5].head.pts, 300000u);
    EXPECT_TRUE(r.params_changed);
    EXPECT_EQ(r.width, 1918);
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(r.frames[i].head.sequence, i);
    }

    // A new SPS changes the size and the sets of the next 'I' frame; a STAP-A with the sets and
    // the slice gives the same frame as single packets; an FU end fragment without bytes does
    // not end the frame before the marker; an SEI in fragments neither gives a kind nor ends
    // the frame.
    std::string stap = Bytes({0x18});
    for (const std::string& unit : {Sps720(), kPps, kIdr}) {
        stap += static_cast<char>(unit.size() >> 8);
        stap += static_cast<char>(unit.size() & 0xFF);
        stap += unit;
    }
    // After the marked STAP at 100, indicator 0x5c with FU type 6 rebuilds the header 0x46 from
    // the start, middle and end fragments (09, 0a, 0b). FU type 1 gives 0x41 with byte 07, and its
    // end fragment carries no bytes, so the marker closes the frame.
    const std::string next = M(stap, 100) + T(Bytes({0x5c, 0x86, 0x09}), 200) +
                             T(Bytes({0x5c, 0x06, 0x0a}), 200) + T(Bytes({0x5c, 0x46, 0x0b}), 200) +
                             T(Bytes({0x5c, 0x81, 0x07}), 200) + M(Bytes({0x5c, 0x41}), 200);
    const Replay s = FeedWhole(next, Media("H264"));
    ASSERT_EQ(s.fault, "");
    ASSERT_GE(s.result, 0);
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.frames[0].head.kind, 'I');
    EXPECT_EQ(s.frames[0].payload, Sc() + Sps720() + Sc() + kPps + Sc() + kIdr);
    EXPECT_EQ(s.frames[0].head.format, 176u | (144u << 16));
    EXPECT_EQ(s.frames[1].head.kind, 'P');
    EXPECT_EQ(s.frames[1].payload,
              Sc() + Bytes({0x46, 0x09, 0x0a, 0x0b}) + Sc() + Bytes({0x41, 0x07}));
    EXPECT_EQ(s.frames[1].head.length, s.frames[1].payload.size());

    // Two slices and an SEI in one STAP-A: one picture.
    std::string two = Bytes({0x18});
    for (const std::string& unit : {kSliceP, kSei, kSliceP}) {
        two += static_cast<char>(0);
        two += static_cast<char>(unit.size());
        two += unit;
    }
    // The STAP-A is fed one byte at a time and whole. Both must give the same two frames.
    for (std::size_t read : {std::size_t(1), std::size_t(1000)}) {
        const Replay t =
            Feed(M(two, 100) + M(kSliceP, 200), Media("H264"), [read] { return read; });
        ASSERT_GE(t.result, 0);
        ASSERT_EQ(t.frames.size(), 2u);
        EXPECT_EQ(t.frames[0].payload, Sc() + kSliceP + Sc() + kSei + Sc() + kSliceP);
        EXPECT_EQ(t.frames[1].payload, Sc() + kSliceP);
    }
}

TEST(StreamHandler, ParameterSetsGoOnlyBeforeThePicture)
{
    // A key picture of two slices gets the sets once, in front; the sets of the description
    // go before a key picture that brought none; a picture that brought sets keeps them in
    // front of its first unit, whatever its kind; a set sent twice in one picture is sent once.
    media_info media = Media("H264");
    // The description's sets, which the first IDR picture must get because it brings none of its
    // own.
    media.sps = Sps720();
    media.pps = kPps;
    const std::string pps2 = Bytes({0x68, 0xce, 0x3c, 0x80});  // pic_parameter_set_id 0
    const std::string pps1 = Bytes({0x68, 0x5b, 0x8f, 0x20});  // pic_parameter_set_id 1
    // The picture at 200 brings Sps1080, kPps and Sps1080 again, and must carry each of them once.
    // The P picture at 300 keeps pps2 in front. At 400, kPps and pps2 share identifier 0, so only
    // the later one stays, with pps1 after it.
    const std::string stream = T(kIdr, 100) + M(kIdr, 100) + T(Sps1080(), 200) + T(kPps, 200) +
                               T(Sps1080(), 200) + T(kIdr, 200) + M(kIdr, 200) + T(pps2, 300) +
                               M(kSliceP, 300) + T(kPps, 400) + T(pps1, 400) + T(pps2, 400) +
                               M(kSliceP, 400) + M(kSliceP, 500);
    const Replay r = FeedWhole(stream, media);
    ASSERT_EQ(r.fault, "");
    ASSERT_GE(r.result, 0);
    ASSERT_EQ(r.frames.size(), 5u);
    EXPECT_EQ(r.frames[0].payload, Sc() + Sps720() + Sc() + kPps + Sc() + kIdr + Sc() + kIdr);
    EXPECT_EQ(r.frames[1].payload, Sc() + Sps1080() + Sc() + kPps + Sc() + kIdr + Sc() + kIdr);
    EXPECT_EQ(r.frames[2].head.kind, 'P');
    EXPECT_EQ(r.frames[2].payload, Sc() + pps2 + Sc() + kSliceP);
    // The PPS with identifier 0 sent again replaces the first one; identifier 1 is kept.
    EXPECT_EQ(r.frames[3].payload, Sc() + pps2 + Sc() + pps1 + Sc() + kSliceP);
    EXPECT_EQ(r.frames[4].payload, Sc() + kSliceP);
}

TEST(StreamHandler, TwoSlicePicturesGiveTheirSourceAccessUnits)
{
    // A packetiser that sends every unit once, as the encoder wrote it (fixtures/rtp/*.au).
    for (const char* name : {"h264-2slice", "h265-2slice"}) {
        const bool h265 = std::string(name).compare(0, 4, "h265") == 0;
        const media_info media = Media(h265 ? "H265" : "H264");
        const std::string units = kq_rtsp_test::Fixture(std::string("rtp/") + name + ".au");
        std::vector<std::string> aus;
        // Each access unit in the .au file is preceded by its big-endian 32-bit length.
        for (std::size_t pos = 0; pos + 4 <= units.size();) {
            const std::size_t n = (std::size_t(std::uint8_t(units[pos])) << 24) |
                                  (std::size_t(std::uint8_t(units[pos + 1])) << 16) |
                                  (std::size_t(std::uint8_t(units[pos + 2])) << 8) |
                                  std::uint8_t(units[pos + 3]);
            aus.push_back(units.substr(pos + 4, n));
            pos += 4 + n;
        }
        // At least six pictures, so the pattern of one 'I' every three pictures is checked over
        // two groups.
        ASSERT_GE(aus.size(), 6u) << name;
        for (const bool marker : {true, false}) {
            const std::string cap = Cap(std::string(name) + (marker ? "" : "-nomarker"));
            const std::string what = std::string(name) + (marker ? "" : " without markers");
            const Replay r = FeedWhole(cap, media);
            ASSERT_EQ(r.fault, "") << what;
            ASSERT_GE(r.result, 0) << what;
            // Without a marker bit the last picture waits for a next timestamp.
            ASSERT_EQ(r.frames.size(), aus.size() - (marker ? 0 : 1)) << what;
            for (std::size_t i = 0; i < r.frames.size(); ++i) {
                EXPECT_EQ(r.frames[i].payload, aus[i]) << what << " picture " << i;
                EXPECT_EQ(r.frames[i].head.kind, i % 3 == 0 ? 'I' : 'P') << what << " " << i;
                // The first picture's timestamp is 90000, stepping by 3600. Picture 1 gives 93600
                // × 1000 / 90 = 1,040,000.
                EXPECT_EQ(r.frames[i].head.pts, (90000u + 3600u * i) * 1000u / 90u) << what;
            }
            // The cut at every byte runs only for the marked capture.
            ExpectAllSplitsAlike(cap, media, marker, what);
        }
    }
}

TEST(StreamHandler, H265UnitKinds)
{
    // Every VCL type sent whole ends its picture at the marker bit; 16 to 23 are key pictures.
    std::string stream;
    std::string expected;
    std::uint32_t ts = 100;
    // Each unit is a two-byte header (type << 1, then 0x01), 0xAA and the type. Timestamps run
    // from 200 upward, one picture each, so these give frames 0 to 12.
    for (int type : {1, 0, 2, 3, 6, 8, 9, 19, 20, 21, 16, 17, 18}) {
        stream += M(Bytes({type << 1, 0x01, 0xAA, type}), ts += 100);
        expected += (type >= 16 && type <= 23) ? 'I' : 'P';
    }
    // A CRA in fragments, an SEI (39) in fragments before a whole slice.
    ts += 100;
    // FU type 49 with start 0x80 and end 0x40 on type 21. Frame 13 is the rebuilt header 21 << 1,
    // 0x01 and the start fragment's byte 01, because the end fragment carries no bytes.
    stream +=
        T(Bytes({49 << 1, 0x01, 0x80 | 21, 0x01}), ts) + M(Bytes({49 << 1, 0x01, 0x40 | 21}), ts);
    expected += 'I';
    ts += 100;
    stream += T(Bytes({49 << 1, 0x01, 0x80 | 39, 0x05}), ts) +
              T(Bytes({49 << 1, 0x01, 0x40 | 39, 0x06}), ts) + M(Bytes({1 << 1, 0x01, 0xBB}), ts);
    expected += 'P';
    // An end fragment without bytes, on its own at a new timestamp, gives nothing; the next
    // picture is whole.
    stream += M(Bytes({49 << 1, 0x01, 0x40 | 1}), ts + 50) +
              T(Bytes({1 << 1, 0x01, 0xDD}), ts + 60) + M(Bytes({1 << 1, 0x01, 0xDE}), ts + 60);
    expected += 'P';
    // The forbidden bit skips a packet.
    ts += 100;
    // The forbidden bit 0x80 is set in the first header byte. This packet gives no frame, so the
    // last frame is still the one at ts + 60.
    stream += M(Bytes({0x80 | (1 << 1), 0x01, 0xCC}), ts);
    const Replay r = FeedWhole(stream, Media("H265"));
    ASSERT_EQ(r.fault, "");
    ASSERT_GE(r.result, 0);
    std::string kinds;
    for (const Frame& f : r.frames) {
        kinds += static_cast<char>(f.head.kind);
        EXPECT_EQ(f.head.codec, 8);
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(r.frames[13].payload, Sc() + Bytes({21 << 1, 0x01, 0x01}));
    EXPECT_EQ(r.frames[14].payload,
              Sc() + Bytes({39 << 1, 0x01, 0x05, 0x06}) + Sc() + Bytes({1 << 1, 0x01, 0xBB}));
    EXPECT_EQ(r.frames.back().payload,
              Sc() + Bytes({1 << 1, 0x01, 0xDD}) + Sc() + Bytes({1 << 1, 0x01, 0xDE}));
}

TEST(StreamHandler, HeaderExtensionWithoutPayloadEndsTheFrameInAssembly)
{
    RtpOptions ext;
    ext.extension_words = 1;
    // No packet has a marker. An extension-only packet with no payload must close the SEI's frame,
    // and the final one closes the slice's frame.
    const std::string stream = V(kSei) + V(kPps.substr(0, 0), ext) + V(kSliceP) + V("", ext);
    const Replay r = FeedWhole(stream, Media("H264"));
    ASSERT_GE(r.result, 0);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0].payload, Sc() + kSei);
    EXPECT_EQ(r.frames[1].payload, Sc() + kSliceP);
}

struct Bad
{
    const char* name;
    const char* codec;
    // These bytes are appended to the frame from GoodFrame, so each case also shows that the frame
    // before the bad input is delivered.
    std::string bytes;  // follows one good H.264/H.265/JPEG frame
    int code;
};

std::string JpegFrame()
{
    RtpOptions o;
    o.marker = true;
    // An eight-byte RTP/JPEG main header, of which the table's "type 128" and "Q 0" cases vary the
    // fifth and sixth bytes, then two bytes of scan data, with the marker set.
    return V(Bytes({0, 0, 0, 0, 1, 50, 12, 8, 0xAB, 0xCD}), o);
}

std::string GoodFrame(const std::string& codec)
{
    if (codec == "JPEG") {
        return JpegFrame();
    }
    return codec == "H265" ? M(Bytes({1 << 1, 0x01, 0xAA})) : M(kSliceP);
}

std::string Response(const std::string& head, const std::string& body)
{
    // An RTSP reply with CSeq 5, the given header lines, a blank line, then the body.
    return "RTSP/1.0 200 OK\r\nCSeq: 5\r\n" + head + "\r\n" + body;
}

TEST(StreamHandler, MalformedInputTable)
{
    // The options build headers that fall short: padding that swallows an empty payload, 15 CSRCs
    // cut to 40 of their 60 bytes, and a one-word extension cut 6 bytes after the fixed header.
    // ext_exact is whole but carries no payload.
    RtpOptions v1;
    v1.version = 1;
    RtpOptions pad_all;
    pad_all.padding = 3;
    RtpOptions csrc;
    csrc.csrc = 15;
    RtpOptions ext_past;
    ext_past.extension_words = 1;
    RtpOptions ext_exact;
    ext_exact.extension_words = 1;
    const std::string rtcp = Interleave(1, Bytes({0x80, 0xc8, 0, 1, 1, 2, 3, 4})) +
                             Interleave(3, Bytes({0x80, 0xc9, 0, 0, 1, 2, 3, 4}));
    // Judging by the cases: -1 for bytes that are no frame, -2 for a broken RTP header, -3 for a
    // payload that cannot be used, -4 for an unknown channel, and 0 for what is skipped.
    const Bad cases[] = {
        {"junk at a packet boundary", "H264", "HTTP/1.1 200 OK\r\n\r\n", -1},
        {"twelve-byte packet", "H264", Interleave(0, Rtp("").substr(0, 12)), -2},
        {"version 1", "H264", V(kSliceP, v1), -2},
        {"padding that leaves nothing", "H264", V("", pad_all), -2},
        {"CSRC list that leaves nothing", "H264", Interleave(0, Rtp("", csrc).substr(0, 12 + 40)),
         -2},
        {"extension past the packet", "H264", Interleave(0, Rtp("", ext_past).substr(0, 12 + 6)),
         -2},
        {"FU-B", "H264", V(Bytes({0x1d, 0x85, 0x00})), -3},
        {"STAP-B", "H264", V(Bytes({0x19, 0, 0, 0, 1, 0x41})), -3},
        {"MTAP16", "H264", V(Bytes({0x1a, 0, 0, 0, 1, 0x41})), -3},
        {"NAL type 0", "H264", V(Bytes({0x00, 0x01})), -3},
        {"NAL type 30", "H264", V(Bytes({0x1e, 0x01})), -3},
        {"NAL type 31", "H264", V(Bytes({0x1f, 0x01})), -3},
        {"FU-A reserved bit", "H264", V(Bytes({0x7c, 0xa5, 0x01})), -3},
        {"FU-A without its header", "H264", V(Bytes({0x7c})), -3},
        {"STAP-A size past the packet", "H264", V(Bytes({0x18, 0x00, 0x05, 0x41, 0x01})), -3},
        {"STAP-A with an FU-A inside", "H264", V(Bytes({0x18, 0x00, 0x02, 0x7c, 0x85})), -3},
        {"SPS that cannot be read", "H264", V(Bytes({0x67, 0x42, 0x00, 0x1e, 0x80})), -3},
        {"H.265 AP size past the packet", "H265", V(Bytes({48 << 1, 0x01, 0x00, 0x09, 0x02, 0x01})),
         -3},
        {"H.265 type 50", "H265", V(Bytes({50 << 1, 0x01, 0x00})), -3},
        {"H.265 short SPS", "H265", V(Bytes({33 << 1, 0x01, 0x01, 0x01})), -3},
        {"JPEG type 128", "JPEG", V(Bytes({0, 0, 0, 0, 128, 50, 12, 8, 0xAB})), -3},
        {"JPEG Q 0", "JPEG", V(Bytes({0, 0, 0, 0, 1, 0, 12, 8, 0xAB})), -3},
        {"JPEG without scan data", "JPEG", V(Bytes({0, 0, 0, 0, 1, 50, 12, 8})), -3},
        {"empty audio payload", "H264", Interleave(2, Rtp("", ext_exact)), -3},
        {"channel 4", "H264", Interleave(4, Rtp(kSliceP)), -4},
        {"channel 200", "H264", Interleave(200, Rtp(kSliceP)), -4},
        {"channel 82", "H264", Interleave(82, Rtp(kSliceP)), -4},
        // Skipped between packets; the next frame still arrives.
        {"RTCP on channels 1 and 3", "H264", rtcp + M(kSliceP), 0},
        {"RTSP answer", "H264", Response("Content-Length: 3\r\n", "abc") + M(kSliceP), 0},
        {"RTSP answer, lower-case length", "H264",
         Response("content-length:\t4\r\n", std::string("$\x00\x00\x01", 4)) + M(kSliceP), 0},
        {"RTSP answer without a length", "H264", Response("", "") + M(kSliceP), 0},
        {"RTSP answer, negative length", "H264",
         Response("Content-Length: -7\r\n", "") + M(kSliceP), 0},
        {"RTSP answer, body still arriving", "H264",
         Response("CONTENT-LENGTH: 5000\r\n", std::string(5000, 'x')) + M(kSliceP), 0},
    };
    const std::string dir = TempDir();
    for (const Bad& c : cases) {
        const std::string codec = c.codec;
        const std::string stream = GoodFrame(codec) + c.bytes;
        // Each case is fed whole, one byte at a time and five bytes at a time. The code and the
        // frames must not depend on how the bytes are split.
        for (std::size_t read : {stream.size(), std::size_t(1), std::size_t(5)}) {
            const std::string log = dir + "/datalog.log";
            std::remove(log.c_str());
            const Replay r = Feed(
                stream, Media(codec), [read] { return read; }, true,
                [&log](rtsp::client::stream_handler& h) { h.data_log_path = log; });
            const std::string what = std::string(c.name) + ", reads of " + std::to_string(read);
            EXPECT_EQ(r.fault, "") << what;
            // Any non-negative result counts as 0, so only the sign and the error code are
            // compared.
            EXPECT_EQ(r.result < 0 ? r.result : 0, c.code) << what;
            // The frame before the fault is delivered, and after a skip the next one too.
            ASSERT_GE(r.frames.size(), 1u) << what;
            EXPECT_EQ(r.frames.size(), c.code == 0 ? 2u : 1u) << what;
            if (c.code == 0) {
                EXPECT_EQ(r.frames[1].payload, Sc() + kSliceP) << what;
            }
            std::ifstream in(log, std::ios::binary);
            const std::string logged((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            // Only the framing error writes the data log. It holds the span from the buffer's
            // start, which is the whole stream when that was read in one go.
            if (c.code == -1) {
                // The whole span from the start of the buffer.
                EXPECT_NE(logged.find("HTTP/"), std::string::npos) << what;
                EXPECT_NE(stream.find(logged), std::string::npos) << what;
                if (read == stream.size()) {
                    EXPECT_EQ(logged, stream) << what;
                }
            } else {
                EXPECT_TRUE(logged.empty()) << what;
            }
        }
    }
    std::remove((dir + "/datalog.log").c_str());
    rmdir(dir.c_str());
}

TEST(StreamHandler, HugeContentLengthIsCappedAndSkippedAcrossReads)
{
    // A length far beyond the buffer counts as the buffer's maximum: that many bytes are
    // skipped as they arrive, then packets are read again.
    const std::string stream = GoodFrame("H264") +
                               Response("Content-Length: 99999999999999999999999\r\n", "") +
                               std::string(rtsp::client::kMaxReceiveBuffer, 'z') + M(kSliceP);
    const Replay r = Feed(stream, Media("H264"), [] { return std::size_t(65536); });
    ASSERT_GE(r.result, 0);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].payload, Sc() + kSliceP);
}

TEST(StreamHandler, DataLogStopsGrowingAtItsCap)
{
    const std::string dir = TempDir();
    const std::string log = dir + "/datalog.log";
    // Six sessions of 1 MiB of junk each, written to the same log. Each session is a framing
    // error, and the file must stop at exactly kDataLogCap bytes.
    const std::string junk(1u << 20, 'J');
    for (int session = 0; session < 6; ++session) {
        const Replay r = Feed(
            junk, Media("H264"), [&junk] { return junk.size(); }, true,
            [&log](rtsp::client::stream_handler& h) { h.data_log_path = log; });
        EXPECT_EQ(r.result, -1);
    }
    struct stat st
    {
    };
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), rtsp::client::stream_handler::kDataLogCap);
    std::remove(log.c_str());
    rmdir(dir.c_str());
}

TEST(StreamHandler, SetMediaAndReset)
{
    media_info media = Media("H264");
    media.sps = Sps720();
    media.pps = kPps;
    rtsp::client::stream_handler handler(true);
    // set_media reads the size from the description's SPS before any packet arrives.
    handler.set_media(media);
    EXPECT_EQ(handler.width(), 176);
    EXPECT_EQ(handler.height(), 144);

    // The description's sets go before the first 'I' frame; a reset keeps them and the size
    // but starts the counters again.
    std::string bytes = M(kIdr);
    std::vector<kq_buffer::frame_piece> pieces;
    bool taken = true, changed = false;
    ASSERT_EQ(handler.process_packets(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size(),
                                      pieces, taken, changed),
              0);
    ASSERT_FALSE(pieces.empty());
    std::string payload;
    kq_buffer::frame_head head;
    // pieces[0] holds the frame head, and the following pieces make up the payload in order.
    std::memcpy(&head, pieces[0].data, sizeof head);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        payload.append(static_cast<const char*>(pieces[i].data), pieces[i].length);
    }
    EXPECT_EQ(payload, Sc() + Sps720() + Sc() + kPps + Sc() + kIdr);
    EXPECT_EQ(head.sequence, 0u);
    // The size came with the description, so the first frame is expected to report no change.
    EXPECT_FALSE(changed);
    // After reset the sequence starts at 0 again, while the description's size and sets are still
    // used for the next frame.
    handler.reset();
    pieces.clear();
    ASSERT_EQ(handler.process_packets(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size(),
                                      pieces, taken, changed),
              0);
    ASSERT_FALSE(pieces.empty());
    std::memcpy(&head, pieces[0].data, sizeof head);
    EXPECT_EQ(head.sequence, 0u);
    EXPECT_EQ(head.format, 176u | (144u << 16));
}

}  // namespace

namespace {

// An H.264 PPS with the identifier `id` and `size` bytes in all.
std::string PpsWithId(unsigned id, std::size_t size)
{
    // Writes id as an unsigned Exp-Golomb code: width zeros, then id + 1 in width + 1 bits, padded
    // with 1s to a whole byte. Id 3 gives 00100 and then 111, which is 0x27. The rest of the unit
    // up to `size` bytes is filled with 0xFF.
    std::string bits;
    const unsigned value = id + 1;
    int width = 0;
    while ((value >> width) > 1) {
        ++width;
    }
    bits.append(width, '0');
    for (int b = width; b >= 0; --b) {
        bits += ((value >> b) & 1) != 0 ? '1' : '0';
    }
    while (bits.size() % 8 != 0) {
        bits += '1';
    }
    std::string out = Bytes({0x68});
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        out += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    }
    out.resize(size, '\xff');
    return out;
}

}  // namespace

TEST(StreamHandler, WhatWaitsForAPictureStaysBounded)
{
    const media_info media = AudioMedia(2, 8000, 16);
    // A 160-byte audio packet on channel 2, so each flood packet is followed by a frame that is
    // delivered at once.
    const std::string audio = Interleave(2, Rtp(std::string(160, '\x55')));
    // Parameter sets without a slice, between audio packets, for ever: a repeated set replaces
    // the one it repeats, and the picture that finally comes gets each set once.
    std::string repeated;
    for (int i = 0; i < 3000; ++i) {
        // All 3000 repeats share timestamp 100, so the 3000 audio frames come first and the
        // picture is frame 3000. That is why frame 2999 must be audio.
        repeated += T(Sps1080(), 100) + T(kPps, 100) + audio;
    }
    repeated += M(kIdr, 100);
    for (std::size_t read : {std::size_t(4096), std::size_t(7)}) {
        const Replay r = Feed(repeated, media, [read] { return read; });
        ASSERT_EQ(r.fault, "");
        ASSERT_GE(r.result, 0);
        ASSERT_EQ(r.frames.size(), 3001u);
        EXPECT_EQ(r.frames.back().payload, Sc() + Sps1080() + Sc() + kPps + Sc() + kIdr);
        EXPECT_EQ(r.frames[2999].head.kind, 'A');
    }

    // Sets that do not repeat, or other units, that never get a picture end the stream once
    // they pass the bound; the audio before that is delivered.
    std::string distinct;
    for (unsigned id = 0; id < 256; ++id) {
        distinct += T(PpsWithId(id, 2000), 100) + audio;
    }
    std::string units;
    for (int i = 0; i < 400; ++i) {
        units += T(kSei + std::string(1000, '\x42'), 100) + audio;
    }
    for (const std::string* flood : {&distinct, &units}) {
        // Read sizes of 1500 bytes split the 2000-byte PPS packets across reads.
        const Replay r = Feed(*flood, media, [] { return std::size_t(1500); });
        ASSERT_EQ(r.fault, "");
        EXPECT_EQ(r.result, rtsp::client::stream_handler::no_picture);
        EXPECT_GT(r.frames.size(), 100u);
        // Not one of them more than the bound allows.
        const std::size_t per_packet = flood == &distinct ? 2004 : 1009;
        EXPECT_LE(r.frames.size(), rtsp::client::stream_handler::kWaitingLimit / per_packet + 1);
    }
    // A picture in time clears what waited.
    std::string in_time;
    for (int round = 0; round < 40; ++round) {
        for (unsigned id = 0; id < 20; ++id) {
            in_time += T(PpsWithId(id, 2000), 100 * round) + audio;
        }
        // Each round's 20 PPS packets stay under the bound before the IDR clears them. Each round
        // gives 20 audio frames and one picture, so 40 rounds give 840 frames.
        in_time += M(kIdr, 100 * round);
    }
    const Replay ok = Feed(in_time, media, [] { return std::size_t(1500); });
    EXPECT_GE(ok.result, 0);
    EXPECT_EQ(ok.frames.size(), 40u * 21u);
}

TEST(StreamHandler, RtspHeadWithoutEndIsAFramingErrorAtTheLimit)
{
    // 5,000 bytes without an empty line between packets, fed one byte at a time: more bytes are
    // needed until 4,095 of them can no longer hold a head, then the framing is lost.
    const std::string dir = TempDir();
    const std::string log = dir + "/datalog.log";
    const std::string endless =
        "RTSP/1.0 200 OK\r\nCSeq: 7\r\nX-Pad: " + std::string(5000, 'x') + "\r\n";
    rtsp::client::stream_handler handler(true);
    handler.data_log_path = log;
    handler.set_media(Media("H264"));
    std::vector<kq_buffer::frame_piece> pieces;
    bool taken = true, changed = false;
    std::string buffer = endless;
    std::size_t failed_at = 0;
    for (std::size_t n = 1; n <= buffer.size(); ++n) {
        // The same buffer is offered again with one more byte each time. A result of n means
        // nothing was consumed, and taken is false after the first call.
        const int r = handler.process_packets(reinterpret_cast<std::uint8_t*>(&buffer[0]), n,
                                              pieces, taken, changed);
        taken = false;
        if (r < 0) {
            EXPECT_EQ(r, rtsp::client::stream_handler::lost_sync);
            failed_at = n;
            break;
        }
        ASSERT_EQ(static_cast<std::size_t>(r), n);  // everything stays
    }
    EXPECT_EQ(failed_at, 4095u);
    std::remove(log.c_str());
    rmdir(dir.c_str());

    // A head of exactly 4,095 bytes is skipped at every split, one byte more ends the stream.
    for (const std::size_t length : {std::size_t(4095), std::size_t(4096)}) {
        const std::string start = "RTSP/1.0 200 OK\r\nCSeq: 7\r\nX-Pad: ";
        // The padding is chosen so that the head, including its closing blank line, is exactly
        // `length` bytes long.
        const std::string head = start + std::string(length - start.size() - 4, 'y') + "\r\n\r\n";
        const std::string stream = M(kSliceP) + head + M(kSliceP, 12600);
        for (std::size_t read : {std::size_t(1), std::size_t(64), stream.size()}) {
            const Replay r = Feed(
                stream, Media("H264"), [read] { return read; }, true,
                [](rtsp::client::stream_handler& h) { h.data_log_path = "/dev/null"; });
            // At 4095 bytes the head is skipped and the second slice arrives. At 4096 the framing
            // is lost after the first frame.
            EXPECT_EQ(r.result < 0 ? r.result : 0, length == 4095 ? 0 : -1) << length;
            EXPECT_EQ(r.frames.size(), length == 4095 ? 2u : 1u) << length << " " << read;
        }
    }
}

TEST(StreamHandler, KeyFrameOfSeveralMegabytesIsOneFrameWhateverTheChunks)
{
    // A 4K key frame's size, in FU-A packets of 60,000 bytes, fed in chunks of 64 KiB and of
    // an odd size: one frame, byte for byte.
    std::string body(3300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A pattern that does not repeat every 256 bytes, so a misplaced or repeated chunk changes
        // the result.
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    std::string stream;
    const std::size_t piece = 60000;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const bool last = at + piece >= body.size();
        // 3,300,000 bytes make exactly 55 fragments. The first fragment carries the start bit 0x80
        // and the last the end bit 0x40, each with type 5.
        std::string fu = Bytes({0x7c, (at == 0 ? 0x80 : 0) | (last ? 0x40 : 0) | 5});
        fu += body.substr(at, piece);
        stream += last ? M(fu, 3600) : T(fu, 3600);
    }
    stream += M(kSliceP, 7200);
    // 65536-byte reads cut each 60,016-byte framed fragment in a different place, and 9973-byte
    // reads are not aligned to anything.
    for (std::size_t read : {std::size_t(65536), std::size_t(9973)}) {
        const Replay r = Feed(stream, Media("H264"), [read] { return read; });
        ASSERT_EQ(r.fault, "");
        ASSERT_GE(r.result, 0);
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(r.frames[0].head.kind, 'I');
        // The frame must be the start code, the rebuilt header 0x65 and the whole body, byte for
        // byte.
        EXPECT_TRUE(r.frames[0].payload == Sc() + Bytes({0x65}) + body) << read;
        EXPECT_EQ(r.frames[1].payload, Sc() + kSliceP);
    }
}
