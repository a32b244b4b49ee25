// The playback address built from a device's replay address and the caller's time range.

#include "onvif/device/replay_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReplayAddress, RewriteTable)
{
    // The first six fields run year, month, day, hour, minute, second, and they are written
    // without leading zeros, so this start becomes starttime=2026-3-4T5:6:7Z.
    const kq_onvifs::stream_time start{2026, 3, 4, 5, 6, 7, 0};
    const kq_onvifs::stream_time end{2026, 3, 4, 23, 0, 0, 0};
    struct Case
    {
        const char* replay;
        const char* expected;  // null: refused
    };
    // The refused rows are a missing starttime or endtime, the two in the other order, a value
    // that is not a time, an empty value, and keys with no values.
    const std::vector<Case> cases = {
        {"rtsp://10.0.0.2:554/recording?token=R1&starttime=2026-01-01T00:00:00Z&endtime=2026-12-01T00:00:00Z",
         "rtsp://10.0.0.2:554/recording?token=R1&starttime=2026-3-4T5:6:7Z&endtime=2026-3-4T23:0:0Z"},
        // Numbers need no leading zeros in the device's range either.
        {"rtsp://h/r?&starttime=2026-1-1T0:0:0Z&endtime=2026-1-2T0:0:0Z",
         "rtsp://h/r?&starttime=2026-3-4T5:6:7Z&endtime=2026-3-4T23:0:0Z"},
        {"rtsp://h/r?token=R1", nullptr},
        {"rtsp://h/r?&starttime=2026-01-01T00:00:00Z", nullptr},
        {"rtsp://h/r?&endtime=2026-12-01T00:00:00Z&starttime=2026-01-01T00:00:00Z", nullptr},
        {"rtsp://h/r?&starttime=yesterday&endtime=2026-12-01T00:00:00Z", nullptr},
        {"rtsp://h/r?&starttime=2026-01-01T00:00:00Z&endtime=", nullptr},
        {"rtsp://h/r?&starttime=&endtime=2026-12-01T00:00:00Z", nullptr},
        {"&starttime&endtime", nullptr},
    };
    for (const Case& c : cases) {
        // The sentinel shows that a refused address leaves the output as it was.
        std::string out = "untouched";
        const bool ok = kq_onvifs::playback_address(c.replay, start, end, &out);
        // Success and refusal must agree with whether the row has an expected address.
        EXPECT_EQ(ok, c.expected != nullptr) << c.replay;
        EXPECT_EQ(out, c.expected != nullptr ? c.expected : "untouched") << c.replay;
    }
}

}  // namespace
