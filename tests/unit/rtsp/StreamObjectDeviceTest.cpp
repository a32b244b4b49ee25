// The device's stream objects as the device makes them: a preview of a device connected to the
// simulated ONVIF device plays the stream address of its channel table from the device's own
// address (the scripted RTSP front end sees it), a preview beyond the table reports nothing, and
// a live stream by URL keeps the port rule: the record's port, else 554, never the URL's. In the
// test's own network namespace.

#include "onvif/device/device.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/unit/onvif/OnvifSim.h"
#include "tests/unit/rtsp/StreamObjectSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kq_stream_test::Caller;
using namespace std::chrono_literals;

const auto* const stop_at_end =
    ::testing::AddGlobalTestEnvironment(new kq_stream_test::StreamingThreadsStop);

struct Statuses
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<Statuses*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->codes.push_back(code);
        self->changed.notify_all();
    }
    static void KQ_CALL OnAlarm(int, const void*, int, void*) {}
    bool WaitReady()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(
            lock, 60s, [&] { return std::find(codes.begin(), codes.end(), 101) != codes.end(); });
    }
};

// The scripted RTSP front end at 127.0.0.1, replaying an H.264 capture in a loop.
bool StartRtsp(kq_test::DeviceSimulator& sim, int& port)
{
    Json::Value config = kq_test::RtspCameraConfig();
    config["rtsp"]["defaults"]["stream"]["capture"] =
        std::string(KQ_RTSP_FIXTURES) + "/rtp/h264.cap";
    if (!sim.Start(config)) {
        return false;
    }
    Json::Value command;
    command["cmd"] = "rtsp_ports";
    port = sim.Call(command)["ports"]["cam"].asInt();
    return port > 0;
}

std::vector<std::string> DescribeUris(kq_test::DeviceSimulator& sim)
{
    std::vector<std::string> out;
    for (const Json::Value& entry : sim.LogOf("rtsp")) {
        if (entry["method"].asString() == "DESCRIBE") {
            out.push_back(entry["uri"].asString());
        }
    }
    return out;
}

TEST(DeviceStreams, PreviewPlaysTheChannelTableAddressFromTheDevicesHost)
{
    kq_test::DeviceSimulator rtsp;
    int rtsp_port = 0;
    ASSERT_TRUE(StartRtsp(rtsp, rtsp_port)) << rtsp.Error();
    kq_test::OnvifSim onvif;
    Json::Value settings;
    // A camera behind a router names its private address and the port it forwards.
    settings["model"]["stream_uri"] =
        "rtsp://192.0.2.10:" + std::to_string(rtsp_port) + "/live/{token}?unicast=true";
    ASSERT_TRUE(onvif.Start(settings)) << onvif.Error();

    kq_stream_test::InitArena();
    Statuses statuses;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = onvif.HttpPort();
    param.user = kq_test::OnvifSim::kUser;
    param.password = kq_test::OnvifSim::kPassword;
    param.user_data = &statuses;
    param.on_alarm = &Statuses::OnAlarm;
    param.on_status = &Statuses::OnStatus;
    auto device = kq_onvifs::device::make(param);
    kq_onvifs::device_timing timing;
    timing.retry = 20ms;
    timing.event_wait = 20ms;
    device->set_timing(timing);
    device->start();
    ASSERT_TRUE(statuses.WaitReady());

    Caller caller;
    const kq_onvifs::preview_param preview = caller.Preview(0, 0);
    const int id = device->start_preview(&preview);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(caller.WaitFor([&] { return caller.frames >= 10; }));
    const auto played = std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(device->stream(id));
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->url().rfind("rtsp://192.0.2.10:", 0), 0u) << played->url();

    // Beyond the table: nothing is reported, and its stop is harmless.
    Caller beyond;
    const kq_onvifs::preview_param far = beyond.Preview(6, 0);
    const int far_id = device->start_preview(&far);
    ASSERT_GT(far_id, 0);
    EXPECT_FALSE(
        std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(device->stream(far_id))->running());
    const kq_onvifs::preview_param second_stream = beyond.Preview(0, 9);
    const int second_id = device->start_preview(&second_stream);
    device->stop_stream(far_id);
    device->stop_stream(far_id);
    device->stop_stream(second_id);

    device->stop_stream(id);
    kq_stream_test::DrainWorker();
    device->stop();
    EXPECT_TRUE(beyond.Copy(beyond.events).empty());
    const auto events = caller.Copy(caller.events);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "202");
    const auto uris = DescribeUris(rtsp);
    ASSERT_EQ(uris.size(), 1u);
    EXPECT_EQ(uris[0].rfind("rtsp://127.0.0.1:" + std::to_string(rtsp_port) + "/live/", 0), 0u)
        << uris[0];
    EXPECT_NE(uris[0].find("?unicast=true"), std::string::npos) << uris[0];
}

// A TCP listener on 127.0.0.1 that counts the connections it accepts.
class Listener
{
public:
    explicit Listener(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 8) == 0;
    }
    ~Listener() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    // Accepts what is waiting within `wait`; the number of connections accepted so far.
    int Accept(std::chrono::milliseconds wait)
    {
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, int(wait.count())) == 1) {
            const int peer = ::accept(m_fd, nullptr, nullptr);
            if (peer >= 0) {
                ::close(peer);
                ++m_accepted;
            }
            wait = 0ms;
        }
        return m_accepted;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_accepted = 0;
};

TEST(DeviceStreams, LiveStreamUsesTheRecordsPortElse554NeverTheUrls)
{
    kq_stream_test::InitArena();
    Listener standard(554);
    Listener named(8554);
    ASSERT_TRUE(standard.ok());
    ASSERT_TRUE(named.ok());
    kq_onvifs::connect_param none{};
    auto device = kq_onvifs::device::make(none);
    Caller caller;
    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1:8554/x";
    live.port = 0;
    live.user_name = "viewer";
    live.password = "pw";
    live.channel = 1;
    live.data_callback = &Caller::OnData;
    live.status_callback = &Caller::OnStatus;
    live.user_data = &caller;
    ASSERT_TRUE(device->start_rtsp_live(&live));
    int accepted = 0;
    for (int round = 0; round < 600 && accepted == 0; ++round) {
        accepted = standard.Accept(100ms);
    }
    EXPECT_GE(accepted, 1);
    EXPECT_EQ(named.Accept(0ms), 0);
    // The starting report goes through the worker and may still be queued when the peer has been
    // accepted; a stop drops what is queued, so wait for it first.
    EXPECT_TRUE(caller.WaitFor([&] { return !caller.events.empty(); }));
    device->stop();
    kq_stream_test::DrainWorker();
    const auto events = caller.Copy(caller.events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "201");

    // The record's port plays, whatever the URL says.
    kq_test::DeviceSimulator rtsp;
    int rtsp_port = 0;
    ASSERT_TRUE(StartRtsp(rtsp, rtsp_port)) << rtsp.Error();
    auto second = kq_onvifs::device::make(none);
    Caller playing;
    live.port = uint16_t(rtsp_port);
    live.user_data = &playing;
    ASSERT_TRUE(second->start_rtsp_live(&live));
    ASSERT_TRUE(playing.WaitFor([&] { return playing.frames >= 10; }));
    second->stop();
    kq_stream_test::DrainWorker();
    const auto played = playing.Copy(playing.events);
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played[0], "201");
    EXPECT_EQ(played[1], "202");
    EXPECT_EQ(DescribeUris(rtsp).at(0), "rtsp://127.0.0.1:" + std::to_string(rtsp_port) + "/x");
}

}  // namespace
