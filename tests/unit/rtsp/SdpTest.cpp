// The SDP reader on the descriptions that GStreamer's rtsp-server and ffmpeg write for the same
// media, and on the cases devices send.

#include "onvif/rtsp/session_state.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rtsp::client::media_info;

// Writes each byte as two lowercase hex digits, high nibble first, so binary parameter sets can be
// compared with readable constants. Byte 0x68 becomes "68". An empty input gives an empty string,
// which is how the tables say "no set".
std::string Hex(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// These expected sets are shared by the fixture table and the H.265 fmtp case, so the GStreamer
// descriptions and the sprop-vps/sps/pps keys must decode to the same bytes.
const char kH264Sps[] = "6742c00bd902c4ec0440000003004000000c83c50a92";
const char kH264Pps[] = "68cb83cb20";
const char kH265Vps[] = "40010c01ffff01600000030090000003000003003c959809";
const char kH265Sps[] =
    "42010101600000030090000003000003003ca0162024596566924caf016808000003000800000300c840";
const char kH265Pps[] = "4401c172b46240";

// One row of expectations per captured mount. An empty string means the parser must leave that
// field empty.
struct Expected
{
    const char* mount;
    const char* codec;
    const char* sps;
    const char* pps;
    const char* vps;
    bool audioControl;  // an audio section with a control line
    // An int, because it is compared with media.has_audio. Zero here, with zero codec, rate and
    // bits, is the "no usable audio" row.
    int hasAudio;
    unsigned audioCodec, audioRate, audioBits;
};

// What both peers describe for each mount; GStreamer adds the control URLs.
const Expected kMounts[] = {
    {"h264", "H264", kH264Sps, kH264Pps, "", false, 0, 0, 0, 0},
    {"h265", "H265", kH265Sps, kH265Pps, kH265Vps, false, 0, 0, 0, 0},
    {"mjpeg", "JPEG", "", "", "", false, 0, 0, 0, 0},
    {"pcmu", "H264", kH264Sps, kH264Pps, "", true, 1, 2, 8000, 16},
    {"g726-32", "H264", kH264Sps, kH264Pps, "", true, 1, 6, 8000, 32},
    {"g726-40", "H264", kH264Sps, kH264Pps, "", true, 1, 7, 8000, 40},
    // Both write MPEG4-GENERIC/48000/1: the channel count 1 matches the row without one.
    {"aac", "H264", kH264Sps, kH264Pps, "", true, 1, 28, 48000, 16},
};

// Compares every media field with the row and tags each failure with `what`. Control URLs are
// checked only when a base is given. With base B, video must be B + "stream=0", and audio must be
// B + "stream=1" only when the row says its audio section has a control line.
void ExpectMedia(const media_info& media, const Expected& e, const std::string& base,
                 const std::string& what)
{
    EXPECT_EQ(media.video_codec, e.codec) << what;
    EXPECT_EQ(Hex(media.sps), e.sps) << what;
    EXPECT_EQ(Hex(media.pps), e.pps) << what;
    EXPECT_EQ(Hex(media.vps), e.vps) << what;
    EXPECT_EQ(media.has_audio, e.hasAudio) << what;
    EXPECT_EQ(media.audio_codec, e.audioCodec) << what;
    EXPECT_EQ(media.audio_rate, e.audioRate) << what;
    EXPECT_EQ(media.audio_bits, e.audioBits) << what;
    // The ffmpeg test passes an empty base, which skips both control checks.
    if (!base.empty()) {
        EXPECT_EQ(media.video_control, base + "stream=0") << what;
        EXPECT_EQ(media.audio_control, e.audioControl ? base + "stream=1" : "") << what;
    }
}

// Each GStreamer DESCRIBE answer goes through the whole session path: read_response must consume
// every byte, then check_response for a DESCRIBE must accept it and fill media.
TEST(Sdp, GStreamerDescriptions)
{
    for (const Expected& e : kMounts) {
        // A fresh state per mount, because a state that has already read a description keeps using
        // it, as the DESCRIBE test in the session tests shows.
        rtsp::client::session_state state(kq_rtsp_test::Param("127.0.0.1", "8554", "/x"), 1, 0);
        const std::string response =
            kq_rtsp_test::Fixture(std::string("gst/") + e.mount + ".describe");
        ASSERT_EQ(state.read_response(response.data(), response.size()),
                  static_cast<int>(response.size()))
            << e.mount;
        const std::string base = state.parser->get_header("content-base");
        ASSERT_EQ(base.compare(0, 17, "rtsp://127.0.0.1:"), 0) << base;
        EXPECT_EQ(state.check_response(rtsp::client::kind_describe), rtsp::client::check_result::ok)
            << e.mount;
        ExpectMedia(state.media, e, base, std::string("GStreamer ") + e.mount);
        // None of these descriptions may yield a back-channel control.
        EXPECT_EQ(state.talkback_control, "") << e.mount;
    }
}

// ffmpeg's bodies for the same mounts go straight to parse_sdp, with no response or session state.
// The base URL has no control lines to be resolved against.
TEST(Sdp, FfmpegDescriptionsOfTheSameMedia)
{
    for (const Expected& e : kMounts) {
        media_info media;
        std::string talkback;
        const std::string sdp = kq_rtsp_test::Fixture(std::string("ffmpeg/") + e.mount + ".sdp");
        // A missing fixture reads as an empty string. This assert reports it by mount instead of
        // as a run of field mismatches.
        ASSERT_FALSE(sdp.empty()) << e.mount;
        rtsp::client::parse_sdp(sdp, "rtsp://192.0.2.7:554/live", media, talkback);
        // A copy, so the mjpeg override does not change the shared table for later rows.
        Expected expected = e;
        if (std::string(e.mount) == "mjpeg") {
            expected.codec = "";  // ffmpeg names payload type 26 without an rtpmap line
        }
        ExpectMedia(media, expected, "", std::string("ffmpeg ") + e.mount);
        // ffmpeg writes no control lines: no usable video description.
        EXPECT_EQ(media.video_control, "") << e.mount;
    }
}

// Holds both outputs of parse_sdp, so a test can keep them in one value.
struct Parsed
{
    media_info media;
    std::string talkback;
};

// The default base has no trailing slash. The ControlUrls test shows that exactly one slash is put
// between it and a relative control.
Parsed Parse(const std::string& body, const std::string& base = "rtsp://192.0.2.7/live")
{
    Parsed p;
    rtsp::client::parse_sdp(body, base, p.media, p.talkback);
    return p;
}

// Prefixes the session-level v=, o=, s= and t= lines, each ended by CR LF, so test bodies hold
// only media sections. Callers must end their own lines with CR LF too.
std::string Sdp(const std::string& sections)
{
    return "v=0\r\no=- 0 0 IN IP4 192.0.2.7\r\ns=cam\r\nt=0 0\r\n" + sections;
}

TEST(Sdp, ControlUrls)
{
    // A video section, a plain audio section and a sendonly audio section. The first audio section
    // becomes audio_control and the sendonly one becomes talkback.
    const std::string body =
        Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
            "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n"
            "m=audio 0 RTP/AVP 0\r\na=sendonly\r\na=control:trackID=3\r\n");
    for (const char* base : {"rtsp://192.0.2.7/live", "rtsp://192.0.2.7/live/"}) {
        const Parsed p = Parse(body, base);
        EXPECT_EQ(p.media.video_control, "rtsp://192.0.2.7/live/trackID=1") << base;
        EXPECT_EQ(p.media.audio_control, "rtsp://192.0.2.7/live/trackID=2") << base;
        EXPECT_EQ(p.talkback, "rtsp://192.0.2.7/live/trackID=3") << base;
    }
    const Parsed absolute = Parse(Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                      "a=control:rtsp://192.0.2.7/live/trackID=0\r\n"));
    EXPECT_EQ(absolute.media.video_control, "rtsp://192.0.2.7/live/trackID=0");
    // With an empty base, a relative control comes back unchanged.
    EXPECT_EQ(Parse(Sdp("m=video 0 RTP/AVP 96\r\na=control:t1\r\n"), "").media.video_control, "t1");
    // A bare "a=control" with no colon leaves the control empty.
    EXPECT_EQ(Parse(Sdp("m=video 0 RTP/AVP 96\r\na=control\r\n")).media.video_control, "");
}

