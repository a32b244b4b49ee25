// rtsp::client against GStreamer's rtsp-server over TCP, its HTTP tunnel and the tunnel in TLS
// (stunnel4 in front, a self-signed certificate): every fixture mount plays into the frame buffer
// (read back by a reader), and the Basic-only, Digest and Basic+Digest mounts play with the right
// password and end for good with a wrong one, on each transport. In the test's own network
// namespace.

#include "onvif/rtsp/client.h"
#include "tests/support/RtspServerProcess.h"
#include "tests/unit/rtsp/ClientTestSupport.h"
#include "tests/unit/rtsp/PoolThreadsStop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const auto* const pool_threads_stop =
    ::testing::AddGlobalTestEnvironment(new kq_rtsp_test::PoolThreadsStop);

using kq_rtsp_test::ClientRig;

struct Transport
{
    const char* name;
    int32_t kind;
};
const Transport kTransports[] = {
    {"tcp", rtsp::client::transport_tcp},
    {"http", rtsp::client::transport_http},
    {"https", rtsp::client::transport_https},
};

rtsp::client::client_timing FastTiming()
{
    rtsp::client::client_timing timing;
    timing.reconnect_delay = std::chrono::milliseconds(20);
    return timing;
}

class ClientOnGStreamer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new kq_test::RtspServerProcess();
        started = server->Start(true);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->Error(); }

    // The session's parameters for `path` on the server's port for `transport`: TCP and the
    // HTTP tunnel share one port, TLS has its own.
    static rtsp::client::client_param Param(ClientRig& rig, const Transport& transport,
                                            const std::string& host, const std::string& path,
                                            const std::string& user, const std::string& password)
    {
        const int port =
            transport.kind == rtsp::client::transport_https ? server->TlsPort() : server->Port();
        rtsp::client::client_param param = rig.Param(host, port, path, user, password);
        param.transport = transport.kind;
        return param;
    }

    static kq_test::RtspServerProcess* server;
    static bool started;
    kq_rtsp_test::TempWorkDir workdir;
};

kq_test::RtspServerProcess* ClientOnGStreamer::server = nullptr;
bool ClientOnGStreamer::started = false;

TEST_F(ClientOnGStreamer, FixtureMountsPlayIntoTheFrameBuffer)
{
    struct Mount
    {
        const char* path;
        const char* codec;
        bool audio;
    };
    // G.726 at 32 kbit/s and JPEG pictures are not kept by the frame stream, so no reader sees
    // them; the 40 kbit/s tone is. (An AAC track, which the client leaves out, is played against
    // the scripted front end: GStreamer's server often stops a mount whose audio nobody set up.)
    const Mount mounts[] = {
        {"/h264", "H264", false},
        {"/h265", "H265", false},
        {"/pcmu", "H264", true},
        {"/g726-40", "H264", true},
    };
    int index = 400;
    for (const Transport& t : kTransports) {
        for (const Mount& m : mounts) {
            SCOPED_TRACE(std::string(t.name) + " " + m.path);
            ClientRig rig(index++);
            auto client = rtsp::client::client::create(FastTiming());
            client->start(Param(rig, t, "127.0.0.1", m.path, "admin", "-"));
            bool enough = false;
            rig.WaitFor([&] {
                int video = 0;
                int audio = 0;
                for (const auto& h : rig.heads) {
                    (h.kind == 'A' ? audio : video) += 1;
                }
                enough = video >= 10 && (!m.audio || audio >= 5);
                return enough;
            });
            client->close();
            ASSERT_TRUE(enough);
            const auto states = rig.States();
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.front(), 0);
            const auto heads = rig.Heads();
            EXPECT_EQ(heads.front().kind, 'I');
            std::uint32_t expected_video = heads.front().sequence;
            for (const auto& h : heads) {
                EXPECT_EQ(h.channel, 3);
                EXPECT_EQ(h.flags & 0x04, 0x04);
                if (h.kind != 'A') {
                    EXPECT_EQ(h.rate, 25);
                    EXPECT_EQ(h.sequence, expected_video++);
                    EXPECT_EQ(h.format & 0xFFFF, 176u);
                    EXPECT_EQ(h.format >> 16, 144u);
                }
            }
            ASSERT_TRUE(rig.WaitFor([&] { return !rig.params.empty(); }));
            EXPECT_EQ(rig.Params().front().codec, m.codec);
        }
    }
}

TEST_F(ClientOnGStreamer, JpegMountReportsItsStream)
{
    int index = 120;
    for (const Transport& t : kTransports) {
        SCOPED_TRACE(t.name);
        ClientRig rig(index++);
        auto client = rtsp::client::client::create(FastTiming());
        client->start(Param(rig, t, "127.0.0.1", "/mjpeg", "admin", "-"));
        ASSERT_TRUE(rig.WaitFor([&] { return !rig.states.empty() && !rig.params.empty(); }));
        client->close();
        EXPECT_EQ(rig.States().front(), 0);
        EXPECT_EQ(rig.Params().front().codec, "JPEG");
    }
}

TEST_F(ClientOnGStreamer, ProtectedMountsWithRightAndWrongPasswords)
{
    struct Case
    {
        const char* host;
        const char* path;
        const char* password;
        int state;
    };
    // Basic goes only to a host that never offered Digest in this process.
    const Case cases[] = {
        {"localhost", "/basic", kq_test::RtspServerProcess::kPassword, 0},
        {"localhost", "/basic", "wrong-Pw", 2},
        {"127.0.0.1", "/digest", kq_test::RtspServerProcess::kPassword, 0},
        {"127.0.0.1", "/digest", "wrong-Pw", 2},
        {"127.0.0.1", "/basic-digest", kq_test::RtspServerProcess::kPassword, 0},
        {"127.0.0.1", "/basic-digest", "wrong-Pw", 2},
    };
    int index = 130;
    for (const Transport& t : kTransports) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(t.name) + " " + c.path + " " + c.password);
            ClientRig rig(index++);
            auto client = rtsp::client::client::create(FastTiming());
            client->start(
                Param(rig, t, c.host, c.path, kq_test::RtspServerProcess::kUser, c.password));
            if (c.state == 0) {
                ASSERT_TRUE(rig.WaitFor([&] { return rig.heads.size() >= 5; }));
                EXPECT_EQ(rig.States(), std::vector<int>{0});
            } else {
                ASSERT_TRUE(rig.WaitFor([&] { return !rig.states.empty(); }));
                // The point: a quiet spell of many reconnect delays, in which a retry would show.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(rig.States(), std::vector<int>{c.state});
                EXPECT_TRUE(rig.Heads().empty());
            }
            client->close();
        }
    }
}

}  // namespace
