// Batches of twenty devices per maintenance operation through the whole pipeline: the page
// queues each device's task, the pool runs it, the device logs in by its road (the SDK wrapper's
// digest login against the simulated device, or the network SDK stand-in), the handler or the
// step runs, and the device ends with one final status, its page told and logged out.

#include "MaintenanceTestSupport.h"
#include "access/MaintenanceApi.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "core/device/ExportFileChooser.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/RecordBuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

using namespace handler_test;
using namespace maintenance_test;

namespace {

// Devices per batch. HttpRoadInitialisation static_asserts that this equals kNewDeviceCount, so
// each of its devices has its own simulated new device.
constexpr int kBatch = 20;
// AddSdkDevices gives this password to each simulated SDK device that is not on first login.
// Devices sets it as the operation password on every device away from kDeviceIp, so the login the
// pipeline makes carries the password the simulated device expects.
constexpr const char* kSdkPassword = "S3cr3t-sdk";

// Records every page call with the device's status at that moment.
class StatusPages : public DeviceBatchObserver
{
public:
    // Stores the device's Status() at the moment of the call, so a test can see the order of
    // statuses, for example StatusRebootQueued and then StatusRebooting. The lock lets Clear and
    // CallsOf run at the same time as these calls.
    void OnDeviceFinished(DeviceInfo* device, bool finished) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls[device].push_back({finished, device->Status()});
    }
    // One page call: the `finished` flag that was passed and the status snapshot taken at that
    // time.
    struct Call
    {
        bool finished;
        int status;
    };
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // Returns a copy made under the lock, so callers iterate without holding it. operator[]
    // creates an empty list for a device that was never reported, so such a device simply has no
    // calls.
    std::vector<Call> CallsOf(DeviceInfo* device)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls[device];
    }

private:
    std::mutex m_mutex;
    // Keyed by raw device pointer. Entries outlive their devices until Clear.
    std::map<DeviceInfo*, std::vector<Call>> m_calls;
};

