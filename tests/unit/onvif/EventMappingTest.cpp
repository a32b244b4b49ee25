// The mapping of an ONVIF event to the library's event code and record: the topic table, the
// time, state and channel read from the message element, and what makes an event drop.

#include "onvif/device/event_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a notification message with the given UtcTime text, a Source element holding `source` as
// is (an empty string leaves the Source element empty) and a State item carrying `value`, so each
// case can vary one part.
std::string Message(const std::string& time, const std::string& source, const std::string& value)
{
    return "<wsnt:Message><tt:Message UtcTime=\"" + time +
           "\" PropertyOperation=\"Changed\">"
           "<tt:Source>" +
           source + "</tt:Source><tt:Key/><tt:Data><tt:SimpleItem Name=\"State\" Value=\"" + value +
           "\"/></tt:Data></tt:Message></wsnt:Message>";
}

// The Source item whose token ends in _3; ReadsTimeStateAndChannel expects channel 3 from it.
const std::string kSource = "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken_3\"/>";

TEST(EventMapping, TopicTable)
{
    // Codes are shared by some topics: 191 for both motion topics and 194 for PDAlarm and
    // OSCAlarm. The last five rows expect 0 for a trailing space, an extra path segment, lower
    // case, a missing tns1: prefix and an empty topic.
    const std::vector<std::pair<std::string, int>> table = {
        {"tns1:RuleEngine/CellMotionDetector/Motion", 191},
        {"tns1:VideoSource/MotionAlarm", 191},
        {"tns1:VideoSource/SignalLoss", 189},
        {"tns1:Monitoring/ProcessorUsage", 287},
        {"tns1:IntelligentAnalysis/FDAlarm", 249},
        {"tns1:Device/HardwareFailure/StorageFull", 202},
        {"tns1:IntelligentAnalysis/CCAlarm", 250},
        {"tns1:IntelligentAnalysis/PDAlarm", 194},
        {"tns1:IntelligentAnalysis/PerimeterAlarm", 215},
        {"tns1:IntelligentAnalysis/OSCAlarm", 194},
        {"tns1:Bright/ImagingService", 207},
        // Whole topics only, byte for byte.
        {"tns1:IntelligentAnalysis/PerimeterAlarm ", 0},
        {"tns1:VideoSource/MotionAlarm/Extra", 0},
        {"tns1:videosource/motionalarm", 0},
        {"VideoSource/MotionAlarm", 0},
        {"", 0},
    };
    for (const auto& [topic, code] : table) {
        // The length is passed with the pointer, so matching goes by the given size and not by a
        // terminator.
        EXPECT_EQ(kq_onvifs::event_code_of_topic(topic.data(), topic.size()), code) << topic;
    }
}

// Collects map_event's result with the code and record it filled; info is value-initialised, so
// any field the mapping leaves alone reads as zero.
struct Mapped
{
    bool ok = false;
    int code = 0;
    kq_onvifs::alarm_info info{};
};

Mapped Map(const std::string& topic, const std::string& message)
{
    Mapped m;
    m.ok = kq_onvifs::map_event(topic.data(), topic.size(), message.data(), message.size(), &m.code,
                                &m.info);
    return m;
}

