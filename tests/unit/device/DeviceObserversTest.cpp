// Hooks from worker threads to pages: a live page hears them, a page that stopped its hooks or
// is being destroyed never does, and its destruction waits for the hooks running on it.

#include "core/device/DeviceObservers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Counters
{
    std::atomic<int> calls{0};
    std::atomic<int> afterStop{0};
    std::atomic<int> runningAtStop{0};
};

// A page whose hook takes a moment, as a page's lock and post do, and notes a call that
// arrives after its destruction began.
class SlowPage : public DeviceBatchObserver, public DeviceSearchObserver
{
public:
    explicit SlowPage(Counters& counters) : m_counters(counters) {}
    ~SlowPage() override
    {
        DeviceBatchObserver::StopDeviceHooks();
        DeviceSearchObserver::StopDeviceHooks();
        m_counters.runningAtStop += m_running.load();
        m_stopped = true;
    }
    void OnDeviceFinished(DeviceInfo*, bool) override { Hook(); }
    void OnDeviceFinished(DeviceInfo*, bool, bool) override { Hook(); }
    void Stop()
    {
        DeviceBatchObserver::StopDeviceHooks();
        DeviceSearchObserver::StopDeviceHooks();
    }

private:
    void Hook()
    {
        ++m_running;
        if (m_stopped) {
            ++m_counters.afterStop;
        }
        ++m_counters.calls;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        --m_running;
    }

    Counters& m_counters;
    std::atomic<int> m_running{0};
    std::atomic<bool> m_stopped{false};
};

TEST(DeviceObservers, LivePageHearsStoppedPageDoesNot)
{
    Counters counters;
    SlowPage page(counters);
    EXPECT_TRUE(NotifyDeviceFinished(static_cast<DeviceBatchObserver*>(&page), nullptr, true));
    EXPECT_TRUE(NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(&page), nullptr, true, true));
    EXPECT_EQ(counters.calls.load(), 2);
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceBatchObserver*>(nullptr), nullptr, true));
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(nullptr), nullptr, true, true));

    page.Stop();
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceBatchObserver*>(&page), nullptr, true));
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(&page), nullptr, true, true));
    EXPECT_EQ(counters.calls.load(), 2);
}

// Workers keep reporting through the pointers they hold while the GUI thread destroys the
// page: no hook runs during or after its destruction (AddressSanitizer would see one on the
// freed page), and the destruction waited for the hooks in progress.
TEST(DeviceObservers, PageDestroyedWhileWorkersReport)
{
    for (int round = 0; round < 20; ++round) {
        Counters counters;
        auto* page = new SlowPage(counters);
        DeviceBatchObserver* batch = page;
        DeviceSearchObserver* search = page;
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&, w] {
                ++started;
                while (!stop) {
                    if (w % 2 == 0) {
                        NotifyDeviceFinished(batch, nullptr, false);
                    } else {
                        NotifyDeviceFinished(search, nullptr, true, false);
                    }
                }
            });
        }
        while (started < 4 || counters.calls < 8) {
            std::this_thread::yield();
        }
        delete page;
        const int callsAtDelete = counters.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop = true;
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(counters.afterStop.load(), 0);
        EXPECT_EQ(counters.runningAtStop.load(), 0);
        EXPECT_EQ(counters.calls.load(), callsAtDelete);
    }
}

}  // namespace