TEST(Sdp, LinesEndWithCarriageReturnAndLineFeed)
{
    // The last line without CR LF is lost; a CR without LF ends the reading.
    EXPECT_EQ(Parse(Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:t1"))
                  .media.video_control,
              "");
    // The codec is empty too, so the line that holds the lone CR is dropped as a whole, not cut at
    // the CR.
    const Parsed cut = Parse(Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\rx\r\n"
                                 "a=control:t1\r\n"));
    EXPECT_EQ(cut.media.video_codec, "");
    EXPECT_EQ(cut.media.video_control, "");
    // With LF-only endings no line is taken at all, so not even the rtpmap codec is found.
    const Parsed lf = Parse("v=0\nm=video 0 RTP/AVP 96\na=rtpmap:96 H264/90000\na=control:t1\n");
    EXPECT_EQ(lf.media.video_codec, "");
}

// Each fmtp line is placed in a one-video-section body. Its base64 sets are compared as hex after
// decoding.
TEST(Sdp, ParameterSets)
{
    struct Case
    {
        const char* name;
        const char* fmtp;
        const char* sps;
        const char* pps;
        const char* vps;
    };
    // The rows pin the sorting: sets go to slots by NAL type, not by their order. A second PPS is
    // appended after a 00000001 start code. Sets that fail to decode are skipped. A set of neither
    // type is dropped.
    const Case cases[] = {
        {"two sets", "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==;profile-level-id=42001f",
         "6742001f95a814016e40", "68ce3c80", ""},
        {"H.265 sets",
         "sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwA8lZgJ;sprop-sps=QgEBAWAAAAMAkAAAAwAAAwA8oBYgJFllZpJMrwFoCAAAAwAIAAADAMhA;sprop-pps=RAHBcrRiQA==",
         kH265Sps, kH265Pps, kH265Vps},
        {"three sets: the second PPS joined with a start code",
         "sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==,aMuDyyA=", "6742001f95a814016e40",
         "68ce3c80"
         "00000001"
         "68cb83cb20",
         ""},
        {"sets placed by NAL type",
         "sprop-parameter-sets=aM48gA==,Z0IAH5WoFAFuQA==", "6742001f95a814016e40", "68ce3c80", ""},
        {"a set that does not decode is dropped",
         "sprop-parameter-sets=Z0IAH5WoFAFuQA==,!!bad!!,aM48gA==", "6742001f95a814016e40",
         "68ce3c80", ""},
        {"only bad sets", "sprop-parameter-sets=!!bad!!,%%", "", "", ""},
        {"one set", "sprop-parameter-sets=Z0IAH5WoFAFuQA==", "6742001f95a814016e40", "", ""},
        {"a SEI set is not a parameter set", "sprop-parameter-sets=Z0IAH5WoFAFuQA==,BgUB",
         "6742001f95a814016e40", "", ""},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(Sdp(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                               "a=fmtp:96 ") +
                                   c.fmtp + "\r\na=control:t1\r\n"));
        EXPECT_EQ(Hex(p.media.sps), c.sps) << c.name;
        EXPECT_EQ(Hex(p.media.pps), c.pps) << c.name;
        EXPECT_EQ(Hex(p.media.vps), c.vps) << c.name;
    }
    // An a=fmtp line before the first media line, or in an audio section, is not the video's.
    const Parsed early =
        Parse(Sdp("a=fmtp:96 sprop-parameter-sets=Z0IAH5WoFAFuQA==\r\n"
                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                  "m=audio 0 RTP/AVP 97\r\na=fmtp:97 sprop-parameter-sets=aM48gA==\r\n"));
    // Both stay empty, because neither fmtp line belongs to the video section.
    EXPECT_EQ(early.media.sps, "");
    EXPECT_EQ(early.media.pps, "");
}

