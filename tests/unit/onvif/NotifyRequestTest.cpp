// The listener's reading of a request as a function of the bytes received so far, and the walk
// over the notification messages of a body.

#include "onvif/onvif_client/notify_request.h"
#include "tests/unit/onvif/NotifyPostSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kq_onvifs::notify_parse;
using kq_onvifs::parse_notify_request;

using kq_notify_test::Post;

// A message with the State item "true" and `time` as its UTC time.
std::string Message(const std::string& topic, const std::string& time)
{
    return kq_notify_test::NotificationMessage(topic, "true", time);
}

// Every strict prefix of the request is incomplete, from zero bytes up to one byte short of the
// end, so no split point makes the listener act early. Only the full size is complete, and its
// body is exactly the bytes after the header's blank line.
TEST(NotifyRequest, CompleteOnlyWhenTheWholeBodyIsThereWhereverTheBytesSplit)
{
    const std::string request =
        Post("<s:Envelope>" + Message("tns1:VideoSource/MotionAlarm", "2024-01-02T03:04:05Z") +
             "</s:Envelope>");
    for (size_t count = 0; count < request.size(); ++count) {
        EXPECT_EQ(parse_notify_request(request.data(), count).state, notify_parse::incomplete)
            << count;
    }
    const auto whole = parse_notify_request(request.data(), request.size());
    ASSERT_EQ(whole.state, notify_parse::complete);
    EXPECT_EQ(whole.body, request.substr(request.find("\r\n\r\n") + 4));
}

struct Case
{
    const char* name;
    std::string request;
    notify_parse state;
};

TEST(NotifyRequest, HeaderAndLengthCases)
{
    const std::string body = "<s:Envelope/>";
    // The body is 13 bytes. An announced 12 leaves one byte too many and gives body_too_long. An
    // announced 14 waits for a byte that never comes and stays incomplete. The oversized number is
    // also reported as incomplete here, because this buffer is far below the request limit.
    const std::vector<Case> cases = {
        {"lower-case name", Post(body, "content-length: 13"), notify_parse::complete},
        {"upper-case name, spaces before the value", Post(body, "CONTENT-LENGTH:    13"),
         notify_parse::complete},
        {"no length line", Post(body, "X-Other: 1"), notify_parse::no_length},
        {"length without a number", Post(body, "Content-Length: abc"), notify_parse::no_length},
        {"length 0", Post(body, "Content-Length: 0"), notify_parse::zero_length},
        {"body longer than announced", Post(body, "Content-Length: 12"),
         notify_parse::body_too_long},
        {"body shorter than announced", Post(body, "Content-Length: 14"), notify_parse::incomplete},
        {"length beyond every limit", Post(body, "Content-Length: 99999999999999999999999"),
         notify_parse::incomplete},
        // The length counts only as a header line: not inside another header's value, not in the
        // body.
        {"name inside another value", Post(body, "X-Note: Content-Length: 13"),
         notify_parse::no_length},
        {"name only in the body", Post("Content-Length: 5\r\n", "X-Other: 1"),
         notify_parse::no_length},
        {"header without an end", std::string("POST / HTTP/1.1\r\nContent-Length: 3\r\n"),
         notify_parse::incomplete},
    };
    // The case name is streamed into each failure, so a mismatch names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_notify_request(c.request.data(), c.request.size()).state, c.state)
            << c.name;
    }
}