// Runs whole batches through the queue and the pool with real export and import files in a
// temporary directory. Each test section calls Devices and then RunBatch, and checks the page
// calls gathered in m_pages.
class MaintenanceBatch : public HandlerTest
{
protected:
    // The chooser ignores its three arguments and numbers the files from 1. After a 20-device
    // export the files are 1.txt to 20.txt, in whatever order the tasks reach it, which is why the
    // counter is atomic.
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        HandlerTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        SetExportFileChooser([this](const QString&, const QString&, const QString&) {
            return m_dir.filePath(QString::number(++m_exports) + ".txt");
        });
        // Every device gets this file as its import path in Devices. QFile closes at the end of
        // SetUp, so the contents are on disk before any import runs.
        QFile file(m_dir.filePath("import.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("imported-configuration");
    }
    // Clears the chooser so its lambda, which captures this fixture, is not called after the
    // fixture is gone.
    void TearDown() override { SetExportFileChooser(nullptr); }

    // Found devices with login data, not logged in, observed on the operation's page.
    std::vector<std::unique_ptr<DeviceInfo>> Devices(const std::function<const char*(int)>& ip,
                                                     DeviceTableKind page)
    {
        // A new batch may reuse the addresses of the last one's devices.
        m_pages.Clear();
        std::vector<std::unique_ptr<DeviceInfo>> devices;
        for (int i = 0; i < kBatch; ++i) {
            auto device = MakeLoggedInDevice(ip(i));
            // Devices of their own MACs, though the simulator answers them all at one address.
            SearchDevRsp record = device->SearchInfo();
            // MacFor uses both the address and the index. Twenty devices at kDeviceIp therefore
            // still get twenty different MACs.
            SetRecordText(record.szMacAddr, kq_test::MacFor(ip(i), i).c_str());
            device->SetSearchInfo(&record, false);
            // HttpDevice returns kDeviceIp, so this branch is skipped on the HTTP road and taken
            // for every address from g_ips.
            if (ip(i) != std::string(kDeviceIp)) {
                // The stand-in's devices take the login password as the connection sends it.
                device->SetOperationParams(QString::fromLatin1(kUser),
                                           QString::fromLatin1(kSdkPassword), QString(), QString(),
                                           QString(), QString(), QString(), 0, 0, 0, 0);
            }
            DeviceHandlerTestAccess::SetLoginData(*device, std::string(), std::string(), false);
            device->SetConnected(false);
            // StatusInWork is the starting point. RunBatch then waits for the operation's final
            // status to replace it.
            device->SetStatus(StatusInWork);
            // Only page calls for the operation's own page kind reach m_pages.
            device->SetObserver(page, &m_pages);
            device->SetImportFilePath(m_dir.filePath("import.txt"));
            devices.push_back(std::move(device));
        }
        return devices;
    }

    // Queues the operation on every device and waits until each has its final status, holds no
    // work and (unless the road keeps nothing open) is logged out.
    void RunBatch(std::vector<std::unique_ptr<DeviceInfo>>& devices, int operation, int finalStatus,
                  bool loggedOut = true)
    {
        for (auto& device : devices) {
            // An ASSERT failure here returns from RunBatch at once, and the batch is never
            // awaited.
            ASSERT_TRUE(QueueDeviceTask(operation, device.get()));
        }
        // A device counts as ended only when all three hold: the final status, no work left, and,
        // when loggedOut is set, no connection. PumpUntil gives up after a minute.
        const bool ended = PumpUntil([&] {
            for (auto& device : devices) {
                if (device->Status() != finalStatus || device->WorkCount() != 0 ||
                    (loggedOut && device->IsConnected())) {
                    return false;
                }
            }
            return true;
        });
        // On a timeout, this prints the state of each device so the ones that got stuck can be
        // seen.
        for (auto& device : devices) {
            EXPECT_TRUE(ended) << device->GetIP().toStdString() << ": status " << device->Status()
                               << ", work " << device->WorkCount() << ", connected "
                               << device->IsConnected();
        }
        ASSERT_TRUE(ended);
        // Page calls posted after the last device ended are delivered before the callers count
        // them. The status is then checked again so that nothing delivered late has changed it.
        kq_test::DeliverPostedEvents();
        for (auto& device : devices) {
            EXPECT_EQ(device->Status(), finalStatus);
        }
    }

    // How many page calls with `finished` the device had.
    int Count(DeviceInfo* device, bool finished)
    {
        // Counts only the calls whose flag equals `finished`, for example the queued call and the
        // handler's end both count under false.
        int count = 0;
        for (const auto& call : m_pages.CallsOf(device)) {
            count += call.finished == finished ? 1 : 0;
        }
        return count;
    }

    // Holds the import file and the numbered export files, and is removed along with the fixture.
    QTemporaryDir m_dir;
    // Incremented only by the export chooser, so its value is the number of exports that asked for
    // a file.
    std::atomic<int> m_exports{0};
    StatusPages m_pages;
};

// Every device on the HTTP road points at the single simulated HTTP device. The MACs set in
// Devices are what tell them apart.
const char* HttpDevice(int)
{
    return kDeviceIp;
}

// SdkDevice returns c_str() pointers into this vector. Those pointers stay valid only until the
// vector is cleared or grows, so it must not change while Devices runs.
std::vector<std::string> g_ips;
const char* SdkDevice(int i)
{
    return g_ips[std::size_t(i)].c_str();
}

void AddSdkDevices(int subnet, bool firstLogin = false)
{
    g_ips.clear();
    for (int i = 0; i < kBatch; ++i) {
        g_ips.push_back("10.1." + std::to_string(subnet) + "." + std::to_string(i + 1));
        kqnet_testing::SimDevice simulated =
            kqnet_testing::MakeDevice(g_ips.back(), firstLogin ? "" : kSdkPassword);
        simulated.search.byIsFirstLogin = firstLogin ? 1 : 0;
        kqnet_testing::AddDevice(simulated);
    }
}

// Four batches in a row against the same simulated device "dev". Its state builds up across them,
// so each block compares against a count read before its batch.
TEST_F(MaintenanceBatch, HttpRoadRebootResetExportImport)
{
    ASSERT_TRUE(UseEdition(43, 0));
    {
        auto devices = Devices(HttpDevice, TableReboot);
        const int before = DeviceState("dev")["reboots"].asInt();
        RunBatch(devices, OpReboot, StatusRebooting);
        EXPECT_EQ(DeviceState("dev")["reboots"].asInt(), before + kBatch);
        for (auto& device : devices) {
            const auto calls = m_pages.CallsOf(device.get());
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(Count(device.get(), false), 2) << "queued, then the handler's end";
            EXPECT_EQ(calls.back().status, StatusRebooting);
        }
    }
    {
        // New DeviceInfo objects are made for each block, and Devices clears m_pages first, so the
        // counts here cover only the recovery batch.
        auto devices = Devices(HttpDevice, TableRecovery);
        for (auto& device : devices) {
            device->SetHttpResetItems(true, false, true, false, false, true, false, false, false);
        }
        // The list of resets grows by one entry for each device reset.
        const auto resetsBefore = DeviceState("dev")["resets"].size();
        RunBatch(devices, OpRecovery, StatusDone);
        EXPECT_EQ(DeviceState("dev")["resets"].size(), resetsBefore + kBatch);
        for (auto& device : devices) {
            EXPECT_EQ(Count(device.get(), false), 2);
        }
    }
    {
        auto devices = Devices(HttpDevice, TableImportExport);
        RunBatch(devices, OpExportParam, StatusExported);
        // The chooser ran once per device, so every file from 1.txt to 20.txt should exist.
        EXPECT_EQ(m_exports.load(), kBatch);
        for (int i = 1; i <= kBatch; ++i) {
            QFile file(m_dir.filePath(QString::number(i) + ".txt"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), DeviceState("dev")["param"].asString());
        }
    }
    {
        auto devices = Devices(HttpDevice, TableImportExport);
        const int setsBefore = DeviceState("dev")["param_sets"].asInt();
        RunBatch(devices, OpImportParam, StatusImported);
        EXPECT_EQ(DeviceState("dev")["param_sets"].asInt(), setsBefore + kBatch);
        // The parameter text ends up as the content that SetUp wrote to import.txt.
        EXPECT_EQ(DeviceState("dev")["param"].asString(), "imported-configuration");
        for (auto& device : devices) {
            EXPECT_EQ(Count(device.get(), true), 1) << "told finished before the handler";
            EXPECT_EQ(Count(device.get(), false), 1) << "the handler's end";
        }
    }
}

TEST_F(MaintenanceBatch, HttpRoadInitialisation)
{
    ASSERT_TRUE(UseEdition(0, 0));
    static_assert(kNewDeviceCount == kBatch, "one simulated device each");
    g_ips.clear();
    for (int i = 0; i < kBatch; ++i) {
        MakeNew("new" + std::to_string(i), "unusedS3cr3t");
        g_ips.push_back("127.0.2.1" + std::to_string(i));
    }
    auto devices = Devices(SdkDevice, TableInitial);
    for (int i = 0; i < kBatch; ++i) {
        // This replaces the operation parameters set in Devices. Each device gets an empty current
        // password and a new password that ends in its index.
        devices[std::size_t(i)]->SetOperationParams(
            QString::fromLatin1(kUser), QString(),
            QStringLiteral("N3w-S3cr3t-") + QString::number(i), QString(), QString(), QString(),
            QString(), 0, 0, 0, 0);
    }
    RunBatch(devices, OpInitialize, StatusInitialized);
    for (int i = 0; i < kBatch; ++i) {
        const Json::Value state = DeviceState("new" + std::to_string(i));
        EXPECT_FALSE(state["first_login"].asBool());
        const Json::Value& blocks = state["password_blocks"];
        ASSERT_FALSE(blocks.empty());
        // The newest password block holds that device's own new password in hex. This shows that
        // no two devices got the same one.
        EXPECT_EQ(blocks[blocks.size() - 1]["password_hex"].asString(),
                  QByteArray("N3w-S3cr3t-" + QByteArray::number(i)).toHex().toStdString());
        EXPECT_EQ(Count(devices[std::size_t(i)].get(), false), 2) << "queued, then the end";
    }
}

TEST_F(MaintenanceBatch, RebootShowsItsQueuedStatusWhileItWaits)
{
    ASSERT_TRUE(UseEdition(20, 1));
    // A batch of 20 simulated SDK devices on subnet 4.
    AddSdkDevices(4);
    // The SDK takes a while over each reboot, so every task waits behind the pool's workers.
    kqnet_testing::SetDelay("KQNetRemoteTest", std::chrono::milliseconds(100));
    auto devices = Devices(SdkDevice, TableReboot);
    RunBatch(devices, OpReboot, StatusRebooting);
    for (auto& device : devices) {
        const auto calls = m_pages.CallsOf(device.get());
        // Exactly two page calls per device: the queued status, then the rebooting status at the
        // end.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].status, StatusRebootQueued);
        EXPECT_EQ(calls[1].status, StatusRebooting);
        EXPECT_EQ(kqnet_testing::FindDevice(device->GetIP().toStdString())->rebootCount, 1);
    }
    // No SDK handle remains open once every device has ended.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

TEST_F(MaintenanceBatch, NetworkSdkRoadResetExportImportRestore)
{
    ASSERT_TRUE(UseEdition(20, 1));
    AddSdkDevices(6);
    {
        auto devices = Devices(SdkDevice, TableRecovery);
        for (auto& device : devices) {
            // Every device gets the same reset choice, so each simulated device should show the
            // same change.
            device->SetMediaResetItems(true, false, false, false, true, false, false, true, false,
                                       false, false);
        }
        RunBatch(devices, OpRecovery, StatusDone);
        for (auto& device : devices) {
            const auto changed = kqnet_testing::FindDevice(device->GetIP().toStdString());
            ASSERT_EQ(changed->blocks.at(521).size(), 24u);
            EXPECT_EQ(changed->blocks.at(521)[6], 2);
            EXPECT_EQ(Count(device.get(), false), 2);
        }
    }
    {
        // The stand-in hands each export over on its own thread.
        kqnet_testing::SetExportCallbackOnOwnThread(true);
        auto devices = Devices(SdkDevice, TableImportExport);
        RunBatch(devices, OpExportParam, StatusExported);
        EXPECT_EQ(m_exports.load(), kBatch);
        kqnet_testing::SetExportCallbackOnOwnThread(false);
    }
    {
        auto devices = Devices(SdkDevice, TableImportExport);
        // Each simulated device records the imported name and data it received.
        RunBatch(devices, OpImportParam, StatusImported);
        for (auto& device : devices) {
            const auto changed = kqnet_testing::FindDevice(device->GetIP().toStdString());
            EXPECT_EQ(changed->importedName, "import");
            EXPECT_EQ(std::string(changed->importedData.begin(), changed->importedData.end()),
                      "imported-configuration");
            EXPECT_EQ(Count(device.get(), false), 1);
        }
    }
    {
        // Restoring defaults is queued from the upgrade page. It gives one finished call and one
        // unfinished call per device.
        auto devices = Devices(SdkDevice, TableUpgrade);
        RunBatch(devices, OpRestoreDefault, StatusDone);
        for (auto& device : devices) {
            const auto changed = kqnet_testing::FindDevice(device->GetIP().toStdString());
            EXPECT_EQ(changed->blocks.at(521)[11], 1) << "every group";
            EXPECT_EQ(Count(device.get(), true), 1);
            EXPECT_EQ(Count(device.get(), false), 1);
        }
    }
    // All four batches leave no open SDK handles.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

// The devices here are built from a fresh search record, with no login data and no MAC override.
// The connection sends an empty current password, as first-login devices expect.
TEST_F(MaintenanceBatch, NetworkSdkRoadInitialisation)
{
    ASSERT_TRUE(UseEdition(20, 1));
    AddSdkDevices(7, true);
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int i = 0; i < kBatch; ++i) {
        const SearchDevRsp record =
            kq_test::RecordBuilder(SdkDevice(i)).MediaPort(9000).FirstLogin(true);
        auto device = std::make_unique<DeviceInfo>();
        device->SetSearchInfo(&record, false);
        device->SetOperationParams(QString::fromLatin1(kUser), QString(),
                                   QStringLiteral("N3w-S3cr3t-") + QString::number(i), QString(),
                                   QString(), QString(), QString(), 0, 0, 0, 0);
        device->SetStatus(StatusInWork);
        device->SetObserver(TableInitial, &m_pages);
        devices.push_back(std::move(device));
    }
    // loggedOut is false: the batch is done at StatusAwaitingFirstPassword even though the
    // connection for the save-password operation is still open.
    RunBatch(devices, OpInitialize, StatusAwaitingFirstPassword, false);
    // Waits until each simulated device has left first-login mode, which is when its new password
    // has been stored.
    ASSERT_TRUE(PumpUntil([] {
        for (const auto& ip : g_ips) {
            if (kqnet_testing::FindDevice(ip)->search.byIsFirstLogin != 0) {
                return false;
            }
        }
        return true;
    }));
    for (int i = 0; i < kBatch; ++i) {
        EXPECT_EQ(kqnet_testing::FindDevice(g_ips[std::size_t(i)])->password,
                  "N3w-S3cr3t-" + std::to_string(i));
        // Each device still holds its save-password handle at this point.
        EXPECT_NE(devices[std::size_t(i)]->SavePasswordHandle(), nullptr);
        EXPECT_EQ(Count(devices[std::size_t(i)].get(), false), 2);
    }
    // Each save-password report gives its device back.
    EXPECT_TRUE(PumpUntil([&] {
        return std::all_of(devices.begin(), devices.end(),
                           [](const auto& device) { return DeviceHolds::HolderOf(*device) == -1; });
    }));
    // The handle count is taken only after the devices are destroyed.
    devices.clear();
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

// A save-password operation that never reports does not keep its device for good: it is free
// again once a login's answer would have been given up.
TEST_F(MaintenanceBatch, UnansweredSavePasswordFreesTheDeviceByTheDeadline)
{
    ASSERT_TRUE(UseEdition(20, 1));
    AddSdkDevices(8, true);
    // The save-password call is delayed by an hour, so no report ever comes within the test.
    kqnet_testing::SetDelay("KQNetStartSavePasword", std::chrono::hours(1));
    const SearchDevRsp record =
        kq_test::RecordBuilder(SdkDevice(0)).MediaPort(9000).FirstLogin(true);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    device->SetOperationParams(QString::fromLatin1(kUser), QString(),
                               QStringLiteral("N3w-S3cr3t-0"), QString(), QString(), QString(),
                               QString(), 0, 0, 0, 0);
    device->SetStatus(StatusInWork);
    device->SetObserver(TableInitial, &m_pages);
    // Shortens the login answer deadline to 1000 ms, so the hold on the device lapses about a
    // second after it starts.
    DevicePipeline::SetAnswerDeadlines(1000, DevicePipeline::kUpgradeAnswerMs);
    ASSERT_TRUE(QueueDeviceTask(OpInitialize, device.get()));
    ASSERT_TRUE(PumpUntil([&] { return device->Status() == StatusAwaitingFirstPassword; }));
    // The holder is the operation code, so while this initialisation waits its device belongs to
    // OpInitialize.
    EXPECT_EQ(DeviceHolds::HolderOf(*device), int(OpInitialize)) << "held until it reports";
    // A second initialisation meanwhile is refused and leaves the first one's status alone.
    EXPECT_FALSE(QueueDeviceTask(OpInitialize, device.get()));
    EXPECT_EQ(device->Status(), StatusAwaitingFirstPassword);
    // The refused second request made no SDK call of its own.
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), 1u);
    const bool freed = PumpUntil([&] { return DeviceHolds::HolderOf(*device) == -1; });
    // The default deadlines are restored before `freed` is checked, so later tests get them even
    // if this check fails.
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    EXPECT_TRUE(freed);
    EXPECT_EQ(device->Status(), StatusAwaitingFirstPassword);
    // Waits for the pool to drop its work before the device is destroyed.
    ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
    device.reset();
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

}  // namespace
