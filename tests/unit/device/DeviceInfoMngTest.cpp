/*
 * Tests how DeviceInfoMng holds the LAN and extranet device lists. Setting a list only stores it.
 * Clearing deletes each listed device once. A device that still holds BeginWork marks is only
 * marked for deletion, and it is deleted later on the thread that delivers posted events.
 * DeleteCounter hooks QObject::destroyed to count deletions per pointer, so a deleted device is
 * never read, only used as a map key. Further tests cover work ending on a worker thread,
 * concurrent BeginWork/EndWork against a clear, lists handed over from another thread, and the
 * process-wide instance.
 */
#include "DeviceTestSupport.h"
#include "core/device/DeviceInfoMng.h"
#include "tests/support/CoreApp.h"

#include <QMap>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts the deletions of every device it watches, through QObject::destroyed.
class DeleteCounter
{
public:
    DeviceInfo* Watch(DeviceInfo* device)
    {
        // The device pointer is captured by value and used only as a map key, so nothing reads the
        // device after it is deleted.
        QObject::connect(device, &QObject::destroyed, [this, device] { ++m_deleted[device]; });
        return device;
    }
    int Deletions(DeviceInfo* device) const { return m_deleted.value(device, 0); }
    // Sums over every watched device; a device deleted twice adds 2, which the per-device checks
    // catch.
    int Total() const
    {
        int total = 0;
        for (int n : m_deleted) {
            total += n;
        }
        return total;
    }

private:
    QMap<DeviceInfo*, int> m_deleted;
};

class DeviceInfoMngTest : public ::testing::Test
{
protected:
    void SetUp() override { device_test::UseHttpRoad(); }

    DeviceInfo* NewDevice(const char* ip)
    {
        auto* device = new DeviceInfo;
        const SearchDevRsp record = device_test::MakeRecord(ip);
        device->SetSearchInfo(&record, false);
        return m_counter.Watch(device);
    }

    QList<DeviceInfo*> NewDevices(int count)
    {
        QList<DeviceInfo*> list;
        for (int i = 0; i < count; ++i) {
            list << NewDevice(QByteArray("10.0.0.").append(QByteArray::number(i)).constData());
        }
        return list;
    }

    DeviceInfoMng m_manager;
    DeleteCounter m_counter;
};

TEST_F(DeviceInfoMngTest, ClearingDeletesEveryDeviceExactlyOnce)
{
    const QList<DeviceInfo*> lan = NewDevices(200);
    const QList<DeviceInfo*> range = NewDevices(3);
    m_manager.SetLanDevices(lan);
    m_manager.SetExtranetDevices(range);

    // The empty list passed in replaces the cleared one, which leaves LanDevices empty.
    m_manager.ClearLanDevices({});
    kq_test::DeliverPostedEvents();
    EXPECT_TRUE(m_manager.LanDevices().isEmpty());
    EXPECT_EQ(m_counter.Total(), 200);
    for (DeviceInfo* device : lan) {
        EXPECT_EQ(m_counter.Deletions(device), 1);
    }
    EXPECT_EQ(m_manager.ExtranetDevices(), range) << "the other list is untouched";

    m_manager.ClearExtranetDevices({});
    kq_test::DeliverPostedEvents();
    // The 200 LAN devices plus the 3 extranet ones.
    EXPECT_EQ(m_counter.Total(), 203);
    EXPECT_TRUE(m_manager.ExtranetDevices().isEmpty());

    // Clearing again deletes nothing more.
    m_manager.ClearLanDevices({});
    m_manager.ClearExtranetDevices({});
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Total(), 203);
}

TEST_F(DeviceInfoMngTest, ClearTakesTheGivenListAndSetDeletesNothing)
{
    const QList<DeviceInfo*> first = NewDevices(2);
    const QList<DeviceInfo*> second = NewDevices(2);
    m_manager.SetLanDevices(first);
    m_manager.ClearLanDevices(second);
    EXPECT_EQ(m_manager.LanDevices(), second);
    // Both devices of first are already gone before any posted events run, because idle devices
    // are deleted at once.
    EXPECT_EQ(m_counter.Total(), 2);

    // Replacing a list does not delete: the caller cleared (or still owns) the old devices.
    const QList<DeviceInfo*> third = NewDevices(1);
    m_manager.SetLanDevices(third);
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Total(), 2);
    qDeleteAll(second);
    // By now 2 devices (first) plus 2 (second, deleted by qDeleteAll) are gone; this clear deletes
    // the single device of third, which gives 5.
    m_manager.ClearLanDevices();
    EXPECT_EQ(m_counter.Total(), 5);
}

TEST_F(DeviceInfoMngTest, ADeviceListedTwiceIsDeletedOnce)
{
    DeviceInfo* device = NewDevice("1.1.1.1");
    // The same pointer appears twice in one list; clearing must not delete it a second time.
    m_manager.SetLanDevices({device, NewDevice("2.2.2.2"), device});
    m_manager.ClearLanDevices();
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Deletions(device), 1);
    EXPECT_EQ(m_counter.Total(), 2);
}

TEST_F(DeviceInfoMngTest, ResetStatusChangesOnlyLanDevices)
{
    const QList<DeviceInfo*> lan = NewDevices(3);
    const QList<DeviceInfo*> range = NewDevices(2);
    for (DeviceInfo* device : lan + range) {
        device->SetStatus(StatusDone);
    }
    m_manager.SetLanDevices(lan);
    m_manager.SetExtranetDevices(range);
    m_manager.ResetStatus();
    for (DeviceInfo* device : lan) {
        EXPECT_EQ(device->Status(), StatusNone);
    }
    for (DeviceInfo* device : range) {
        EXPECT_EQ(device->Status(), StatusDone);
    }
    m_manager.ClearLanDevices();
    m_manager.ClearExtranetDevices();
}

