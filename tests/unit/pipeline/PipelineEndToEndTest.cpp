// Whole operations through the program's own roads, the worker pool and the network SDK
// stand-in: many devices at once, each ending with one final status and one notification per
// page, nothing left open or in work; and a new search in the middle of such a batch.

#include "PipelineTestSupport.h"
#include "access/RecordText.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/RecordBuilder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using namespace pipeline_test;
namespace sim = kqnet_testing;

namespace {

constexpr const char* kPassword = "S3cr3t-1";  // the marker of the output scan
constexpr int kDeviceCount = 50;

// A page that counts its hook calls per device, from whatever thread.
class CountingPage : public DeviceBatchObserver, public DeviceSearchObserver
{
public:
    struct Calls
    {
        int finished = 0;
        int notFinished = 0;
        int offThread = 0;
        int statusAtFinish = -100;
    };

    void OnDeviceFinished(DeviceInfo* device, bool finished) override { Count(device, finished); }
    void OnDeviceFinished(DeviceInfo* device, bool, bool finished) override
    {
        Count(device, finished);
    }

    Calls Of(DeviceInfo* device) const
    {
        QMutexLocker lock(&m_mutex);
        auto found = m_calls.find(device);
        return found == m_calls.end() ? Calls{} : found->second;
    }

private:
    void Count(DeviceInfo* device, bool finished)
    {
        QMutexLocker lock(&m_mutex);
        Calls& calls = m_calls[device];
        (finished ? calls.finished : calls.notFinished) += 1;
        if (QThread::currentThread() != device->thread()) {
            ++calls.offThread;
        }
        if (finished) {
            calls.statusAtFinish = device->Status();
        }
    }

    mutable QMutex m_mutex;
    std::map<DeviceInfo*, Calls> m_calls;
};

enum class Kind { Good, WrongPassword, Locked, Unknown, EmptyPassword, SetRefused };

struct Planned
{
    Kind kind;
    int operation;
    int status;
};

// What device i is and does, and the status it must end with.
Planned Plan(int i)
{
    static const int kOperations[] = {OpSetDeviceParam, OpPtzDefault, OpEnableNtp, OpQueryVersion,
                                      OpMatchVersion};
    const int operation = kOperations[i % 5];
    switch (i % 10) {
    case 7: return {Kind::WrongPassword, operation, StatusLoginRefused};
    case 8: return {Kind::Locked, operation, StatusLoginRefused};
    case 9:
        return {(i % 20 == 9) ? Kind::Unknown : Kind::EmptyPassword, operation,
                (i % 20 == 9) ? StatusLoginFailed : StatusBadLoginParams};
    case 5:
        return {Kind::SetRefused, operation,
                operation == OpQueryVersion   ? StatusQueryDone
                : operation == OpMatchVersion ? StatusLoggedIn
                                              : StatusFailed};
    default: break;
    }
    const int status = operation == OpQueryVersion   ? StatusQueryDone
                       : operation == OpMatchVersion ? StatusLoggedIn
                                                     : StatusDone;
    return {Kind::Good, operation, status};
}

std::string IpOf(int i)
{
    return "10.7." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200);
}

class PipelineEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(true);
        sim::Reset();
        sim::SetUnknownAddressDelay(std::chrono::milliseconds(30));
        for (int i = 0; i < kDeviceCount; ++i) {
            const Planned plan = Plan(i);
            if (plan.kind == Kind::Unknown) {
                continue;
            }
            sim::SimDevice device = sim::MakeDevice(IpOf(i), kPassword);
            if (plan.kind == Kind::Locked) {
                device.connectCode = KQNET_STATUS_LOCKED;
            }
            if (plan.kind == Kind::SetRefused) {
                device.results["KQNetSetParamEx"] = 0;
                device.results["KQNetPTZControl"] = 0;
                device.results["KQNetSetParam"] = 2;
            }
            sim::AddDevice(device);
        }
    }

    void TearDown() override { sim::Reset(); }

    // Makes the devices, as a search would, and queues each one's operation, as its page would.
    void QueueAll()
    {
        QList<DeviceInfo*> list;
        for (int i = 0; i < kDeviceCount; ++i) {
            DeviceInfo* device = MakeDevice(IpOf(i).c_str()).release();
            QObject::connect(device, &QObject::destroyed,
                             [this, device] { ++m_destroyed[device]; });
            const Planned plan = Plan(i);
            const char* password = plan.kind == Kind::WrongPassword   ? "wrong-S3cr3t"
                                   : plan.kind == Kind::EmptyPassword ? ""
                                                                      : kPassword;
            device->SetOperationParams("admin", password, "", "", "", "", "", 0, 0, 0, 0);
            device->SetParamTexts("0x10", "board");
            device->SetEnteredVersion("V1");
            device->SetStatus(StatusInWork);
            device->SetSearchObserver(&m_page);
            device->SetObserver(plan.operation <= OpEnableNtp ? TableDeviceInfo : TableUpgrade,
                                &m_page);
            m_devices.push_back(device);
            list.push_back(device);
        }
        m_manager.SetLanDevices(list);
        for (DeviceInfo* device : m_devices) {
            ASSERT_TRUE(QueueDeviceTask(Plan(int(m_devices.indexOf(device))).operation, device));
        }
    }

    CountingPage m_page;
    DeviceInfoMng m_manager;
    QList<DeviceInfo*> m_devices;
    std::map<DeviceInfo*, int> m_destroyed;
};