// Each section gets "a=control:a1" appended. Each row pins the codec, rate and bits together. Rows
// with hasAudio 0 show that an unlisted combination turns audio off entirely, not just its codec.
TEST(Sdp, AudioTable)
{
    struct Case
    {
        const char* section;
        int hasAudio;
        unsigned codec, rate, bits;
    };
    // When an rtpmap line is present, it decides the codec, even if the m= line lists no payload
    // or a different one. Without rtpmap, the first payload type on the m= line is used: "15 0"
    // gives 31, not the 2 that payload 0 alone gives.
    const Case cases[] = {
        {"m=audio 0 RTP/AVP 0", 1, 2, 8000, 16},
        {"m=audio 0 RTP/AVP 8", 1, 1, 8000, 16},
        {"m=audio 0 RTP/AVP 15 0", 1, 31, 8000, 16},
        {"m=audio 0 RTP/AVP 5", 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/2", 1, 28, 8000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/8000", 1, 6, 8000, 32},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-16/8000", 1, 4, 8000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/1", 1, 1, 8000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000", 1, 28, 48000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000", 1, 10, 16000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/8000", 0, 0, 0, 0},
        // A trailing channel count of 1 is the default: it matches the row without one.
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/1", 1, 28, 48000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/1", 1, 28, 48000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1", 1, 10, 16000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/8000/1", 1, 28, 8000, 16},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/8000/1", 1, 6, 8000, 32},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-40/8000/1", 1, 7, 8000, 40},
        // Other channel counts stay outside the table, and so does a bare "/1".
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2", 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/2/1", 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000/1", 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/1", 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP\r\na=rtpmap:97 G726-40/8000", 1, 7, 8000, 40},
        {"m=audio 0 RTP/AVP x 0\r\na=rtpmap:97 G726-24/8000", 1, 5, 8000, 24},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap97", 0, 0, 0, 0},
    };
    // The section text labels each failing row.
    for (const Case& c : cases) {
        const Parsed p = Parse(Sdp(std::string(c.section) + "\r\na=control:a1\r\n"));
        EXPECT_EQ(p.media.has_audio, c.hasAudio) << c.section;
        EXPECT_EQ(p.media.audio_codec, c.codec) << c.section;
        EXPECT_EQ(p.media.audio_rate, c.rate) << c.section;
        EXPECT_EQ(p.media.audio_bits, c.bits) << c.section;
    }
}

