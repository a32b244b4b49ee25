// When a session holds a whole response and when a tunnel's GET answer head is complete: every
// answer is fed as it may arrive, cut at every byte, and must give "need more" for each prefix
// and the same final verdict once whole.

#include "onvif/rtsp/message_reader.h"
#include "onvif/rtsp/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rtsp::client::examine_response;
using rtsp::client::examine_tunnel_head;
using rtsp::client::kTunnelHeadLimit;
using rtsp::client::response_verdict;
using rtsp::client::tunnel_head_verdict;

constexpr std::size_t kBuffer = 1638400;

const char kSdp[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                    "a=rtpmap:96 H264/90000\r\na=control:track1\r\n";

std::string Describe(const std::string& length_line)
{
    return "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Type: application/sdp\r\n" + length_line +
           "\r\n\r\n" + kSdp;
}

// Every prefix shorter than `text` needs more; the whole text gives `whole`. Each prefix is
// examined afresh, and once more by one scan carried over from the prefix before it (as a
// session reading byte by byte does), and by a scan that resumes after a cut at every byte.
void ExpectWholeOnlyAtEnd(const std::string& text, response_verdict whole)
{
    rtsp::client::response_scan carried;
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_EQ(examine_response(text.data(), cut, kBuffer), response_verdict::need_more)
            << "cut at " << cut << " of " << text.size();
        EXPECT_EQ(examine_response(text.data(), cut, kBuffer, carried), response_verdict::need_more)
            << "carried to " << cut << " of " << text.size();
        rtsp::client::response_scan two;
        EXPECT_EQ(examine_response(text.data(), cut, kBuffer, two), response_verdict::need_more);
        EXPECT_EQ(examine_response(text.data(), text.size(), kBuffer, two), whole)
            << "resumed after " << cut;
    }
    EXPECT_EQ(examine_response(text.data(), text.size(), kBuffer), whole);
    EXPECT_EQ(examine_response(text.data(), text.size(), kBuffer, carried), whole);
}

TEST(ResponseReader, HeadWithoutEndIsRefusedAtTheLimit)
{
    // 5,000 bytes without an empty line, fed one byte at a time: more is needed until the bytes
    // can no longer hold a head of 4,095 bytes, then the answer is too large.
    const std::string endless =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nX-Pad: " + std::string(5000, 'x') + "\r\n";
    rtsp::client::response_scan scan;
    std::size_t refused_at = 0;
    for (std::size_t end = 1; end <= 5000; ++end) {
        const response_verdict v = examine_response(endless.data(), end, kBuffer, scan);
        EXPECT_EQ(v, examine_response(endless.data(), end, kBuffer)) << end;
        if (v == response_verdict::too_large) {
            refused_at = end;
            break;
        }
        ASSERT_EQ(v, response_verdict::need_more) << end;
    }
    EXPECT_EQ(refused_at, rtsp::client::kMessageHeadLimit);

    // A head of exactly 4,095 bytes with its empty line is complete; one byte more is refused.
    for (const std::size_t length : {std::size_t(4095), std::size_t(4096)}) {
        const std::string start = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nX-Pad: ";
        const std::string head = start + std::string(length - start.size() - 4, 'y') + "\r\n\r\n";
        ASSERT_EQ(head.size(), length);
        rtsp::client::response_scan byte_by_byte;
        response_verdict v = response_verdict::need_more;
        for (std::size_t end = 1; end <= head.size() && v == response_verdict::need_more; ++end) {
            v = examine_response(head.data(), end, kBuffer, byte_by_byte);
        }
        EXPECT_EQ(v, length == 4095 ? response_verdict::complete : response_verdict::too_large)
            << length;
        EXPECT_EQ(examine_response(head.data(), head.size(), kBuffer), v) << length;
    }
}

TEST(ResponseReader, WholeAnswersAreCompleteOnlyWithTheirLastByte)
{
    const std::string body_length = std::to_string(sizeof kSdp - 1);
    const std::vector<std::string> answers = {
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY\r\n\r\n",
        Describe("Content-Length: " + body_length),
        Describe("content-length: " + body_length),
        Describe("Content-Length:" + body_length),
        Describe("CONTENT-LENGTH:\t" + body_length),
        "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
        "Content-Length: 0\r\n\r\n",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        ExpectWholeOnlyAtEnd(answer, response_verdict::complete);
    }
}

TEST(ResponseReader, DataAfterTheBodyStillCompletesTheResponse)
{
    // The PLAY answer followed at once by the first interleaved packet.
    const std::string play = "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 12\r\n\r\n";
    const std::string packet("$\x00\x00\x04\x80\x60\x00\x01", 8);
    const std::string data = play + packet;
    for (std::size_t cut = play.size(); cut <= data.size(); ++cut) {
        EXPECT_EQ(examine_response(data.data(), cut, kBuffer), response_verdict::complete);
    }
}

