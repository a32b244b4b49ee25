// The requests a session sends, byte for byte: request lines, header order, CSeq, and which
// requests carry an Authorization computed for which method and URI. Digest answers are checked
// against a digest worked out here from the challenge (the form without qop).

#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/request_builder.h"
#include "onvif/rtsp/session_state.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using rtsp::client::build_request;
using rtsp::client::check_result;
using rtsp::client::session_state;

// Records what the dispatch does with a connection.
struct RecordingConnection
{
    // Each buffer handed to write, copied as a string in call order; the dispatch test compares
    // the first one against request_text.
    std::vector<std::string> written;
    int closes = 0;
    int completions = 0;

    // Records the bytes and calls the handler at once with status 0 and the full size, so every
    // completion has happened before dispatch_request returns.
    template <class Handler>
    void write(const void* data, std::size_t size, Handler&& handler)
    {
        written.emplace_back(static_cast<const char*>(data), size);
        handler(0, size);
    }
    void close() { ++closes; }
};

// These must match the literals hard-coded in ExpectedDigest ("cams" and "5e1f00d2"); changing one
// constant without the other breaks every digest comparison.
const char kRealm[] = "cams";
const char kNonce[] = "5e1f00d2";

// A host of its own: the process remembers which hosts offered Digest.
rtsp::client::client_param DigestParam()
{
    return kq_rtsp_test::Param("198.51.100.40", "554", "/live/main");
}

// The whole response must be consumed and its CSeq must match the last request before it is
// classified; a failed ASSERT here returns only from this helper, not from the calling test.
void Answer(session_state& state, const std::string& response, int kind, check_result expected)
{
    ASSERT_EQ(state.read_response(response.data(), response.size()),
              static_cast<int>(response.size()));
    ASSERT_TRUE(state.check_cseq());
    ASSERT_EQ(state.check_response(kind), expected);
}

// Echoes the caller's CSeq so check_cseq passes, and offers neither qop nor algorithm, so the
// expected answer is the plain form built by ExpectedDigest.
std::string Challenge(int cseq)
{
    return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + std::to_string(cseq) +
           "\r\nWWW-Authenticate: Digest realm=\"" + kRealm + "\", nonce=\"" + kNonce +
           "\"\r\n\r\n";
}

// Expects the session to carry user admin and password s3cret-Pw: response = MD5(HA1:nonce:HA2),
// with HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri), fields joined by commas without
// spaces.
std::string ExpectedDigest(const std::string& method, const std::string& uri)
{
    const std::string ha1 = rtsp::client::md5_hex("admin:" + std::string(kRealm) + ":s3cret-Pw");
    const std::string ha2 = rtsp::client::md5_hex(method + ":" + uri);
    return "Digest username=\"admin\",realm=\"cams\",nonce=\"5e1f00d2\",uri=\"" + uri +
           "\",response=\"" + rtsp::client::md5_hex(ha1 + ":" + kNonce + ":" + ha2) + "\"";
}

// The value of the one header `name` in a request text; "<none>" without it.
std::string Header(const std::string& text, const std::string& name)
{
    // The leading CRLF keeps the request line from matching and makes name match a whole header
    // name; only the first occurrence is read.
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return "<none>";
    }
    const std::size_t start = at + key.size();
    // Without a closing CRLF, find gives npos, and substr then runs to the end of the text.
    return text.substr(start, text.find("\r\n", start) - start);
}

