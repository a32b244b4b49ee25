/*
 * Builds a recording's playback address from the device's replay address. It locates "&starttime"
 * and, after it, "&endtime", and slices out both embedded times. If each parses as a time, it
 * keeps the address before "&starttime" and appends the caller's two times, formatted by
 * time_text. Anything after the end time is not carried over.
 */
#include "onvif/device/replay_address.h"

#include <cstdio>

namespace kq_onvifs {
namespace {

bool readable_time(const std::string& text)
{
    if (text.size() > 63) {
        return false;
    }
    int year, month, day, hour, minute, second;
    // Field widths are not fixed, and a missing trailing Z is not seen in the conversion count.
    return std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &year, &month, &day, &hour, &minute,
                       &second) == 6;
}

std::string time_text(const stream_time& t)
{
    char text[64];
    // No zero padding: month 3 and day 7 are written as "-3-7T".
    std::snprintf(text, sizeof text, "%d-%d-%dT%d:%d:%dZ", int(t.year), int(t.month), int(t.day),
                  int(t.hour), int(t.minute), int(t.second));
    return text;
}

}  // namespace

bool playback_address(const std::string& replay, const stream_time& start, const stream_time& end,
                      std::string* out)
{
    const size_t from = replay.find("&starttime");
    if (from == std::string::npos) {
        return false;
    }
    const size_t until = replay.find("&endtime", from);
    // The start text begins one character past "&starttime=", the end text one past
    // "&endtime=" and stops before the address's last character.
    if (until == std::string::npos || from + 12 > until || until + 10 > replay.size() - 1) {
        return false;
    }
    // E.g. with from at 5 and until at 40, the start text is bytes 17 to 39; the end text runs
    // from byte 50 to the next-to-last character.
    const std::string start_text = replay.substr(from + 12, until - (from + 12));
    const std::string end_text = replay.substr(until + 10, replay.size() - 1 - (until + 10));
    if (!readable_time(start_text) || !readable_time(end_text)) {
        return false;
    }
    *out = replay.substr(0, from) + "&starttime=" + time_text(start) + "&endtime=" + time_text(end);
    return true;
}

}  // namespace kq_onvifs
