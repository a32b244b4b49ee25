// One outcome per operation, and no device freed while the pipeline still uses it: late and
// repeated codes, codes while a queued handler owns the device, and a new search (the LAN list
// cleared) at every point of an operation. Run under AddressSanitizer to catch a use after free.

#include "PipelineTestSupport.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace pipeline_test;

namespace {

using Journal = std::vector<std::string>;

int Count(const Journal& journal, const std::string& what)
{
    return int(std::count(journal.begin(), journal.end(), what));
}

int CountPrefix(const Journal& journal, const std::string& prefix)
{
    return int(std::count_if(journal.begin(), journal.end(), [&](const std::string& entry) {
        return entry.rfind(prefix, 0) == 0;
    }));
}

class PipelineLifetimeTest : public ::testing::Test
{
protected:
    void SetUp() override { UseRoad(false); }

    // A device of its own LAN list, counting its deletion.
    DeviceInfo* MakeListedDevice()
    {
        DeviceInfo* device = MakeDevice().release();
        QObject::connect(device, &QObject::destroyed, [this] { ++m_destroyed; });
        m_pages.Observe(*device);
        device->SetStatus(StatusInWork);
        m_manager.SetLanDevices({device});
        return device;
    }

    // A road whose start succeeds and whose answer the test posts itself.
    void UseSilentRoad()
    {
        m_recorder.onConnect = [](DeviceInfo* d) { d->SetConnected(true); };
    }

    StepRecorder m_recorder;
    AllPages m_pages;
    DeviceInfoMng m_manager;
    int m_destroyed = 0;
};

TEST_F(PipelineLifetimeTest, RefusalThenConnectionLostEndsAsRefusedOnce)
{
    UseSilentRoad();
    DeviceInfo* device = MakeListedDevice();
    ASSERT_TRUE(QueueDeviceTask(OpExportParam, device));
    m_recorder.RunQueuedOnWorker();
    PostConnectCode(device, 104);
    PostConnectCode(device, 2);
    PostConnectCode(device, 101);
    PumpEvents();

    const Journal journal = m_recorder.Journal(device);
    EXPECT_EQ(device->Status(), StatusLoginRefused);
    EXPECT_EQ(Count(journal, "logout:2789@3"), 1);
    EXPECT_EQ(journal.size(), 2u + 1u + 11u) << "queue, connect, one logout, each page once";
    m_manager.ClearLanDevices();
    PumpEvents();
    EXPECT_EQ(m_destroyed, 1);
}

TEST_F(PipelineLifetimeTest, CodesWhileAQueuedHandlerOwnsTheDeviceChangeNothing)
{
    UseSilentRoad();
    DeviceInfo* device = MakeListedDevice();
    ASSERT_TRUE(QueueDeviceTask(OpChangePassword, device));
    m_recorder.RunQueuedOnWorker();
    PostConnectCode(device, 101);
    PumpEvents();
    ASSERT_EQ(m_recorder.Journal(device).at(2), "queue:priority@0");

    // The handler is still queued: a lost connection must not log it out under the handler.
    PostConnectCode(device, 2);
    PostConnectCode(device, 113);
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusLoggedIn);
    EXPECT_EQ(Count(m_recorder.Journal(device), "logout:2789@1"), 0);
    EXPECT_TRUE(device->IsConnected());

    m_recorder.onHandler = [](DeviceInfo* d, int) {
        d->SetStatus(StatusDone);  // as a handler ends: its status, then its logout
        d->SetConnected(false);
    };
    m_recorder.RunQueuedOnWorker();
    PumpEvents();
    EXPECT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(device->WorkCount(), 0);
    m_manager.ClearLanDevices();
    PumpEvents();
    EXPECT_EQ(m_destroyed, 1);
}