// A device still in work (queued task, open road, SDK callback pending) must outlive a clear.
TEST_F(DeviceInfoMngTest, DeviceInWorkSurvivesClearUntilItsWorkEnds)
{
    DeviceInfo* busy = NewDevice("10.1.1.1");
    DeviceInfo* idle = NewDevice("10.1.1.2");
    ASSERT_TRUE(busy->BeginWork());
    ASSERT_TRUE(busy->BeginWork());  // two holders, e.g. a task and a road
    m_manager.SetLanDevices({busy, idle});

    m_manager.ClearLanDevices();
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Deletions(idle), 1);
    // busy still holds two work marks, so the clear only marks it pending, while idle is deleted
    // at once.
    EXPECT_EQ(m_counter.Deletions(busy), 0);
    EXPECT_TRUE(m_manager.LanDevices().isEmpty());

    // The holder still uses the device: reading and writing it is safe (AddressSanitizer).
    busy->SetStatus(StatusDone);
    EXPECT_EQ(busy->GetIP(), QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(busy->IsDeletePending());
    EXPECT_FALSE(busy->BeginWork()) << "no new work on a device that is being deleted";

    // One of the two marks is released; one holder is left, so nothing is deleted yet.
    busy->EndWork();
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Deletions(busy), 0);

    // Releasing the last mark of a pending device starts its deletion, which takes effect only
    // when posted events are delivered.
    busy->EndWork();
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Deletions(busy), 1);
}

TEST_F(DeviceInfoMngTest, WorkEndingOnAnotherThreadDeletesOnTheDevicesThread)
{
    DeviceInfo* device = NewDevice("10.2.2.2");
    ASSERT_TRUE(device->BeginWork());
    m_manager.SetLanDevices({device});
    m_manager.ClearLanDevices();

    // The last EndWork runs on this worker thread. The device must not be deleted there, only on
    // its own thread once that thread delivers posted events.
    std::thread worker([device] {
        device->SetStatus(StatusFailed);
        device->EndWork();
    });
    worker.join();
    EXPECT_EQ(m_counter.Deletions(device), 0) << "deleted on the worker thread";
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Deletions(device), 1);
}

TEST_F(DeviceInfoMngTest, UnbalancedEndWorkIsIgnored)
{
    DeviceInfo* device = NewDevice("10.3.3.3");
    // EndWork with no mark taken leaves the count at 0 instead of taking it below zero.
    device->EndWork();
    EXPECT_EQ(device->WorkCount(), 0);
    ASSERT_TRUE(device->BeginWork());
    EXPECT_EQ(device->WorkCount(), 1);
    device->EndWork();
    m_manager.SetLanDevices({device});
    m_manager.ClearLanDevices();
    EXPECT_EQ(m_counter.Deletions(device), 1) << "an idle device is deleted at once";
}

// Work marks taken and released on many threads while the list is cleared: every device ends
// deleted exactly once, never while marked.
TEST_F(DeviceInfoMngTest, ConcurrentWorkAndClearDeleteEachDeviceOnce)
{
    const QList<DeviceInfo*> devices = NewDevices(100);
    m_manager.SetLanDevices(devices);
    for (DeviceInfo* device : devices) {
        // Because every device holds a mark before the clear, ClearLanDevices defers all 100, so
        // the threads start with live devices.
        ASSERT_TRUE(device->BeginWork());  // held by the test until the threads run
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&devices, &go] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int round = 0; round < 50; ++round) {
                for (DeviceInfo* device : devices) {
                    // BeginWork fails once a device is pending deletion, so a thread touches a
                    // device only while its own mark keeps it alive.
                    if (device->BeginWork()) {
                        device->SetProgress(round);
                        device->EndWork();
                    }
                }
            }
        });
    }
    go = true;
    m_manager.ClearLanDevices();
    for (DeviceInfo* device : devices) {
        device->EndWork();  // after this only the threads' own marks keep it alive
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After the joins no device holds a mark, so the deferred deletes run here, one per device.
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(m_counter.Total(), 100);
    for (DeviceInfo* device : devices) {
        EXPECT_EQ(m_counter.Deletions(device), 1);
    }
}

TEST_F(DeviceInfoMngTest, ListsHandedOverFromAnotherThreadAreReadWhole)
{
    std::vector<QList<DeviceInfo*>> lists;
    for (int i = 0; i < 20; ++i) {
        lists.push_back(NewDevices(5));
    }
    std::atomic<bool> done{false};
    std::thread search([&] {
        for (const QList<DeviceInfo*>& list : lists) {
            m_manager.SetLanDevices(list);
        }
        done = true;
    });
    while (!done.load()) {
        const QList<DeviceInfo*> seen = m_manager.LanDevices();
        // A reader must see either the initial empty list or one whole five-device list, never a
        // half-written one.
        EXPECT_TRUE(seen.isEmpty() || seen.size() == 5);
    }
    search.join();
    EXPECT_EQ(m_manager.LanDevices(), lists.back());
    for (const QList<DeviceInfo*>& list : lists) {
        // SetLanDevices deletes nothing, so the test frees all 100 devices itself. It then empties
        // the stored list so the manager holds no freed pointers.
        qDeleteAll(list);
    }
    m_manager.SetLanDevices({});
}

TEST(DeviceInfoMngInstanceTest, IsOneObjectForTheProcess)
{
    DeviceInfoMng* first = nullptr;
    // Both threads call Instance at about the same time, and both must get the same non-null
    // object.
    std::thread other([&first] { first = DeviceInfoMng::Instance(); });
    DeviceInfoMng* second = DeviceInfoMng::Instance();
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_NE(first, nullptr);
}

}  // namespace
