// Callers' threads using a device's client handle while the device drops, reconnects and stops:
// the handle each user holds stays valid until that user lets go; a stop that meets the event
// thread inside a pull the device holds, or any thread inside a call whose answer does not come
// (or comes a byte at a time); and starts, stops and reconnects of one device from four threads
// at once. Meant for the AddressSanitizer and ThreadSanitizer trees.

#include "onvif/device/device.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kq_test::OnvifSim;

struct Statuses
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    static void KQ_CALL On(int code, void* user)
    {
        auto* self = static_cast<Statuses*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->codes.push_back(code);
        self->changed.notify_all();
    }
    bool WaitCount(int code, size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return size_t(std::count(codes.begin(), codes.end(), code)) >= count;
        });
    }
};

TEST(DeviceRace, TwentyUsersOfTheHandleWhileTheDeviceDropsAndStops)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Statuses statuses;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = sim.HttpPort();
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &statuses;
    param.on_status = &Statuses::On;
    auto d = kq_onvifs::device::make(param);
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    timing.event_wait = std::chrono::milliseconds(10);
    d->set_timing(timing);
    d->start();
    ASSERT_TRUE(statuses.WaitCount(101, 1));

    std::atomic<bool> done{false};
    std::atomic<unsigned> calls{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 20; ++i) {
        users.emplace_back([&] {
            while (!done) {
                if (const auto client = d->client()) {
                    NVC_Get_Service(client.get());
                    ++calls;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    // The device fails its keep-alive: the connection thread drops the handle under the users.
    Json::Value faults;
    faults["status_500"].append("GetServices");
    ASSERT_TRUE(sim.SetFaults(faults));
    ASSERT_TRUE(statuses.WaitCount(2, 1));
    ASSERT_TRUE(sim.SetFaults(Json::Value(Json::objectValue)));
    ASSERT_TRUE(statuses.WaitCount(101, 2));
    d->stop();
    done = true;
    for (std::thread& user : users) {
        user.join();
    }
    EXPECT_GT(calls.load(), 0u);
    EXPECT_EQ(d->client(), nullptr);
}

TEST(DeviceRace, StopEndsAPullTheDeviceHolds)
{
    OnvifSim sim;
    Json::Value settings;
    // The device holds a pull without messages for as long as the pull allows.
    settings["model"]["events"]["pull_hold"] = true;
    settings["model"]["events"]["messages"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Statuses statuses;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = sim.HttpPort();
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &statuses;
    param.on_status = &Statuses::On;
    auto d = kq_onvifs::device::make(param);
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    timing.event_wait = std::chrono::milliseconds(10);
    timing.pull = std::chrono::seconds(60);
    d->set_timing(timing);
    d->start();
    ASSERT_TRUE(statuses.WaitCount(101, 1));
    ASSERT_TRUE(WaitModel(
        sim, [](const Json::Value& m) { return m["events"]["pulls_waiting"].asInt() == 1; }));
    EXPECT_EQ(d->pulls_started(), 1u);
    EXPECT_EQ(d->pulls_ended(), 0u);

    d->stop();
    // Stop has joined the event thread: the pull ended, and not because the device answered it
    // (that would be after its minute): the client closed the connection under it.
    EXPECT_EQ(d->pulls_started(), 1u);
    EXPECT_EQ(d->pulls_ended(), 1u);
    ASSERT_TRUE(WaitModel(
        sim, [](const Json::Value& m) { return m["events"]["pulls_abandoned"].asInt() == 1; }));
    EXPECT_EQ(sim.Model()["events"]["pulls_waiting"].asInt(), 0);
    for (const Json::Value& entry : sim.Log()) {
        EXPECT_NE(entry["op"].asString(), "PullMessages") << "the held pull was answered";
    }
    EXPECT_EQ(d->client(), nullptr);
}

kq_onvifs::connect_param Param(Statuses& statuses, int port)
{
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = port;
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &statuses;
    param.on_status = &Statuses::On;
    return param;
}

TEST(DeviceRace, StopEndsACallTheDeviceDripFeeds)
{
    OnvifSim sim;
    Json::Value settings;
    // Every answer comes a byte per 50 ms: the first one would take about a minute.
    settings["faults"]["drip"] = 0.05;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Statuses statuses;
    auto d = kq_onvifs::device::make(Param(statuses, sim.HttpPort()));
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    // No deadline to help: only the stop can end the call.
    timing.call = std::chrono::hours(1);
    d->set_timing(timing);
    d->start();
    ASSERT_TRUE(
        WaitModel(sim, [](const Json::Value& m) { return m["drips"]["started"].asInt() == 1; }));
    d->stop();
    ASSERT_TRUE(
        WaitModel(sim, [](const Json::Value& m) { return m["drips"]["abandoned"].asInt() == 1; }));
    const Json::Value drips = sim.Model()["drips"];
    EXPECT_EQ(drips["started"].asInt(), 1) << drips.toStyledString();
    EXPECT_EQ(drips["finished"].asInt(), 0);
    std::lock_guard<std::mutex> lock(statuses.mutex);
    EXPECT_EQ(statuses.codes, std::vector<int>{0});
}

TEST(DeviceRace, StopShutsTheConnectionOfACallTheTransportHolds)
{
    Statuses statuses;
    auto d = kq_onvifs::device::make(Param(statuses, 80));
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    timing.call = std::chrono::hours(1);
    d->set_timing(timing);
    // The device takes the request of the open and never answers.
    auto script =
        std::make_shared<nvc::ScriptedTransport>(std::vector<std::string>{"HTTP/1.1 200 OK\r\n"});
    script->Hold(0);
    d->set_transport(script);
    d->start();
    ASSERT_TRUE(script->AwaitHeld(1));
    d->stop();
    // The receive ended because its connection was shut, and nothing was sent after it.
    EXPECT_EQ(script->EndedByShutdown(), 1u);
    EXPECT_EQ(script->Held(), 0u);
    ASSERT_EQ(script->Exchanges().size(), 1u);
    EXPECT_NE(script->Exchanges()[0].request.find("GetCapabilities"), std::string::npos);
    EXPECT_EQ(d->client(), nullptr);
    std::lock_guard<std::mutex> lock(statuses.mutex);
    EXPECT_EQ(statuses.codes, std::vector<int>{0});
}

TEST(DeviceRace, FourThreadsStartStopAndReconnectOneDevice)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Statuses statuses;
    auto d = kq_onvifs::device::make(Param(statuses, sim.HttpPort()));
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(10);
    timing.event_wait = std::chrono::milliseconds(10);
    d->set_timing(timing);
    d->start();
    ASSERT_TRUE(statuses.WaitCount(101, 1));

    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&d, t] {
            for (int i = 0; i < 25; ++i) {
                switch ((i + t) % 3) {
                case 0: d->reconnect(); break;
                case 1: d->start(); break;
                default: d->stop(); break;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Whatever the last of them left, the device still connects once started. After the stop
    // no status comes any more.
    d->stop();
    size_t ready = 0;
    {
        std::lock_guard<std::mutex> lock(statuses.mutex);
        ready = size_t(std::count(statuses.codes.begin(), statuses.codes.end(), 101));
    }
    d->start();
    EXPECT_TRUE(statuses.WaitCount(101, ready + 1));
    EXPECT_TRUE(d->ready());
    d->stop();
    EXPECT_FALSE(d->ready());
    EXPECT_EQ(d->client(), nullptr);
}

}  // namespace