TEST(NotifyRequest, TheLimitEndsARequestThatCannotComplete)
{
    // A request of exactly notify_request_limit bytes with no header end is too_long, and one byte
    // fewer is still incomplete. So the limit is the size by which a request must be complete.
    const std::string no_end(kq_onvifs::notify_request_limit, 'x');
    EXPECT_EQ(parse_notify_request(no_end.data(), no_end.size()).state, notify_parse::too_long);
    EXPECT_EQ(parse_notify_request(no_end.data(), no_end.size() - 1).state,
              notify_parse::incomplete);
    const std::string over(kq_onvifs::notify_request_limit + 1, 'x');
    EXPECT_EQ(parse_notify_request(over.data(), over.size()).state, notify_parse::too_long);

    // A body announced beyond what fits: the full buffer ends it.
    std::string big = Post("", "Content-Length: 20000");
    big.resize(kq_onvifs::notify_request_limit, 'b');
    EXPECT_EQ(parse_notify_request(big.data(), big.size()).state, notify_parse::too_long);
    // The largest request that fits is complete.
    std::string fits = Post("", "Content-Length: 00000");
    // The five-digit placeholder "00000" reserves as many characters as the real length will take.
    // That way the body size worked out here still fills the buffer exactly once the real number
    // replaces the placeholder.
    const size_t body = kq_onvifs::notify_request_limit - fits.size();
    // If the body's length had another digit count, the rebuilt request would miss the limit, and
    // the assertion at 129 would fail.
    ASSERT_EQ(std::to_string(body).size(), 5u);
    fits = Post(std::string(body, 'b'), "Content-Length: " + std::to_string(body));
    ASSERT_EQ(fits.size(), kq_onvifs::notify_request_limit);
    EXPECT_EQ(parse_notify_request(fits.data(), fits.size()).state, notify_parse::complete);
}

std::vector<std::pair<std::string, std::string>> Walk(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> seen;
    // Topic and message are copied into owned strings, and the callback returns true for every
    // message.
    kq_onvifs::for_each_notify_message(body, [&](const kq_onvifs::notify_message& m) {
        seen.emplace_back(std::string(m.topic), std::string(m.message));
        return true;
    });
    return seen;
}

TEST(NotifyRequest, WalksMessagesInBodyOrderWithTheirTopicAndMessageElement)
{
    const std::string first = Message("tns1:VideoSource/MotionAlarm", "2024-01-02T03:04:05Z");
    const std::string second = Message("tns1:VideoSource/SignalLoss", "2024-01-02T03:04:06Z");
    const auto seen = Walk("<s:Body>" + first + second + "</s:Body>");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "tns1:VideoSource/MotionAlarm");
    EXPECT_EQ(seen[1].first, "tns1:VideoSource/SignalLoss");
    // rfind at position 0 is a starts-with test. Together with the 15-character tail check below,
    // it shows the message text runs from the opening to the closing wsnt:Message tag inclusive.
    EXPECT_EQ(seen[0].second.rfind("<wsnt:Message><tt:Message UtcTime=\"2024-01-02T03:04:05Z\"", 0),
              0u);
    EXPECT_EQ(seen[0].second.substr(seen[0].second.size() - 15), "</wsnt:Message>");
}

TEST(NotifyRequest, MissingPartsGiveEmptyTextsAndAnUnclosedBlockEndsTheWalk)
{
    // The first block has no topic, so its topic is empty. The second has a Message with no
    // closing tag, so its message is empty. The third never closes its NotificationMessage, so it
    // is not reported.
    const auto seen =
        Walk("<wsnt:NotificationMessage><wsnt:Message>x</wsnt:Message></wsnt:NotificationMessage>"
             "<wsnt:NotificationMessage><wsnt:Topic>t</wsnt:Topic><wsnt:Message>no end"
             "</wsnt:NotificationMessage>"
             "<wsnt:NotificationMessage><wsnt:Topic>lost</wsnt:Topic>");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "");
    EXPECT_EQ(seen[0].second, "<wsnt:Message>x</wsnt:Message>");
    EXPECT_EQ(seen[1].first, "t");
    EXPECT_EQ(seen[1].second, "");
    // An opening tag alone yields no message.
    EXPECT_TRUE(Walk("<wsnt:NotificationMessage>").empty());
}

TEST(NotifyRequest, TheWalkNeverReadsPastTheBody)
{
    // The closing tag lies just past the announced body: no message.
    const std::string text = Message("tns1:A", "2024-01-02T03:04:05Z");
    // Dropping the last byte cuts the final '>' of the closing NotificationMessage tag, so the
    // walk finds no complete block.
    EXPECT_TRUE(Walk(text.substr(0, text.size() - 1)).empty());
    // Announcing one byte less than is sent makes the request itself body_too_long.
    const std::string request = Post(text, "Content-Length: " + std::to_string(text.size() - 1));
    // The request itself has one byte more than announced.
    EXPECT_EQ(parse_notify_request(request.data(), request.size()).state,
              notify_parse::body_too_long);
}

}  // namespace