// The sendonly line comes after the control, yet the control still ends up in talkback. A back
// channel as the only audio sets has_audio to 1 but leaves codec, rate, bits and audio_control
// empty.
TEST(Sdp, BackChannelAloneSetsAudioButNoCodec)
{
    const Parsed p = Parse(Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"
                               "m=audio 0 RTP/AVP 0\r\na=control:back\r\na=sendonly\r\n"));
    EXPECT_EQ(p.media.has_audio, 1);
    EXPECT_EQ(p.media.audio_codec, 0u);
    EXPECT_EQ(p.media.audio_rate, 0u);
    EXPECT_EQ(p.media.audio_bits, 0u);
    EXPECT_EQ(p.media.audio_control, "");
    EXPECT_EQ(p.talkback, "rtsp://192.0.2.7/live/back");
}

// Kept rules, each pinned by a fixture.
TEST(Sdp, KeptAacSpellingsTurnAudioOff)
{
    // audio_control is filled even though has_audio is 0, so the two fields are set independently.
    const Parsed p = Parse(kq_rtsp_test::Fixture("kept/aac-spellings.sdp"));
    EXPECT_EQ(p.media.video_codec, "H264");
    EXPECT_EQ(p.media.has_audio, 0);
    EXPECT_EQ(p.media.audio_codec, 0u);
    EXPECT_EQ(p.media.audio_control, "rtsp://192.0.2.7/live/track2");
}

// The DESCRIBE check fails when the video codec stays empty, even though a video control was
// resolved.
TEST(Sdp, KeptJpegWithoutRtpmapFailsDescribe)
{
    rtsp::client::session_state state(kq_rtsp_test::Param(), 1, 0);
    const std::string response = kq_rtsp_test::Fixture("kept/jpeg-no-rtpmap.describe");
    ASSERT_EQ(state.read_response(response.data(), response.size()),
              static_cast<int>(response.size()));
    EXPECT_EQ(state.check_response(rtsp::client::kind_describe),
              rtsp::client::check_result::failed);
    EXPECT_EQ(state.media.video_codec, "");
    // The expected control joins Param's default host, port and path with track1.
    EXPECT_EQ(state.media.video_control, "rtsp://192.0.2.7:554/ch1/track1");
}

}  // namespace