TEST(ResponseReader, BodyShorterThanItsLengthNeedsMore)
{
    const std::string answer = Describe("Content-Length: 300");
    EXPECT_EQ(examine_response(answer.data(), answer.size(), kBuffer), response_verdict::need_more);
    const std::string padded = answer + std::string(300 - (sizeof kSdp - 1), 'x');
    EXPECT_EQ(examine_response(padded.data(), padded.size(), kBuffer), response_verdict::complete);
}

TEST(ResponseReader, OtherDataIsNotRtspFromItsFirstDifferentByte)
{
    struct Case
    {
        std::string data;
        response_verdict verdict;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK\r\n\r\n", response_verdict::not_rtsp},
        {std::string("$\x00\x00\x10", 4), response_verdict::not_rtsp},
        {"R", response_verdict::need_more},
        {"RTS", response_verdict::need_more},
        {"RTX", response_verdict::not_rtsp},
        {"rtsp/1.0 200 OK\r\n\r\n", response_verdict::not_rtsp},
        {"", response_verdict::need_more},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(examine_response(c.data.data(), c.data.size(), kBuffer), c.verdict) << c.data;
    }
}

TEST(ResponseReader, DataThatFillsTheBufferIsTooLarge)
{
    const std::string answer = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 100\r\n\r\n";
    std::string data = answer + std::string(100, 'b');
    // Complete with one byte to spare; the same bytes in a buffer they fill leave no room for
    // the zero byte after them.
    EXPECT_EQ(examine_response(data.data(), data.size(), data.size() + 1),
              response_verdict::complete);
    EXPECT_EQ(examine_response(data.data(), data.size(), data.size()), response_verdict::too_large);
    // A length beyond the largest buffer never completes.
    const std::string huge = "RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n";
    EXPECT_EQ(examine_response(huge.data(), huge.size(), kBuffer), response_verdict::need_more);
}

TEST(TunnelHead, AcceptsOnlyAWhole200HeadAtEverySplit)
{
    struct Case
    {
        std::string head;
        tunnel_head_verdict verdict;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n",
         tunnel_head_verdict::accepted},
        {"HTTP/1.1 200 OK\r\nServer: x\r\nCache-Control: no-store\r\nPragma: no-cache\r\n\r\n",
         tunnel_head_verdict::accepted},
        {"HTTP/1.0 200\r\n\r\n", tunnel_head_verdict::accepted},
        {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
         tunnel_head_verdict::refused},
        // The words of a 200 answer elsewhere in a refusal do not make it one.
        {"HTTP/1.0 403 Forbidden\r\nX-Note: 200 OK\r\n\r\n", tunnel_head_verdict::refused},
        {"HTTP/1.0 2000 OK\r\n\r\n", tunnel_head_verdict::refused},
        {"RTSP/1.0 200 OK\r\n\r\n", tunnel_head_verdict::refused},
        {"\r\n\r\n", tunnel_head_verdict::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        std::size_t length = 99;
        for (std::size_t cut = 0; cut < c.head.size(); ++cut) {
            EXPECT_EQ(examine_tunnel_head(c.head.data(), cut, length),
                      tunnel_head_verdict::need_more)
                << "cut at " << cut;
            EXPECT_EQ(length, 0u);
        }
        EXPECT_EQ(examine_tunnel_head(c.head.data(), c.head.size(), length), c.verdict);
        EXPECT_EQ(length, c.verdict == tunnel_head_verdict::accepted ? c.head.size() : 0u);
    }
}

TEST(TunnelHead, KeepsTheBytesAfterTheHeadAndLimitsItsLength)
{
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string data = head + "RTSP/1.0 200 OK\r\n";
    std::size_t length = 0;
    EXPECT_EQ(examine_tunnel_head(data.data(), data.size(), length), tunnel_head_verdict::accepted);
    EXPECT_EQ(length, head.size());

    // A head that ends exactly at the limit is whole; one byte more is too long.
    std::string at_limit = "HTTP/1.0 200 OK\r\nX-Pad: ";
    at_limit += std::string(kTunnelHeadLimit - at_limit.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(at_limit.size(), kTunnelHeadLimit);
    EXPECT_EQ(examine_tunnel_head(at_limit.data(), at_limit.size(), length),
              tunnel_head_verdict::accepted);
    const std::string over = "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(5000, 'p') + "\r\n\r\n";
    EXPECT_EQ(examine_tunnel_head(over.data(), kTunnelHeadLimit - 1, length),
              tunnel_head_verdict::need_more);
    EXPECT_EQ(examine_tunnel_head(over.data(), kTunnelHeadLimit, length),
              tunnel_head_verdict::too_long);
    EXPECT_EQ(examine_tunnel_head(over.data(), over.size(), length), tunnel_head_verdict::too_long);
}

}  // namespace