// Operations 3 and 6 tell their pages "finished" before their handler runs; a page may then
// start a new search, which drops the device while the handler still uses it.
TEST_F(PipelineLifetimeTest, NewSearchWhileRestoreOrImportHandlerRunsFreesTheDeviceAfterIt)
{
    UseRoad(true);  // the factory default is a call of the network SDK's road
    for (int operation : {int(OpRestoreDefault), int(OpImportParam)}) {
        SCOPED_TRACE(operation);
        m_destroyed = 0;
        m_recorder.onConnect = [](DeviceInfo* d) {
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
        DeviceInfo* device = MakeListedDevice();
        ASSERT_TRUE(QueueDeviceTask(operation, device));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        ASSERT_EQ(Count(m_recorder.Journal(device), "search:1,1"), 1) << "finished reported";

        QSemaphore handlerStarted;
        QSemaphore mayFinish;
        m_recorder.onHandler = [&](DeviceInfo* d, int) {
            handlerStarted.release();
            mayFinish.acquire();
            // The handler's end: status, a fresh read of the device's data, logout.
            d->SetStatus(StatusFailed);
            (void)d->GetIP();
            d->SetConnected(false);
        };
        std::thread pool([this] { m_recorder.RunQueuedOnWorker(); });
        handlerStarted.acquire();

        m_manager.ClearLanDevices();  // the new search
        PumpEvents();
        EXPECT_EQ(m_destroyed, 0) << "freed under its running handler";
        EXPECT_TRUE(device->IsDeletePending());

        mayFinish.release();
        pool.join();
        EXPECT_TRUE(PumpUntil([&] { return m_destroyed == 1; }));
        m_recorder.onHandler = nullptr;
        m_recorder.ClearJournal();
    }
}

TEST_F(PipelineLifetimeTest, NewSearchAtEachPointOfAnOperationFreesTheDeviceOnceAtItsEnd)
{
    enum class Point { Queued, LoginPending, HandlerQueued, UpgradeRunning };
    struct Case
    {
        Point point;
        int operation;
        const char* name;
    };
    const Case cases[] = {
        {Point::Queued, OpExportParam, "task waiting in the pool"},
        {Point::LoginPending, OpExportParam, "login answer outstanding"},
        {Point::LoginPending, OpReboot, "login answer outstanding, handler to queue"},
        {Point::HandlerQueued, OpSetStream, "handler waiting in the pool"},
        {Point::UpgradeRunning, OpUpgrade, "upgrade running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_destroyed = 0;
        m_recorder.ClearJournal();
        UseSilentRoad();
        DeviceInfo* device = MakeListedDevice();
        ASSERT_TRUE(QueueDeviceTask(c.operation, device));

        if (c.point != Point::Queued) {
            m_recorder.RunQueuedOnWorker();
        }
        if (c.point == Point::HandlerQueued || c.point == Point::UpgradeRunning) {
            PostConnectCode(device, 101);
        }
        PumpEvents();

        m_manager.ClearLanDevices();
        PumpEvents();
        EXPECT_EQ(m_destroyed, 0);

        // The operation goes on to its end.
        switch (c.point) {
        case Point::Queued:
            m_recorder.RunQueuedOnWorker();
            EXPECT_EQ(Count(m_recorder.Journal(device), "connect"), 0)
                << "no login for a device that is being deleted";
            break;
        case Point::LoginPending:
            PostConnectCode(device, 101);
            PumpEvents();
            // The outcome let go of the device, so it may be gone already: only the journal.
            EXPECT_EQ(CountPrefix(m_recorder.Journal(device), "logout:2789@"), 1);
            m_recorder.RunQueuedOnWorker();  // nothing may have been queued for it
            EXPECT_EQ(Count(m_recorder.Journal(device), "handler:21"), 0);
            break;
        case Point::HandlerQueued: m_recorder.RunQueuedOnWorker(); break;
        case Point::UpgradeRunning:
            PostUpgradeCode(device, 394, 10);
            PostUpgradeCode(device, 391);
            break;
        }
        EXPECT_TRUE(PumpUntil([&] { return m_destroyed == 1; }));
    }
}

// Closing while a batch still waits in the pool: the tasks are dropped unrun; each lets go of
// its mark, a dropped handler also logs out what its login opened, and a cleared list then
// frees every device.
TEST_F(PipelineLifetimeTest, TasksDroppedByAStoppedPoolFreeTheirDevices)
{
    DeviceInfo* waiting = MakeDevice().release();
    DeviceInfo* loggedIn = MakeDevice("10.0.0.2").release();
    int destroyed = 0;
    for (DeviceInfo* device : {waiting, loggedIn}) {
        QObject::connect(device, &QObject::destroyed, [&destroyed] { ++destroyed; });
        m_pages.Observe(*device);
    }
    m_manager.SetLanDevices({waiting, loggedIn});

    // One task still queued; one login done whose handler is queued.
    ASSERT_TRUE(QueueDeviceTask(OpReboot, waiting));
    std::vector<QueuedTask> queued = m_recorder.TakeQueued();
    m_recorder.onConnect = [](DeviceInfo* d) {
        d->SetConnected(true);
        PostConnectCode(d, 101);
    };
    ASSERT_TRUE(QueueDeviceTask(OpReboot, loggedIn));
    m_recorder.RunQueuedOnWorker();  // the task starts the login, whose result queues the handler
    PumpEvents();
    for (QueuedTask& task : m_recorder.TakeQueued()) {
        queued.push_back(task);
    }
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(waiting->WorkCount(), 1);
    EXPECT_EQ(loggedIn->WorkCount(), 1);
    m_recorder.ClearJournal();

    for (const QueuedTask& task : queued) {
        DevicePipeline::DropTask(task.function, task.device);
    }
    EXPECT_EQ(m_recorder.Journal(waiting), Journal{}) << "nothing was logged in";
    EXPECT_EQ(CountPrefix(m_recorder.Journal(loggedIn), "logout:2789"), 1);
    EXPECT_FALSE(loggedIn->IsConnected());
    EXPECT_EQ(waiting->WorkCount(), 0);
    EXPECT_EQ(loggedIn->WorkCount(), 0);
    EXPECT_EQ(DeviceHolds::HolderOf(*waiting), -1) << "a dropped task gives its device back";
    EXPECT_EQ(DeviceHolds::HolderOf(*loggedIn), -1) << "a dropped handler gives its device back";

    m_manager.ClearLanDevices();
    PumpEvents();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
