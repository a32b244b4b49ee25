// Callers' threads using a device's client handle while the device drops, reconnects and stops:
// the handle each user holds stays valid until that user lets go. Meant for the AddressSanitizer
// and ThreadSanitizer trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "onvif/device/device.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/OnvifSim.h"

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

}  // namespace
