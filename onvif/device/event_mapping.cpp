/*
 * Maps one ONVIF notification to an alarm code and an alarm_info record. event_code_of_topic
 * compares the whole topic against the table in order and answers the first matching entry's code.
 * map_event first rejects unknown topics. It then takes the UtcTime attribute with between and
 * parses it into the date fields. It reads the state from the first Value after the first Name
 * following `<tt:Data>`, and the channel from the digits after VideoSourceToken. The caller's
 * outputs are written only after the topic and the time have both been read.
 */
#include "onvif/device/event_mapping.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kq_onvifs {
namespace {

// One table row: a complete topic text and the code reported for it; different topics may share a
// code, as the two motion topics do.
struct topic_code
{
    std::string_view topic;
    int code;
};

// Compared in this order, whole topic against whole topic.
constexpr topic_code topics[] = {
    {"tns1:RuleEngine/CellMotionDetector/Motion", alarm_motion},
    {"tns1:VideoSource/SignalLoss", alarm_signal_loss},
    {"tns1:Monitoring/ProcessorUsage", alarm_processor_usage},
    {"tns1:VideoSource/MotionAlarm", alarm_motion},
    {"tns1:IntelligentAnalysis/FDAlarm", alarm_face},
    {"tns1:Device/HardwareFailure/StorageFull", alarm_storage_full},
    {"tns1:IntelligentAnalysis/CCAlarm", alarm_crowd},
    {"tns1:IntelligentAnalysis/PDAlarm", alarm_people},
    {"tns1:IntelligentAnalysis/PerimeterAlarm", alarm_perimeter},
    {"tns1:IntelligentAnalysis/OSCAlarm", alarm_people},
    {"tns1:Bright/ImagingService", alarm_brightness},
};

constexpr size_t npos = std::string_view::npos;

// The text between `open` (first found at or after `from`) and the next `close`; npos in `end`
// when either is missing.
std::string_view between(std::string_view text, size_t from, std::string_view open, char close,
                         size_t* end)
{
    *end = npos;
    if (from > text.size()) {
        return {};
    }
    const size_t start = text.find(open, from);
    if (start == npos) {
        return {};
    }
    // Worked case: in `a Name="x"`, open `Name="` is found at 2, so value is 8; the closing quote
    // is found at 9, so the answer is "x" and `*end` is 9.
    const size_t value = start + open.size();
    const size_t stop = text.find(close, value);
    if (stop == npos) {
        return {};
    }
    *end = stop;
    return text.substr(value, stop - value);
}

// The leading decimal number of `text` (0 when it has none); large values saturate.
int leading_number(std::string_view text)
{
    // Stops at the first non-digit, so "12ab" gives 12 and "ab" gives 0; once the value passes
    // 0x7fffffff that maximum is answered.
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > 0x7fffffff) {
            return 0x7fffffff;
        }
    }
    return int(value);
}

// The channel is the leading number of the text that starts one character after the token and ends
// before the next `"/`; e.g. `VideoSourceToken_2"/>` gives 2. No token, no `"/`, or nothing in
// between gives 0.
int channel_of(std::string_view message)
{
    static constexpr std::string_view token = "VideoSourceToken";
    const size_t at = message.find(token);
    if (at == npos) {
        return 0;
    }
    const size_t end = message.find("\"/", at + token.size());
    if (end == npos || end == at + token.size()) {
        return 0;
    }
    const size_t start = at + token.size() + 1;
    if (start >= end) {
        return 0;
    }
    return leading_number(message.substr(start, end - start));
}

}  // namespace

int event_code_of_topic(const char* topic, size_t length)
{
    if (topic == nullptr) {
        return 0;
    }
    const std::string_view text(topic, length);
    // Linear scan in table order; the first whole-text match decides.
    for (const topic_code& entry : topics) {
        if (entry.topic == text) {
            return entry.code;
        }
    }
    return 0;
}

bool map_event(const char* topic, size_t topic_length, const char* message, size_t message_length,
               int* code, alarm_info* out)
{
    if (topic == nullptr || message == nullptr || topic_length == 0 || message_length == 0) {
        return false;
    }
    const int found = event_code_of_topic(topic, topic_length);
    if (found == 0) {
        return false;
    }
    const std::string_view text(message, message_length);
    size_t end = npos;
    const std::string_view time = between(text, 0, "UtcTime=\"", '"', &end);
    // At most 63 characters are kept, so the copy below plus its terminating zero fits the 64-byte
    // buffer.
    if (end == npos || time.size() > 63) {
        return false;
    }
    char time_text[64];
    std::memcpy(time_text, time.data(), time.size());
    time_text[time.size()] = '\0';
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six numbers must convert; the fields are stored as parsed, with no range check, and cut
    // down to the record's widths below.
    if (std::sscanf(time_text, "%04d-%02d-%02dT%02d:%02d:%02dZ", &year, &month, &day, &hour,
                    &minute, &second) != 6) {
        return false;
    }

    bool state = false;
    const size_t data = text.find("<tt:Data>");
    if (data != npos) {
        // Only the position after the first Name attribute is needed, so the Value read next
        // belongs to that item and not to an earlier one.
        between(text, data, "Name=\"", '"', &end);
        if (end != npos) {
            size_t value_end = npos;
            const std::string_view value = between(text, end + 1, "Value=\"", '"', &value_end);
            // Only the exact text "true" sets the state; "True", "1" or a missing Value leave it
            // 0.
            state = value_end != npos && value == "true";
        }
    }

    alarm_info info;
    // Zeroing first leaves every field this function does not set at zero.
    std::memset(&info, 0, sizeof info);
    info.channel = channel_of(text);
    info.state = state ? 1 : 0;
    info.year = uint16_t(year);
    info.month = uint8_t(month);
    info.day = uint8_t(day);
    info.hour = uint8_t(hour);
    info.minute = uint8_t(minute);
    info.second = uint8_t(second);
    *code = found;
    *out = info;
    return true;
}

}  // namespace kq_onvifs
