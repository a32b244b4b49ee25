// Hand-offs between worker threads and the GUI thread: a live page hears hooks, a page that
// stopped its hooks or is being destroyed never does, and its destruction waits for the hooks
// running on it; a handler's record change reaches the record on the GUI thread only.

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceObservers.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 4;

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
        // A slow observer, so that calls overlap the page's deletion.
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
    EXPECT_TRUE(
        NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(&page), nullptr, true, true));
    EXPECT_EQ(counters.calls.load(), 2);
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceBatchObserver*>(nullptr), nullptr, true));
    EXPECT_FALSE(
        NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(nullptr), nullptr, true, true));

    page.Stop();
    EXPECT_FALSE(NotifyDeviceFinished(static_cast<DeviceBatchObserver*>(&page), nullptr, true));
    EXPECT_FALSE(
        NotifyDeviceFinished(static_cast<DeviceSearchObserver*>(&page), nullptr, true, true));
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
        // Per worker: the calls the page refused, which come only after its hooks stopped.
        std::atomic<int> refused[kWorkers] = {};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                ++started;
                while (!stop) {
                    const bool heard = w % 2 == 0
                                           ? NotifyDeviceFinished(batch, nullptr, false)
                                           : NotifyDeviceFinished(search, nullptr, true, false);
                    if (!heard) {
                        ++refused[w];
                    }
                }
            });
        }
        const auto endWorkers = [&] {
            stop = true;
            for (std::thread& worker : workers) {
                worker.join();
            }
        };
        const bool reporting =
            kq_test::WaitUntil([&] { return started == kWorkers && counters.calls >= 8; },
                               kq_test::kWaitLimit, std::chrono::milliseconds(1));
        if (!reporting) {
            endWorkers();
            delete page;
            FAIL() << "the workers did not report: " << counters.calls << " calls";
        }
        delete page;
        const int callsAtDelete = counters.calls.load();
        int refusedAtDelete[kWorkers];
        for (int w = 0; w < kWorkers; ++w) {
            refusedAtDelete[w] = refused[w];
        }
        // Every worker keeps notifying past the deletion, where a late call would land.
        const bool notifiedPast = kq_test::WaitUntil(
            [&] {
                for (int w = 0; w < kWorkers; ++w) {
                    if (refused[w] < refusedAtDelete[w] + 2) {
                        return false;
                    }
                }
                return true;
            },
            kq_test::kWaitLimit, std::chrono::milliseconds(1));
        endWorkers();
        EXPECT_TRUE(notifiedPast) << "a worker made no call after the page's deletion";
        EXPECT_EQ(counters.afterStop.load(), 0);
        EXPECT_EQ(counters.runningAtStop.load(), 0);
        EXPECT_EQ(counters.calls.load(), callsAtDelete);
    }
}

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "ul_device_hook_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

TEST(DeviceRecordChange, WorkerChangeLandsOnTheGuiThread)
{
    App();
    auto device = std::make_unique<DeviceInfo>(nullptr);
    const SearchDevRsp record = kq_test::RecordBuilder().WebPort(80);
    device->SetSearchInfo(&record, false);

    // On the GUI thread: at once.
    device->ChangeRecord([](SearchDevRsp& found) { found.nWebPort = 81; });
    EXPECT_EQ(device->SearchInfo().nWebPort, 81);

    // From a worker: not before the GUI thread takes it, while the GUI thread keeps reading.
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        device->ChangeRecord([](SearchDevRsp& found) {
            found.nWebPort = 8080;
            found.nMediaPort = 9100;
        });
        sent = true;
    });
    // Reads without a pause until the worker's call returns, so that a race has every chance.
    const bool returned = kq_test::WaitUntil(
        [&] {
            EXPECT_EQ(device->SearchInfo().nWebPort, 81);
            return sent.load();
        },
        kq_test::kWaitLimit, std::chrono::milliseconds(0));
    worker.join();
    EXPECT_TRUE(returned) << "the worker's change did not return while the GUI thread read";
    EXPECT_EQ(device->SearchInfo().nWebPort, 81);
    QCoreApplication::processEvents();
    EXPECT_EQ(device->SearchInfo().nWebPort, 8080);
    EXPECT_EQ(device->SearchInfo().nMediaPort, 9100);
}

TEST(DeviceRecordChange, ChangeForADeviceGoneIsDropped)
{
    App();
    auto* device = new DeviceInfo(nullptr);
    std::thread worker(
        [device] { device->ChangeRecord([](SearchDevRsp& found) { found.nWebPort = 1; }); });
    worker.join();
    delete device;
    QCoreApplication::processEvents();  // nothing left to run on the freed device
    SUCCEED();
}

}  // namespace