TEST(EventMapping, ReadsTimeStateAndChannel)
{
    const Mapped m =
        Map("tns1:VideoSource/MotionAlarm", Message("2024-01-02T03:04:05Z", kSource, "true"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.code, 191);
    EXPECT_EQ(m.info.channel, 3);
    EXPECT_EQ(m.info.state, 1);
    EXPECT_EQ(m.info.year, 2024);
    EXPECT_EQ(m.info.month, 1);
    EXPECT_EQ(m.info.day, 2);
    EXPECT_EQ(m.info.hour, 3);
    EXPECT_EQ(m.info.minute, 4);
    EXPECT_EQ(m.info.second, 5);
    // The record starts zeroed, so this checks that mapping writes nothing into the reserved
    // bytes.
    for (const uint8_t byte : m.info.reserved) {
        ASSERT_EQ(byte, 0);
    }
}

TEST(EventMapping, StateAndChannelCases)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::string value;
        int channel;
        int state;
    };
    // State is 1 only for "true" in lower case; "TRUE" gives 0. The channel is the number after
    // "VideoSourceToken_". A missing token, no underscore or a non-numeric suffix gives 0. A
    // number past the int range saturates: 99999999999999 gives 0x7fffffff. Every case still maps.
    const std::vector<Case> cases = {
        {"false value", kSource, "false", 3, 0},
        {"value in capitals", kSource, "TRUE", 3, 0},
        {"no token", "", "true", 0, 1},
        {"token right before the end",
         "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken\"/>", "true", 0, 1},
        {"token without a number",
         "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken_main\"/>", "true", 0, 1},
        {"two-digit channel", "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken_12\"/>",
         "true", 12, 1},
        {"huge channel number",
         "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken_99999999999999\"/>", "true",
         0x7fffffff, 1},
    };
    for (const Case& c : cases) {
        const Mapped m =
            Map("tns1:VideoSource/SignalLoss", Message("2024-01-02T03:04:05Z", c.source, c.value));
        ASSERT_TRUE(m.ok) << c.name;
        EXPECT_EQ(m.info.channel, c.channel) << c.name;
        EXPECT_EQ(m.info.state, c.state) << c.name;
    }
}

TEST(EventMapping, DroppedEvents)
{
    const std::string good = Message("2024-01-02T03:04:05Z", kSource, "true");
    // Each entry must make map_event return false: an empty topic or message, an unknown topic, a
    // missing UtcTime, an unterminated quote, a time without seconds, another date form, and a
    // 100-character time text.
    const std::vector<std::pair<const char*, Mapped>> dropped = {
        {"empty topic", Map("", good)},
        {"empty message", Map("tns1:VideoSource/MotionAlarm", "")},
        {"unknown topic", Map("tns1:Unknown", good)},
        {"no time", Map("tns1:VideoSource/MotionAlarm", "<tt:Message><tt:Data/></tt:Message>")},
        {"time without its end",
         Map("tns1:VideoSource/MotionAlarm", "<tt:Message UtcTime=\"2024-01-02T03:04:05Z")},
        {"time without seconds",
         Map("tns1:VideoSource/MotionAlarm", Message("2024-01-02T03:04Z", kSource, "true"))},
        {"time in another form",
         Map("tns1:VideoSource/MotionAlarm", Message("02.01.2024 03:04:05", kSource, "true"))},
        {"overlong time text",
         Map("tns1:VideoSource/MotionAlarm", Message(std::string(100, '1'), kSource, "true"))},
    };
    for (const auto& [name, m] : dropped) {
        EXPECT_FALSE(m.ok) << name;
    }
}

TEST(EventMapping, ReadsNothingPastTheGivenLength)
{
    // The message is cut right after the time's closing quote is missing: the rest of the buffer
    // (which would complete it) lies past the length.
    const std::string full = Message("2024-01-02T03:04:05Z", kSource, "true");
    // find gives the index of the 0 in "05Z", and adding 3 ends the length just past the Z, before
    // the closing quote.
    const size_t cut = full.find("05Z") + 3;
    int code = 0;
    kq_onvifs::alarm_info info{};
    // 28 is the length of "tns1:VideoSource/MotionAlarm" (5 + 11 + 1 + 11).
    EXPECT_FALSE(
        kq_onvifs::map_event("tns1:VideoSource/MotionAlarm", 28, full.data(), cut, &code, &info));
    // Cut inside the data value: the event maps, the state is not read from beyond the length.
    const size_t in_value = full.find("Value=\"true") + 8;
    // Value=" is 7 characters, so adding 8 ends the length just after the t of "true". The time is
    // whole and the event maps, but the visible value is "t", which is not "true", so state stays
    // 0.
    ASSERT_TRUE(kq_onvifs::map_event("tns1:VideoSource/MotionAlarm", 28, full.data(), in_value,
                                     &code, &info));
    EXPECT_EQ(info.state, 0);
}

}  // namespace
