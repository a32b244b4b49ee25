// The session state: request texts, response checks, Session headers and the text helpers.

#include "onvif/rtsp/session_state.h"
#include "onvif/rtsp/text_utils.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using rtsp::client::check_result;
using rtsp::client::session_state;

// Feeds a whole response and requires read_response to report every byte consumed; its int result
// needs the size cast. A failed ASSERT returns only from this helper, so the calling test keeps
// running.
void Read(session_state& state, const std::string& response)
{
    ASSERT_EQ(state.read_response(response.data(), response.size()),
              static_cast<int>(response.size()))
        << response;
}

// CSeq starts at 1 and rises by one per format_request. Headers are written in the given order,
// and empty values are kept, as "Authorization: " shows. The third argument replaces the request
// URL.
TEST(SessionRequests, GoldenTextOverTcp)
{
    session_state state(kq_rtsp_test::Param(), 1, 0);
    state.format_request("OPTIONS", {});
    EXPECT_EQ(state.request_text, "OPTIONS rtsp://192.0.2.7:554/ch1 RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    state.format_request(
        "SETUP", {{"Authorization", ""}, {"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}},
        "rtsp://192.0.2.7:554/ch1/trackID=1");
    EXPECT_EQ(state.request_text,
              "SETUP rtsp://192.0.2.7:554/ch1/trackID=1 RTSP/1.0\r\nCSeq: 2\r\n"
              "Authorization: \r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
}

// Over both tunnels, request_text is the base64 of the plain request. The first request here
// carries CSeq 2, not the 1 seen over TCP.
TEST(SessionRequests, GoldenTextThroughTheTunnel)
{
    for (int transport : {rtsp::client::transport_http, rtsp::client::transport_https}) {
        rtsp::client::client_param param = kq_rtsp_test::Param();
        param.transport = transport;
        session_state state(param, 1, 0);
        state.format_request("OPTIONS", {});
        // base64 of "OPTIONS rtsp://192.0.2.7:554/ch1 RTSP/1.0\r\nCSeq: 2\r\n\r\n"
        EXPECT_EQ(state.request_text,
                  "T1BUSU9OUyBydHNwOi8vMTkyLjAuMi43OjU1NC9jaDEgUlRTUC8xLjANCkNTZXE6IDINCg0K");
        // Decoding in place must give back the exact plain text.
        std::string decoded = state.request_text;
        ASSERT_TRUE(rtsp::client::base64_decode(decoded));
        EXPECT_EQ(decoded, "OPTIONS rtsp://192.0.2.7:554/ch1 RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    }
}

// A Content-Base in a read answer becomes the URL of later requests. CSeq is still 1 because no
// request was formatted before.
TEST(SessionRequests, ContentBaseMovesTheBaseUrl)
{
    session_state state(kq_rtsp_test::Param(), 1, 0);
    // Content-Length 4 matches "v=0\n" exactly, so the answer is complete and Read's byte-count
    // assert holds.
    Read(state, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Base: rtsp://192.0.2.7:554/other/\r\n"
                "Content-Length: 4\r\n\r\nv=0\n");
    state.format_request("PLAY", {{"Session", "A1"}});
    EXPECT_EQ(state.request_text,
              "PLAY rtsp://192.0.2.7:554/other/ RTSP/1.0\r\nCSeq: 1\r\nSession: A1\r\n\r\n");
}

// Method names are matched case-sensitively, and spaces after commas do not matter. The third row,
// which lacks PLAY and OPTIONS, fails, and so does an empty list.
TEST(SessionChecks, PublicLists)
{
    struct Case
    {
        const char* publicHeader;
        check_result result;
    };
    const Case cases[] = {
        {"OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN", check_result::ok},
        {"OPTIONS,DESCRIBE,SETUP,PLAY", check_result::ok},
        {"DESCRIBE, SETUP, TEARDOWN", check_result::failed},
        {"describe, setup, play", check_result::failed},
        {"", check_result::failed},
    };
    for (const Case& c : cases) {
        session_state state(kq_rtsp_test::Param(), 1, 0);
        Read(state,
             std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: ") + c.publicHeader + "\r\n\r\n");
        EXPECT_EQ(state.check_response(rtsp::client::kind_options), c.result) << c.publicHeader;
    }
    // GStreamer's captured OPTIONS answer must pass as well.
    session_state gst(kq_rtsp_test::Param(), 1, 0);
    Read(gst, kq_rtsp_test::Fixture("gst/options.rtsp"));
    EXPECT_EQ(gst.check_response(rtsp::client::kind_options), check_result::ok);
}

// Kinds are raw numbers. The rows pin, per kind, which statuses give ok, unauthorized,
// option_not_supported or failed. The unauthorized flag is set exactly in the rows whose result is
// unauthorized, and a 401 for kind 3 is a plain failure.
TEST(SessionChecks, StatusByRequestKind)
{
    struct Case
    {
        int kind;
        const char* head;
        check_result result;
        bool unauthorized;
    };
    // A bare 200 is not enough for kinds 2, 4, 10 and 18. A header named Status_Code makes even a
    // 200 fail.
    const Case cases[] = {
        {0, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", check_result::unauthorized, true},
        {0, "RTSP/1.0 500 Error\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {1, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", check_result::unauthorized, true},
        {15, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", check_result::unauthorized, true},
        {1, "RTSP/1.0 551 Option not supported\r\nCSeq: 1\r\n\r\n",
         check_result::option_not_supported, false},
        {1, "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {3, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {3, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: A1B2C3D4\r\n\r\n", check_result::ok, false},
        {4, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {16, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", check_result::unauthorized, true},
        {16, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: T1;timeout=60\r\n\r\n", check_result::ok,
         false},
        {5, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::ok, false},
        {6, "RTSP/1.0 455 Method Not Valid\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {7, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::ok, false},
        {17, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::ok, false},
        {10, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {2, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {18, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", check_result::failed, false},
        {5, "RTSP/1.0 200 OK\r\nStatus_Code: 999\r\n\r\n", check_result::failed, false},
    };
    // A fresh state per row, so the unauthorized flag of one row cannot carry over to the next.
    for (const Case& c : cases) {
        session_state state(kq_rtsp_test::Param(), 1, 0);
        Read(state, c.head);
        EXPECT_EQ(state.check_response(c.kind), c.result) << c.kind << " " << c.head;
        EXPECT_EQ(state.unauthorized, c.unauthorized) << c.kind << " " << c.head;
    }
}

TEST(SessionChecks, DescribeUsesTheLastBodyAndStopsOnceVideoIsKnown)
{
    // The first check parses the description and sets media.
    session_state state(kq_rtsp_test::Param(), 1, 0);
    Read(state, kq_rtsp_test::Fixture("gst/h264.describe"));
    EXPECT_EQ(state.check_response(rtsp::client::kind_describe), check_result::ok);
    // Once a description was read, later answers are not looked at.
    Read(state, "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n");
    // Still ok after a 404 has been read, because the earlier result stands.
    EXPECT_EQ(state.check_response(rtsp::client::kind_describe), check_result::ok);

    // A 200 without a body reads the body of an earlier answer.
    session_state fresh(kq_rtsp_test::Param(), 1, 0);
    const std::string describe = kq_rtsp_test::Fixture("gst/mjpeg.describe");
    Read(fresh, describe);
    Read(fresh, "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(fresh.check_response(rtsp::client::kind_describe), check_result::ok);
    // The codec comes from the first answer's body, since the second 200 had none.
    EXPECT_EQ(fresh.media.video_codec, "JPEG");
}

// Digits followed by junk, and leading zeros, still match. Absent or non-numeric values fail.
// Values beyond 32 bits fail instead of wrapping: 4294967301 is 2^32 + 5 and would otherwise equal
// 5.
TEST(SessionChecks, CSeq)
{
    struct Case
    {
        const char* header;
        int cseq;
        bool ok;
    };
    const Case cases[] = {
        {"CSeq: 5\r\n", 5, true},           {"CSeq: 5abc\r\n", 5, true},
        {"CSeq: 6\r\n", 5, false},          {"", 5, false},
        {"CSeq: abc\r\n", 5, false},        {"CSeq: 05\r\n", 5, true},
        {"CSeq: 4294967301\r\n", 5, false}, {"CSeq: 99999999999999999999999\r\n", 5, false},
    };
    for (const Case& c : cases) {
        session_state state(kq_rtsp_test::Param(), 1, 0);
        // Set directly, because check_cseq compares the answer with this field.
        state.cseq = c.cseq;
        Read(state, std::string("RTSP/1.0 200 OK\r\n") + c.header + "\r\n");
        EXPECT_EQ(state.check_cseq(), c.ok) << c.header;
    }
}

// The id is the text before the first ';'. A missing timeout gives 0. A bad value, or any extra
// parameter, gives 60. Keep-alive is a third of the timeout for 30 and 60, and 20 when the timeout
// is 0 or as small as 2. A leading ';' makes the whole header the id.
TEST(SessionHeader, VariantsAndKeepAliveIntervals)
{
    struct Case
    {
        const char* header;
        const char* id;
        unsigned timeout;
        unsigned keepalive;
    };
    const Case cases[] = {
        {"A1B2C3D4", "A1B2C3D4", 0, 20},
        {"A1B2C3D4;timeout=60", "A1B2C3D4", 60, 20},
        {"A1B2C3D4;timeout=30", "A1B2C3D4", 30, 10},
        {"A1B2C3D4;timeout=2", "A1B2C3D4", 2, 20},
        {"A1B2C3D4;timeout=abc", "A1B2C3D4", 60, 20},
        {"A1B2C3D4;timeout=90;foo=1", "A1B2C3D4", 60, 20},
        {"A1B2C3D4;foo=1", "A1B2C3D4", 60, 20},
        {"A1B2C3D4;timeout=-1", "A1B2C3D4", 60, 20},
        {";timeout=30", ";timeout=30", 0, 20},
    };
    for (const Case& c : cases) {
        session_state state(kq_rtsp_test::Param(), 1, 0);
        Read(state, std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: ") + c.header + "\r\n\r\n");
        // false selects the main session. The next test uses true for the back channel.
        state.parse_session(false);
        EXPECT_EQ(state.media.session_id, c.id) << c.header;
        EXPECT_EQ(state.media.session_timeout, c.timeout) << c.header;
        EXPECT_EQ(state.keepalive_seconds(), c.keepalive) << c.header;
    }
}

// While resuming, the stored id is kept but the timeout is updated. A later Session header without
// a timeout leaves 30 in place.
TEST(SessionHeader, ResumingKeepsTheIdAndBackChannelTakesItsOwn)
{
    session_state state(kq_rtsp_test::Param(), 1, 0);
    state.media.session_id = "OLD";
    state.resuming = true;
    Read(state, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: NEW;timeout=30\r\n\r\n");
    state.parse_session(false);
    EXPECT_EQ(state.media.session_id, "OLD");
    EXPECT_EQ(state.media.session_timeout, 30u);
    Read(state, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: NEW\r\n\r\n");
    state.parse_session(false);
    EXPECT_EQ(state.media.session_id, "OLD");
    EXPECT_EQ(state.media.session_timeout, 30u);

    // Reads the back-channel id from the answer already read, with no new Read. The ";timeout=60"
    // part is stripped, leaving "T9".
    state.parse_session(true);
    EXPECT_EQ(state.talkback_session, "NEW");
    Read(state, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: T9;timeout=60\r\n\r\n");
    state.parse_session(true);
    EXPECT_EQ(state.talkback_session, "T9");

    // With no Session header at all, both id and timeout are cleared, even though resuming is
    // still set.
    Read(state, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    state.parse_session(false);
    EXPECT_EQ(state.media.session_id, "");
    EXPECT_EQ(state.media.session_timeout, 0u);
}

// Every vector must round-trip in place. Empty input makes both calls return false. 0x00 0xff 0xfe
// gives "AP/+", which covers both non-alphanumeric digits, and unpadded text still decodes.
TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        std::string text = v.first;
        EXPECT_TRUE(rtsp::client::base64_encode(text));
        EXPECT_EQ(text, v.second);
        EXPECT_TRUE(rtsp::client::base64_decode(text));
        EXPECT_EQ(text, v.first);
    }
    std::string empty;
    EXPECT_FALSE(rtsp::client::base64_encode(empty));
    EXPECT_FALSE(rtsp::client::base64_decode(empty));
    std::string bytes("\x00\xff\xfe", 3);
    ASSERT_TRUE(rtsp::client::base64_encode(bytes));
    EXPECT_EQ(bytes, "AP/+");
    std::string unpadded = "Zm9vYg";
    EXPECT_TRUE(rtsp::client::base64_decode(unpadded));
    EXPECT_EQ(unpadded, "foob");
}

// A failed decode leaves the input minus at most two trailing '=': "Zg===" is left as "Zg=", and
// "Zg=a" stays unchanged.
TEST(Base64, BadTextKeepsItsTextWithoutTrailingPadding)
{
    for (const char* bad : {"Zm9v!A==", "Zm 9v", "Z", "Zm9vY", "Zg=a", "Zg==="}) {
        std::string text = bad;
        EXPECT_FALSE(rtsp::client::base64_decode(text)) << bad;
        std::string expected = bad;
        for (int i = 0; i < 2 && !expected.empty() && expected.back() == '='; ++i) {
            expected.pop_back();
        }
        EXPECT_EQ(text, expected) << bad;
    }
}

// split_text keeps empty pieces, trailing ones included, and empty input gives one empty piece.
// split_comma_set trims spaces, drops duplicates and keeps a single empty entry from ",,".
TEST(TextSplit, PiecesAndCommaSets)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(rtsp::client::split_text("a;b;;c;", ';'), (V{"a", "b", "", "c", ""}));
    EXPECT_EQ(rtsp::client::split_text("", ';'), (V{""}));
    EXPECT_EQ(rtsp::client::split_text("abc", ';'), (V{"abc"}));
    using S = std::set<std::string>;
    EXPECT_EQ(rtsp::client::split_comma_set(" PLAY , SETUP,PLAY,, DESCRIBE "),
              (S{"", "DESCRIBE", "PLAY", "SETUP"}));
}

}  // namespace