TEST(RequestBuilder, SequenceAfterAnOptionsChallenge)
{
    session_state state(DigestParam(), 1, 0);
    const std::string base = "rtsp://198.51.100.40:554/live/main";
    // false means no fresh Authorization is computed; with no challenge seen yet, the first
    // OPTIONS goes out bare with CSeq 1.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_options, false));
    EXPECT_EQ(state.request_text, "OPTIONS " + base + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    Answer(state, Challenge(1), rtsp::client::kind_options, check_result::unauthorized);

    // true computes a new digest for OPTIONS and the base URL; the CSeq advances to 2.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_options, true));
    const std::string options_auth = ExpectedDigest("OPTIONS", base);
    EXPECT_EQ(state.request_text, "OPTIONS " + base + " RTSP/1.0\r\nCSeq: 2\r\nAuthorization: " +
                                      options_auth + "\r\n\r\n");
    Answer(state, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nPublic: DESCRIBE, SETUP, PLAY\r\n\r\n",
           rtsp::client::kind_options, check_result::ok);

    // DESCRIBE without a fresh value repeats the stored one after Accept.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_describe, false));
    EXPECT_EQ(state.request_text, "DESCRIBE " + base +
                                      " RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\n"
                                      "Authorization: " +
                                      options_auth + "\r\n\r\n");

    // With the control URLs and session id set directly, the video SETUP still carries no Session
    // header, while the audio SETUP that follows does.
    state.media.video_control = base + "/trackID=0";
    state.media.audio_control = base + "/trackID=1";
    state.media.session_id = "77AB";
    // Even with false, SETUP gets a digest computed for SETUP and the track URI, unlike DESCRIBE,
    // which reused the OPTIONS value; Authorization comes before Transport.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_setup_video, false));
    EXPECT_EQ(state.request_text, "SETUP " + base +
                                      "/trackID=0 RTSP/1.0\r\nCSeq: 4\r\n"
                                      "Authorization: " +
                                      ExpectedDigest("SETUP", base + "/trackID=0") +
                                      "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    // Audio takes interleaved channels 2-3 and puts Session after Transport.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_setup_audio, false));
    EXPECT_EQ(state.request_text, "SETUP " + base +
                                      "/trackID=1 RTSP/1.0\r\nCSeq: 5\r\n"
                                      "Authorization: " +
                                      ExpectedDigest("SETUP", base + "/trackID=1") +
                                      "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"
                                      "Session: 77AB\r\n\r\n");

    // tail is every header after Authorization, in order; only the first PLAY carries Range
    // npt=0.000-, and the resumed PLAY does not.
    struct Row
    {
        int kind;
        const char* method;
        const char* tail;
    };
    const Row rows[] = {
        {rtsp::client::kind_play, "PLAY", "Session: 77AB\r\nRange: npt=0.000-\r\n"},
        {rtsp::client::kind_get_parameter, "GET_PARAMETER", "Session: 77AB\r\n"},
        {rtsp::client::kind_pause, "PAUSE", "Session: 77AB\r\n"},
        {rtsp::client::kind_play_resume, "PLAY", "Session: 77AB\r\n"},
    };
    // CSeq goes on from 5; it rises by one on each build even though these requests get no answer.
    int cseq = 6;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(build_request(state, row.kind, true));
        // Every one of these kinds targets the base URL, and the digest is computed for that URL.
        EXPECT_EQ(state.request_text, std::string(row.method) + " " + base +
                                          " RTSP/1.0\r\nCSeq: " + std::to_string(cseq++) +
                                          "\r\nAuthorization: " + ExpectedDigest(row.method, base) +
                                          "\r\n" + row.tail + "\r\n");
    }
}

TEST(RequestBuilder, WithoutAChallengeNoRequestCarriesAuthorization)
{
    // Default Param host, for which no challenge has been seen, so no request may carry
    // Authorization.
    session_state state(kq_rtsp_test::Param(), 1, 0);
    state.media.video_control = "rtsp://192.0.2.7:554/ch1/v";
    state.media.audio_control = "";
    state.media.session_id = "S1";
    // Numeric kinds; the streamed kind names the iteration that failed.
    for (int kind : {0, 1, 3, 4, 5, 6, 7, 10}) {
        ASSERT_TRUE(build_request(state, kind, false)) << kind;
        EXPECT_EQ(Header(state.request_text, "Authorization"), "<none>") << kind;
    }
    // An empty control URL sends the SETUP to the base URL.
    ASSERT_TRUE(build_request(state, rtsp::client::kind_setup_audio, false));
    EXPECT_EQ(state.request_text.rfind("SETUP rtsp://192.0.2.7:554/ch1 RTSP/1.0\r\n", 0), 0u);
}

TEST(RequestBuilder, ResumedSessionAndBackChannel)
{
    session_state state(kq_rtsp_test::Param(), 1, 0);
    state.media.session_id = "S9";
    state.resuming = true;
    // cseq holds the last CSeq used: with 11 here, the next request carries 12.
    state.cseq = 11;
    ASSERT_TRUE(build_request(state, rtsp::client::kind_play, false));
    EXPECT_EQ(state.request_text,
              "PLAY rtsp://192.0.2.7:554/ch1 RTSP/1.0\r\nCSeq: 12\r\nSession: S9\r\n\r\n");
    ASSERT_TRUE(build_request(state, rtsp::client::kind_setup_audio, false));
    // While resuming, the audio SETUP omits Session even though session_id is set.
    EXPECT_EQ(Header(state.request_text, "Session"), "<none>");

    state.talkback_control = "rtsp://192.0.2.7:554/ch1/back";
    state.talkback_session = "T7";
    ASSERT_TRUE(build_request(state, rtsp::client::kind_describe_backchannel, false));
    EXPECT_EQ(Header(state.request_text, "Require"), "www.onvif.org/ver20/backchannel");
    ASSERT_TRUE(build_request(state, rtsp::client::kind_setup_backchannel, false));
    // CSeq 15 follows the backchannel DESCRIBE at 14; the URL comes from talkback_control,
    // channels are 4-5, Require follows Transport, and there is no Session.
    EXPECT_EQ(state.request_text, "SETUP rtsp://192.0.2.7:554/ch1/back RTSP/1.0\r\nCSeq: 15\r\n"
                                  "Transport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n"
                                  "Require: www.onvif.org/ver20/backchannel\r\n\r\n");
    ASSERT_TRUE(build_request(state, rtsp::client::kind_play_backchannel, false));
    // The backchannel PLAY uses talkback_session (T7), not the media session S9.
    EXPECT_EQ(Header(state.request_text, "Session"), "T7");
}

TEST(RequestBuilder, DispatchWritesRequestsAndClosesOnOtherKinds)
{
    session_state state(kq_rtsp_test::Param(), 1, 0);
    RecordingConnection connection;
    int calls = 0;
    // For OPTIONS, dispatch builds the request, writes request_text and completes through the
    // connection once.
    rtsp::client::dispatch_request(
        state, rtsp::client::kind_options, connection, [&](int, std::size_t) { ++calls; }, false);
    ASSERT_EQ(connection.written.size(), 1u);
    EXPECT_EQ(connection.written[0], state.request_text);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(connection.closes, 0);

    // Nine kinds, -1 included: each must clear request_text and close the connection without
    // writing, calling the handler or advancing CSeq.
    for (int kind : {2, 8, 9, 11, 12, 13, 14, 18, -1}) {
        state.request_text = "left over";
        rtsp::client::dispatch_request(
            state, kind, connection, [&](int, std::size_t) { ++calls; }, false);
        EXPECT_TRUE(state.request_text.empty()) << kind;
    }
    EXPECT_EQ(connection.written.size(), 1u);
    EXPECT_EQ(connection.closes, 9);
    EXPECT_EQ(calls, 1);
    // Only the single OPTIONS advanced the counter from its starting value.
    EXPECT_EQ(state.cseq, 1);
}

}  // namespace
