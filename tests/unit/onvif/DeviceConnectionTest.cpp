// The per-device client's connection thread against the simulated device: the status sequences
// a caller sees, what the thread asks the device while it watches, and the HTTPS switch. The
// waits are shortened; the tests count cycles and statuses, never time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "onvif/device/device.h"
#include "tests/unit/onvif/OnvifSim.h"

namespace {

using kq_test::OnvifSim;

struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> statuses;
    std::vector<std::string> channel_reports;

    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->statuses.push_back(code);
        self->changed.notify_all();
    }
    static void KQ_CALL OnAlarm(int code, const void* data, int length, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (code == kq_onvifs::alarm_channel_status) {
            self->channel_reports.emplace_back(static_cast<const char*>(data), size_t(length));
        }
        self->changed.notify_all();
    }
    // Waits (up to a minute, a hang shows as a failure) until `done` holds.
    template <typename Done>
    bool WaitFor(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
    }
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
};

std::shared_ptr<kq_onvifs::device> MakeDevice(Recorder& recorder, const std::string& host, int port,
                                              const char* password = OnvifSim::kPassword)
{
    kq_onvifs::connect_param param{};
    param.host = host.c_str();
    param.port = port;
    param.user = OnvifSim::kUser;
    param.password = password;
    param.user_data = &recorder;
    param.on_alarm = &Recorder::OnAlarm;
    param.on_status = &Recorder::OnStatus;
    auto made = kq_onvifs::device::make(param);
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(20);
    timing.event_wait = std::chrono::milliseconds(20);
    made->set_timing(timing);
    return made;
}

// Waits until the device has begun `cycles` more connection cycles.
void WaitCycles(kq_onvifs::device& d, unsigned cycles)
{
    const unsigned target = d.cycles() + cycles;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.cycles() < target && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(d.cycles(), target);
}

TEST(DeviceConnection, ASingleChannelDeviceIsReadyAndThenOnlyKeptAlive)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    sim.ClearLog();
    WaitCycles(*d, 3);
    EXPECT_TRUE(d->ready());
    EXPECT_EQ(d->local_address(), "127.0.0.1");
    d->stop();
    EXPECT_FALSE(d->ready());
    EXPECT_EQ(d->client(), nullptr);
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
    // One channel: one channel-status report, after the connection.
    EXPECT_EQ(recorder.channel_reports, (std::vector<std::string>{"{\"data\":[{\"ChnStatus\":2}]}"}));
    const std::string operations = kq_test::Operations(sim.Log());
    ASSERT_FALSE(operations.empty());
    for (size_t at = 0; at < operations.size();) {
        const size_t end = std::min(operations.find(',', at), operations.size());
        EXPECT_EQ(operations.substr(at, end - at), "GetServices") << operations;
        at = end + 1;
    }
}

TEST(DeviceConnection, ARefusedDeviceReportsRefusedAndLostAtEveryAttempt)
{
    OnvifSim sim;
    Json::Value settings;
    settings["auth"] = "digest";
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort(), "wrong-password");
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 6; }))
        << testing::PrintToString(recorder.Statuses());
    d->stop();
    const std::vector<int> statuses = recorder.Statuses();
    ASSERT_GE(statuses.size(), 6u);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 6), (std::vector<int>{0, 104, 2, 0, 104, 2}));
}

TEST(DeviceConnection, AHostThatIsNoIPv4AddressFailsWithoutARequest)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    for (const std::string host : {"camera.local", "::1", "127.0.0", "127.0.0.1x"}) {
        sim.ClearLog();
        Recorder recorder;
        auto d = MakeDevice(recorder, host, sim.HttpPort());
        d->start();
        ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 4; })) << host;
        d->stop();
        const std::vector<int> statuses = recorder.Statuses();
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 4), (std::vector<int>{0, 2, 0, 2})) << host;
        EXPECT_EQ(sim.Log().size(), 0u) << host;
    }
}

TEST(DeviceConnection, ATooLongPasswordIsRefusedBeforeAnythingIsSent)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    sim.ClearLog();
    Recorder recorder;
    const std::string password(40, 'p');
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort(), password.c_str());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    d->stop();
    const std::vector<int> statuses = recorder.Statuses();
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(sim.Log().size(), 0u);
}

TEST(DeviceConnection, ADeviceThatDoesNotTellItsProtocolsStillConnects)
{
    OnvifSim sim;
    Json::Value settings;
    settings["faults"]["status_500"].append("GetNetworkProtocols");
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    ASSERT_NE(d->client(), nullptr);
    EXPECT_EQ(d->client()->https, 0);
    d->stop();
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
}

TEST(DeviceConnection, HttpsListedMovesTheClientToTls)
{
    OnvifSim sim;
    Json::Value settings;
    settings["https_port"] = 0;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Json::Value protocols(Json::arrayValue);
    Json::Value http;
    http["name"] = "HTTP";
    http["enabled"] = true;
    http["ports"].append(sim.HttpPort());
    protocols.append(http);
    Json::Value https;
    https["name"] = "HTTPS";
    https["enabled"] = true;
    https["ports"].append(sim.HttpsPort());
    protocols.append(https);
    Json::Value change;
    change["model"]["network"]["protocols"] = protocols;
    ASSERT_TRUE(sim.Set(change));

    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    const auto client = d->client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->https, 1);
    EXPECT_EQ(client->https_port, sim.HttpsPort());
    d->stop();
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
    // The handle a user still holds stays open until that user lets go.
    EXPECT_EQ(client->https, 1);
}

TEST(DeviceConnection, PreviewIdsCountFromTwo)
{
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", 80);
    kq_onvifs::preview_param preview{};
    EXPECT_EQ(d->start_preview(&preview), 2);
    EXPECT_EQ(d->start_preview(&preview), 3);
    EXPECT_EQ(d->start_preview(nullptr), 0);
    const auto stream = d->stream(3);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->set_command(0), 1);
    d->stop();
    EXPECT_EQ(stream->set_command(0), 0);
    EXPECT_EQ(d->stream(2), nullptr);
}

}  // namespace
