// The device's stream objects as they stand before the RTSP client is there: they open nothing,
// keep copies of what they were asked, and answer commands only between a start and a stop.

#include "onvif/rtsp/rtsp_live.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kq_onvifs::rtsp_live;

// These callbacks do nothing; the test only checks that the stream's recorded copy of the preview
// keeps their addresses.
void KQ_CALL OnData(const char*, int, void*) {}
void KQ_CALL OnStatus(int, void*) {}

TEST(StreamStandIn, StartsAreCopiedAndCommandsAnsweredOnlyWhileStarted)
{
    // The stream is built with an empty first argument and index 7. Its concrete type rtsp_live
    // exposes index() and calls(), which the base pointer does not, hence the cast.
    const auto made = kq_onvifs::make_rtsp_live({}, 7);
    ASSERT_NE(made, nullptr);
    auto* stream = dynamic_cast<rtsp_live*>(made.get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->index(), 7);
    // Before any start, set_command answers 0, yet the call is still recorded as the first entry
    // of calls().
    EXPECT_EQ(made->set_command(1), 0);

    kq_onvifs::preview_param preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = 3;
    preview.stream_type = 1;
    preview.data_callback = OnData;
    preview.user_data = &preview;
    preview.status_callback = OnStatus;
    made->start_preview(&preview);
    // The recorded start must hold channel 3 when it is checked later, so changing the caller's
    // struct after the call must not reach it.
    preview.channel = 99;  // the stream keeps its own copy
    EXPECT_EQ(made->set_command(0), 1);

    // After a stop, set_command answers 0 again.
    made->stop();
    made->stop();  // a second stop is harmless
    EXPECT_EQ(made->set_command(1), 0);

    kq_onvifs::playback_param playback;
    std::memset(&playback, 0, sizeof playback);
    playback.start_time = {2024, 1, 2, 3, 4, 5, 0};
    std::string url = "rtsp://127.0.0.1/replay?&starttime=2024-1-2T3:4:5Z&endtime=2024-1-2T4:0:0Z";
    made->play_record_by_time(&playback, url.c_str());
    // Overwriting the caller's buffer checks that the recorded call holds its own copy of the URL
    // text, not the pointer.
    url.assign(url.size(), 'x');
    EXPECT_EQ(made->set_command(1), 1);

    const auto calls = stream->calls();
    using kind = rtsp_live::call_kind;
    // Eight entries means every call is recorded in order, including set_command calls answered 0
    // and both stops.
    ASSERT_EQ(calls.size(), 8u);
    const kind expected[] = {
        kind::set_command, kind::start_preview, kind::set_command,         kind::stop,
        kind::stop,        kind::set_command,   kind::play_record_by_time, kind::set_command};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, expected[i]) << i;
    }
    EXPECT_EQ(calls[1].preview.channel, 3);
    EXPECT_EQ(calls[1].preview.stream_type, 1);
    EXPECT_EQ(calls[1].preview.data_callback, &OnData);
    EXPECT_EQ(calls[1].preview.status_callback, &OnStatus);
    EXPECT_EQ(calls[6].playback.start_time.year, 2024);
    EXPECT_EQ(calls[6].playback.start_time.second, 5);
    EXPECT_EQ(calls[6].url,
              "rtsp://127.0.0.1/replay?&starttime=2024-1-2T3:4:5Z&endtime=2024-1-2T4:0:0Z");
    EXPECT_EQ(calls[7].command, 1);
}

TEST(StreamStandIn, ALiveStreamByAddressRunsUntilStopped)
{
    const auto made = kq_onvifs::make_rtsp_live({}, 0);
    kq_onvifs::preview_param preview;
    std::memset(&preview, 0, sizeof preview);
    // A start by address counts as a start just as start_preview does, and its URL is kept in the
    // first recorded call.
    made->start_rtsp_live(&preview, "rtsp://127.0.0.1:554/live");
    EXPECT_EQ(made->set_command(0), 1);
    made->stop();
    EXPECT_EQ(made->set_command(0), 0);
    EXPECT_EQ(dynamic_cast<rtsp_live&>(*made).calls()[0].url, "rtsp://127.0.0.1:554/live");
}

}  // namespace
