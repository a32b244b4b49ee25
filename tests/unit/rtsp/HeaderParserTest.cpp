// The response head parser and the response reader, on hand-made heads and on captured answers.

#include "onvif/rtsp/header_parser.h"
#include "onvif/rtsp/session_state.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rtsp::helper::header_parser;

// Holds what Feed learned: the parser's last answer and how many characters it took to reach it.
struct Fed
{
    header_parser::parse_result result = header_parser::indeterminate;
    size_t at = 0;  // characters consumed up to the first result that is not indeterminate
};

// Feeds the text one character at a time and stops at the first answer other than indeterminate.
// If the text runs out first, the result stays indeterminate and at equals the text's length. For
// example, "RTSP/1.0 200 OK\r\n\r\n" gives good with at 19.
Fed Feed(header_parser& parser, const std::string& text)
{
    Fed fed;
    for (char c : text) {
        ++fed.at;
        fed.result = parser.consume(c);
        // Stopping here leaves the trailing characters unfed, so the "\rX" cases show that an
        // answer is kept once it is given.
        if (fed.result != header_parser::indeterminate) {
            break;
        }
    }
    return fed;
}

// Headers are looked up by lower-case name, as the table shows: "Session" and "SESSION" land under
// "session". A repeated header is joined with ';'.
TEST(HeaderParser, HeadCases)
{
    struct Case
    {
        const char* name;
        std::string head;
        header_parser::parse_result result;
        const char* header;  // looked up after the feed
        std::string value;
    };
    // The value is checked for bad and indeterminate heads too. It shows what the parser had
    // stored when it stopped, such as "200" before a lone CR, or "/a/../b" despite the bad answer.
    const Case cases[] = {
        {"plain head", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", header_parser::good, "cseq", "2"},
        {"status code", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", header_parser::good, "status_code",
         "200"},
        {"no reason phrase", "RTSP/1.0 200\r\n\r\n", header_parser::bad, "status_code", ""},
        {"no headers", "RTSP/1.0 404 Not Found\r\n\r\n", header_parser::good, "status_code", "404"},
        {"any character between the version digits", "RTSP/1x0 200 OK\r\n\r\n", header_parser::good,
         "status_code", "200"},
        {"no blank after the colon", "RTSP/1.0 200 OK\r\nCSeq:5\r\n\r\n", header_parser::good,
         "cseq", "5"},
        {"trailing blanks stay", "RTSP/1.0 200 OK\r\nCSeq:  5  \r\n\r\n", header_parser::good,
         "cseq", "5  "},
        {"tab before the value", "RTSP/1.0 200 OK\r\nCSeq:\t7\r\n\r\n", header_parser::good, "cseq",
         "7"},
        {"repeated header joined with ;", "RTSP/1.0 200 OK\r\nSession: A\r\nSESSION: B\r\n\r\n",
         header_parser::good, "session", "A;B"},
        {"empty value replaced", "RTSP/1.0 200 OK\r\nX-Empty:\r\nX-Empty: v\r\n\r\n",
         header_parser::good, "x-empty", "v"},
        {"empty value after a value", "RTSP/1.0 200 OK\r\nX-Empty: v\r\nX-Empty:\r\n\r\n",
         header_parser::good, "x-empty", "v;"},
        {"status_code header joins the code", "RTSP/1.0 200 OK\r\nStatus_Code: 999\r\n\r\n",
         header_parser::good, "status_code", "200;999"},
        {"blank before the colon stays in the name", "RTSP/1.0 200 OK\r\nCSeq : 3\r\n\r\n",
         header_parser::good, "cseq ", "3"},
        {"empty name", "RTSP/1.0 200 OK\r\n: x\r\n\r\n", header_parser::good, "", "x"},
        {"header without a colon", "RTSP/1.0 200 OK\r\nCSeq 2\r\n\r\n", header_parser::bad, "cseq",
         ""},
        {"high byte in a header", "RTSP/1.0 200 OK\r\nServer: Cam\xe9ra\r\n\r\n",
         header_parser::bad, "server", ""},
        {"high byte in the status line", "RTSP/1.0 200 \xc3\x89t\xc3\xa9\r\n\r\n",
         header_parser::bad, "status_code", ""},
        {"CR without LF after the status line", "RTSP/1.0 200 OK\rX", header_parser::bad,
         "status_code", "200"},
        {"CR without LF after a header", "RTSP/1.0 200 OK\r\nCSeq: 1\rX", header_parser::bad,
         "cseq", "1"},
        {"CR without LF at the end", "RTSP/1.0 200 OK\r\n\rX", header_parser::bad, "status_code",
         "200"},
        {"bare line feeds never end the status line", "RTSP/1.0 200 OK\nCSeq: 1\n\n",
         header_parser::indeterminate, "status_code", ""},
        {"path with two dots", "RTSP/1.0 200 OK\r\nPath: /a/../b\r\n\r\n", header_parser::bad,
         "path", "/a/../b"},
        {"path without two dots", "RTSP/1.0 200 OK\r\nPath: /a/./b\r\n\r\n", header_parser::good,
         "path", "/a/./b"},
        {"not RTSP", "HTTP/1.1 200 OK\r\n\r\n", header_parser::bad, "status_code", ""},
    };
    // A fresh parser for each case, since a spent parser never changes its answer.
    for (const Case& c : cases) {
        header_parser parser;
        const Fed fed = Feed(parser, c.head);
        EXPECT_EQ(fed.result, c.result) << c.name;
        EXPECT_EQ(parser.get_header(c.header), c.value) << c.name;
        // Good arrives exactly on the final line feed, never earlier, so every character of a good
        // head is consumed.
        if (c.result == header_parser::good) {
            EXPECT_EQ(fed.at, c.head.size()) << c.name << ": good on the last line feed";
        }
    }
}

// The bare LFs stay inside the status line, so "CSeq: 1" never becomes a header. The first CR LF
// ends the status line, and the second ends the head.
TEST(HeaderParser, LineFeedLinesCompleteOnlyWithACarriageReturn)
{
    header_parser parser;
    EXPECT_EQ(Feed(parser, "RTSP/1.0 200 OK\nCSeq: 1\n\r\n\r\n").result, header_parser::good);
    EXPECT_EQ(parser.status_code(), "200");
    EXPECT_EQ(parser.get_header("cseq"), "");
}

// Once bad or good is returned, every further character gets the same answer back.
TEST(HeaderParser, SpentParserKeepsItsAnswer)
{
    header_parser bad;
    EXPECT_EQ(Feed(bad, "RTSP/1.0 200\r").result, header_parser::bad);
    EXPECT_EQ(bad.consume('\n'), header_parser::bad);
    EXPECT_EQ(bad.consume('x'), header_parser::bad);

    header_parser good;
    EXPECT_EQ(Feed(good, "RTSP/1.0 200 OK\r\n\r\n").result, header_parser::good);
    EXPECT_EQ(good.consume('x'), header_parser::good);
}

TEST(HeaderParser, SuccessStatus)
{
    // Each code accepted here has three digits, from 200 to 299.
    for (const char* code : {"200", "201", "299"}) {
        EXPECT_TRUE(header_parser::is_success_status(code)) << code;
    }
    // Rejected: wrong lengths, codes outside 2xx, a joined status_code value, a leading blank and
    // a non-digit.
    for (const char* code :
         {"", "2", "20", "2000", "199", "301", "401", "200;999", " 200", "2a0"}) {
        EXPECT_FALSE(header_parser::is_success_status(code)) << code;
    }
}

// The reader as the session uses it: one span that begins with a response.
TEST(ReadResponse, EveryFixtureReadsTheSameWhateverPieceArrivedFirst)
{
    // Each fixture is read once whole as the reference. Then it is read at every split point, to
    // show that an early partial read leaves no trace.
    for (const std::string& name : kq_rtsp_test::ResponseFixtures()) {
        const std::string response = kq_rtsp_test::Fixture(name);
        ASSERT_FALSE(response.empty()) << name;
        // The index just past the first blank line, where the body begins.
        const size_t head = response.find("\r\n\r\n") + 4;

        rtsp::client::session_state whole(kq_rtsp_test::Param(), 1, 0);
        ASSERT_EQ(whole.read_response(response.data(), response.size()),
                  static_cast<int>(response.size()))
            << name;

        // Split runs up to the full size inclusive. A piece that ends before the head is complete
        // yields -1, and one that holds the whole head yields its own length.
        for (size_t split = 0; split <= response.size(); ++split) {
            rtsp::client::session_state state(kq_rtsp_test::Param(), 1, 0);
            const int first = state.read_response(response.data(), split);
            if (split < head) {
                ASSERT_EQ(first, -1) << name << " split at " << split;
            } else {
                ASSERT_EQ(first, static_cast<int>(split)) << name << " split at " << split;
            }
            // The second piece arrived: the session reads the whole span again.
            ASSERT_EQ(state.read_response(response.data(), response.size()),
                      static_cast<int>(response.size()))
                << name << " split at " << split;
            // After the reread, headers, body and base URL must match the single read exactly.
            ASSERT_EQ(state.parser->headers(), whole.parser->headers()) << name;
            ASSERT_EQ(state.body, whole.body) << name;
            ASSERT_EQ(state.base_url(), whole.base_url()) << name;
        }
    }
}

// The limit comes from kMaxResponseHead, and the expected result is computed from it rather than
// written out.
TEST(ReadResponse, HeadOf4095CharactersIsReadAnd4096Fails)
{
    const std::string start = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Pad: ";
    for (size_t total : {4094u, 4095u, 4096u, 4097u}) {
        // The padding makes the head exactly total characters long. The start is 33 characters, so
        // a total of 4095 gives 4058 'p's plus the final CR LF CR LF.
        std::string head = start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n";
        ASSERT_EQ(head.size(), total);
        rtsp::client::session_state state(kq_rtsp_test::Param(), 1, 0);
        // A head over the limit fails with -1. Otherwise the whole span is consumed.
        const int expected = total <= rtsp::client::kMaxResponseHead ? static_cast<int>(total) : -1;
        EXPECT_EQ(state.read_response(head.data(), head.size()), expected) << total;
        // The limit is on the head: a body after a head of 4,095 characters is read.
        head += "v=0\r\n";
        // A fresh state, so the first read on state cannot affect this one.
        rtsp::client::session_state withBody(kq_rtsp_test::Param(), 1, 0);
        EXPECT_EQ(withBody.read_response(head.data(), head.size()),
                  expected < 0 ? -1 : static_cast<int>(head.size()))
            << total;
    }
}

// base_url begins as the URL from Param, and a Content-Base header replaces it.
TEST(ReadResponse, BodyAndContentBase)
{
    rtsp::client::session_state state(kq_rtsp_test::Param(), 1, 0);
    EXPECT_EQ(state.base_url(), "rtsp://192.0.2.7:554/ch1");
    const std::string withBase =
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Base: rtsp://192.0.2.7:554/ch1/\r\n"
        "Content-Length: 5\r\n\r\nv=0\r\nextra";
    EXPECT_EQ(state.read_response(withBase.data(), withBase.size()),
              static_cast<int>(withBase.size()));
    EXPECT_EQ(state.body, "v=0\r\nextra");  // all of the rest, also past Content-Length
    EXPECT_EQ(state.base_url(), "rtsp://192.0.2.7:554/ch1/");

    // No body: body and base URL stay.
    const std::string noBody =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://elsewhere/\r\n\r\n";
    // The second response is read on the same state to show that a response without a body keeps
    // the earlier body and base URL.
    EXPECT_EQ(state.read_response(noBody.data(), noBody.size()), static_cast<int>(noBody.size()));
    EXPECT_EQ(state.body, "v=0\r\nextra");
    EXPECT_EQ(state.base_url(), "rtsp://192.0.2.7:554/ch1/");

    // A bad head replaces the parser all the same.
    const std::string kept = kq_rtsp_test::Fixture("kept/high-byte.rtsp");
    // The previous response had CSeq 2, so reading "1" afterwards shows that the parser now holds
    // what the fixture's head yielded before it failed.
    EXPECT_EQ(state.read_response(kept.data(), kept.size()), -1);
    EXPECT_EQ(state.parser->get_header("cseq"), "1");
    // An empty span gives -1.
    EXPECT_EQ(state.read_response(nullptr, 0), -1);
}

}  // namespace
