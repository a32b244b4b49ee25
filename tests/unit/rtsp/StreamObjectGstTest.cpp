// Stream objects against GStreamer's rtsp-server: a live stream by URL of each fixture mount
// reports 201, 202, 209 in that order and delivers the mount's frames (audio too, except G.726 at
// 32 kbit/s; JPEG pictures never), every callback on the one worker; a wrong password ends with
// 104 (300 for a playback) and nothing more. In the test's own network namespace.

#include "tests/support/RtspServerProcess.h"
#include "tests/unit/rtsp/StreamObjectSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kq_stream_test::Caller;
using kq_stream_test::FakeOwner;

class StreamObjectsOnGStreamer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new kq_test::RtspServerProcess();
        started = server->Start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->Error(); }

    // A device side that plays live streams on the server's port: the URLs below carry no
    // port, or a wrong one, which a live stream does not use.
    static std::shared_ptr<FakeOwner> Owner(const std::string& password = "-")
    {
        auto owner = std::make_shared<FakeOwner>();
        owner->source.host = "";
        owner->source.port = std::to_string(server->Port());
        owner->source.user = kq_test::RtspServerProcess::kUser;
        owner->source.password = password;
        return owner;
    }

    static kq_test::RtspServerProcess* server;
    static bool started;
};

const auto* const stop_at_end =
    ::testing::AddGlobalTestEnvironment(new kq_stream_test::StreamingThreadsStop);

kq_test::RtspServerProcess* StreamObjectsOnGStreamer::server = nullptr;
bool StreamObjectsOnGStreamer::started = false;

TEST_F(StreamObjectsOnGStreamer, LiveStreamByUrlReportsAndDeliversEachMount)
{
    struct Mount
    {
        const char* path;
        int video_codec;  // 0: no frame may come
        bool audio;       // audio frames must come (else none may)
    };
    const Mount mounts[] = {
        {"/h264", 2, false},   {"/h265", 8, false},    {"/pcmu", 2, true},
        {"/g726-40", 2, true}, {"/g726-32", 2, false}, {"/mjpeg", 0, false},
    };
    const std::thread::id worker = kq_stream_test::DrainWorker();
    for (const Mount& m : mounts) {
        SCOPED_TRACE(m.path);
        auto owner = Owner();
        auto stream = kq_stream_test::MakeStream(owner);
        ASSERT_NE(stream, nullptr);
        Caller caller;
        const kq_onvifs::preview_param param = caller.Preview(5, 1);
        const std::string url = std::string("rtsp://127.0.0.1:1") + m.path;
        stream->start_rtsp_live(&param, url.c_str());
        EXPECT_TRUE(stream->running());
        EXPECT_EQ(stream->url(), url);
        EXPECT_EQ(owner->asked_uri, 0);

        int video = 0;
        int audio = 0;
        const bool done = caller.WaitFor([&] {
            video = 0;
            audio = 0;
            for (const auto& h : caller.heads) {
                (h.kind == 'A' ? audio : video) += 1;
            }
            const bool reported = caller.statuses.size() >= 3;
            if (m.video_codec == 0) {
                return reported;
            }
            // 20 video frames span seconds of the mount, with audio had there been any.
            return reported && video >= 20 && (!m.audio || audio >= 5);
        });
        if (m.video_codec == 0 && done) {
            // Give pictures time to arrive if they were (wrongly) kept.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        stream->stop();
        EXPECT_FALSE(stream->running());
        EXPECT_EQ(stream->set_command(0), 0);
        kq_stream_test::DrainWorker();
        ASSERT_TRUE(done);

        const auto statuses = caller.Copy(caller.statuses);
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
                  (std::vector<int>{201, 202, 209}));
        EXPECT_EQ(caller.Copy(caller.threads), std::set<std::thread::id>{worker});
        const auto heads = caller.Copy(caller.heads);
        if (m.video_codec == 0) {
            EXPECT_TRUE(heads.empty());
            continue;
        }
        EXPECT_TRUE(caller.Copy(caller.lengths_ok));
        EXPECT_EQ(heads.front().kind, 'I');
        for (const auto& h : heads) {
            EXPECT_EQ(std::string(h.magic, 4), "KQFm");
            EXPECT_EQ(h.channel, 5);
            EXPECT_EQ(h.flags & 0x04, 0x04);
            if (h.kind != 'A') {
                EXPECT_EQ(h.codec, m.video_codec);
                EXPECT_EQ(h.rate, 25);
            }
        }
        if (!m.audio) {
            EXPECT_EQ(audio, 0);
        }
    }
}

TEST_F(StreamObjectsOnGStreamer, WrongPasswordEndsTheStreamWithOneCode)
{
    // Live stream by URL: 201 then 104; playback: 300. No retry follows.
    for (const bool playback : {false, true}) {
        SCOPED_TRACE(playback ? "playback" : "live");
        auto owner = Owner("wrong-Pw");
        owner->source.host = "127.0.0.1";
        auto stream = kq_stream_test::MakeStream(owner);
        Caller caller;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(server->Port()) + "/digest";
        if (playback) {
            const kq_onvifs::playback_param param = caller.Playback(1, 0);
            stream->play_record_by_time(&param, url.c_str());
        } else {
            const kq_onvifs::preview_param param = caller.Preview(1, 0);
            stream->start_rtsp_live(&param, url.c_str());
        }
        const size_t expected = playback ? 1 : 2;
        ASSERT_TRUE(caller.WaitFor([&] { return caller.statuses.size() >= expected; }));
        // Many reconnect delays pass without another session.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stream->stop();
        kq_stream_test::DrainWorker();
        EXPECT_EQ(caller.Copy(caller.events), playback ? std::vector<std::string>{"300"}
                                                       : (std::vector<std::string>{"201", "104"}));
    }
}

}  // namespace