TEST_F(PipelineEndToEndTest, FiftyDevicesEachEndOnceWithTheirStatus)
{
    QueueAll();
    auto allEnded = [&] {
        for (DeviceInfo* device : m_devices) {
            if (m_page.Of(device).finished < 2 || device->WorkCount() != 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil(allEnded, 60000));
    // Anything still underway would arrive now.
    PumpUntil([] { return false; }, 300);

    for (int i = 0; i < kDeviceCount; ++i) {
        DeviceInfo* device = m_devices[i];
        const Planned plan = Plan(i);
        SCOPED_TRACE("device " + std::to_string(i) + " operation " +
                     std::to_string(plan.operation));
        const CountingPage::Calls calls = m_page.Of(device);
        EXPECT_EQ(calls.finished, 2) << "the search page and the operation's page, once each";
        EXPECT_EQ(calls.notFinished, 0);
        EXPECT_EQ(calls.offThread, 0) << "the pipeline tells pages on the device's thread";
        EXPECT_EQ(calls.statusAtFinish, plan.status);
        EXPECT_EQ(device->Status(), plan.status);
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(device->WorkCount(), 0);
        if (plan.operation == OpQueryVersion && plan.kind != Kind::WrongPassword &&
            plan.kind != Kind::Locked && plan.kind != Kind::Unknown &&
            plan.kind != Kind::EmptyPassword) {
            EXPECT_FALSE(device->DeviceVersionText().isEmpty());
        }
    }
    EXPECT_EQ(sim::OpenHandleCount(), 0) << "every connection was closed by its logout";
    EXPECT_EQ(sim::CallsTo("KQNetConnectionStartEx").size(), std::size_t(kDeviceCount));

    m_manager.ClearLanDevices();
    PumpEvents();
    for (DeviceInfo* device : m_devices) {
        EXPECT_EQ(m_destroyed[device], 1);
    }
}

TEST_F(PipelineEndToEndTest, NewSearchDuringTheBatchFreesEachDeviceOnceWhenItIsDone)
{
    // Slow enough that the batch is in every state when the list is cleared.
    sim::SetDelay("KQNetConnectionStartEx", std::chrono::milliseconds(40));
    sim::SetDelay("KQNetSetParamEx", std::chrono::milliseconds(5));
    sim::SetDelay("KQNetQueryParamEx", std::chrono::milliseconds(5));
    QueueAll();
    PumpUntil([&] { return m_page.Of(m_devices.front()).finished > 0; }, 5000);

    m_manager.ClearLanDevices();  // the new search

    auto allFreed = [&] {
        for (DeviceInfo* device : m_devices) {
            if (m_destroyed[device] == 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil(allFreed, 60000));
    // No event marks "freed once": a short grace lets a second deletion or report show.
    PumpUntil([] { return false; }, 300);
    for (DeviceInfo* device : m_devices) {
        EXPECT_EQ(m_destroyed[device], 1);
        EXPECT_LE(m_page.Of(device).finished, 2) << "never told twice";
    }
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

// A start that makes no handle and posts nothing still ends its device's operation as a
// refused login, so that the page completes its batch. The ONVIF library's connection export
// makes no handle for any address.
TEST_F(PipelineEndToEndTest, StartWithoutAHandleEndsTheOperationOnEveryRoad)
{
    struct Case
    {
        const char* name;
        bool onvif;
        const char* ip;
        bool forceNullHandle;
    };
    const Case cases[] = {
        {"network SDK, null handle", false, "10.7.0.1", true},
        {"network SDK, address not dotted", false, "10.7.0.x", false},
        {"ONVIF, address not dotted", true, "device.local", false},
        {"ONVIF, connection export without a handle", true, "10.7.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPage page;
        sim::ClearResults();
        if (c.forceNullHandle) {
            sim::SetResult("KQNetConnectionStartEx", 0);
        }
        const SearchDevRsp record = kq_test::RecordBuilder(c.ip).MediaPort(9000).WebPort(80);
        auto device = std::make_unique<DeviceInfo>();
        device->SetSearchInfo(&record, c.onvif);
        device->SetOperationParams("admin", kPassword, "", "", "", "", "", 0, 0, 0, 0);
        device->SetStatus(StatusInWork);
        device->SetSearchObserver(&page);
        device->SetObserver(TableDeviceInfo, &page);
        // Any operation the ONVIF library's road carries; its step never runs.
        ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
        ASSERT_TRUE(PumpUntil([&] { return page.Of(device.get()).finished >= 2; }, 10000));
        // No event marks "nothing more": a short grace lets a late report show.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(page.Of(device.get()).finished, 2);
        EXPECT_EQ(device->Status(), StatusLoginFailed);
        EXPECT_EQ(device->WorkCount(), 0);
        EXPECT_EQ(sim::OpenHandleCount(), 0);
    }
    sim::ClearResults();
}

// The network SDK road answers only after its start has returned and the pipeline is done with
// the start: the answer still ends the operation, once, with its own status, and the
// connection it opened is closed.
TEST_F(PipelineEndToEndTest, RefusalLandingAfterTheStartEndsTheOperationOnce)
{
    struct Case
    {
        const char* name;
        int connectCode;  // scripted answer; 0: the password decides
        int status;
    };
    const Case cases[] = {
        {"wrong password", 0, StatusLoginRefused},
        {"locked", KQNET_STATUS_LOCKED, StatusLoginRefused},
        {"closed", KQNET_STATUS_CLOSED, StatusLoginFailed},
        {"unreachable", KQNET_STATUS_FAILED, StatusLoginFailed},
    };
    const std::string ip = "10.7.9.1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDevice simulated = sim::MakeDevice(ip, kPassword);
        simulated.connectCode = c.connectCode;
        sim::AddDevice(simulated);
        sim::ClearCalls();
        sim::HoldConnectCallbacks();

        CountingPage page;
        auto device = MakeDevice(ip.c_str());
        device->SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
        device->SetStatus(StatusInWork);
        device->SetSearchObserver(&page);
        device->SetObserver(TableDeviceInfo, &page);
        ASSERT_TRUE(QueueDeviceTask(OpSetDeviceParam, device.get()));
        ASSERT_TRUE(sim::WaitForCalls("KQNetConnectionStartEx", 1, std::chrono::seconds(10)));
        // Whatever the pipeline does about the start has happened by now; the road is open and
        // has not answered.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(page.Of(device.get()).finished, 0);
        EXPECT_EQ(device->Status(), StatusInWork);
        EXPECT_EQ(sim::OpenHandleCount(), 1);

        EXPECT_EQ(sim::ReleaseConnectCallbacks(), 1);
        ASSERT_TRUE(PumpUntil([&] { return page.Of(device.get()).finished >= 2; }, 10000));
        // No event marks "nothing more": a short grace lets a late report show.
        PumpUntil([] { return false; }, 100);
        const CountingPage::Calls calls = page.Of(device.get());
        EXPECT_EQ(calls.finished, 2) << "the search page and the operation's page, once each";
        EXPECT_EQ(calls.notFinished, 0);
        EXPECT_EQ(calls.statusAtFinish, c.status);
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(device->WorkCount(), 0);
        EXPECT_EQ(sim::CallsTo("KQNetConnectionStop").size(), 1u) << "logged out once";
        EXPECT_EQ(sim::OpenHandleCount(), 0) << "the connection handle is released";
    }
}

// A login the network SDK never answers ends by its deadline: the operation ends failed, its
// connection is closed, the device is given back and the page told once. A second operation
// asked meanwhile is refused and sends nothing; asked again afterwards it logs in on a
// connection of its own, and the first login's answer (a refusal) never lands.
TEST_F(PipelineEndToEndTest, UnansweredLoginEndsByItsDeadlineAndFreesTheDevice)
{
    const std::string ip = "10.7.9.2";
    sim::AddDevice(sim::MakeDevice(ip, kPassword));
    sim::ClearCalls();
    sim::HoldConnectCallbacks();

    CountingPage page;
    auto device = MakeDevice(ip.c_str());
    device->SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
    device->SetStatus(StatusInWork);
    device->SetSearchObserver(&page);
    device->SetObserver(TableDeviceInfo, &page);
    DevicePipeline::SetAnswerDeadlines(500, DevicePipeline::kUpgradeAnswerMs);
    ASSERT_TRUE(QueueDeviceTask(OpPtzDefault, device.get()));
    // The start has stored its handle once the connection flag is set.
    ASSERT_TRUE(PumpUntil([&] { return device->IsConnected(); }));
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    EXPECT_EQ(sim::OpenHandleCount(), 1);

    device->SetOperationParams("admin", kPassword, "", "", "", "", "", 0, 0, 0, 0);
    EXPECT_FALSE(QueueDeviceTask(OpPtzDefault, device.get())) << "the first login holds it";
    EXPECT_EQ(device->Status(), StatusBusyOther);
    ASSERT_TRUE(PumpUntil([&] { return page.Of(device.get()).finished >= 2; }, 10000));
    EXPECT_EQ(page.Of(device.get()).statusAtFinish, StatusLoginFailed);
    EXPECT_EQ(device->WorkCount(), 0);
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    EXPECT_EQ(sim::CallsTo("KQNetConnectionStartEx").size(), 1u);
    EXPECT_EQ(sim::CallsTo("KQNetConnectionStop").size(), 1u) << "the deadline closed it";
    EXPECT_EQ(sim::OpenHandleCount(), 0);

    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpPtzDefault, device.get()));
    ASSERT_TRUE(sim::WaitForCalls("KQNetConnectionStartEx", 2, std::chrono::seconds(10)));
    EXPECT_EQ(sim::ReleaseConnectCallbacks(), 1) << "only the second connection answers";
    ASSERT_TRUE(PumpUntil([&] { return page.Of(device.get()).finished >= 4; }, 10000));
    // No event marks "nothing more": a short grace lets a late report show.
    PumpUntil([] { return false; }, 100);
    const CountingPage::Calls calls = page.Of(device.get());
    EXPECT_EQ(calls.finished, 4) << "each operation ends once";
    EXPECT_EQ(calls.statusAtFinish, StatusDone);
    EXPECT_EQ(device->Status(), StatusDone) << "not the first login's refusal";
    EXPECT_EQ(device->WorkCount(), 0);
    EXPECT_EQ(sim::CallsTo("KQNetConnectionStop").size(), 2u);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

}  // namespace
