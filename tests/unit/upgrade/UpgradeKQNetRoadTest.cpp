// The firmware upgrade on the network SDK road, through the pipeline and the SDK stand-in:
// the mode by feature bit, the scripted progress with its detail record, the end that stops
// the SDK's upgrade, and a start that the SDK refuses.

#include "UpgradeTestSupport.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace upgrade_test;
namespace sim = kqnet_testing;

namespace {

constexpr const char* kIp = "10.8.0.5";

class UpgradeKQNetRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(true);
        sim::Reset();
        sim::SetDelay("KQNetStartRemoteUpgrade", std::chrono::milliseconds(5));
        ASSERT_TRUE(m_dir.isValid());
        m_path = WriteFirmware(m_dir, "IPC V2.sw", 4096);
    }
    void TearDown() override { sim::Reset(); }

    // Runs operation 1 on a device of the stand-in until the upgrade has ended.
    std::unique_ptr<DeviceInfo> Upgrade(const sim::SimDevice& simDevice)
    {
        sim::AddDevice(simDevice);
        m_page.Reset();
        auto device = MakeDevice(kIp, 80, kPassword);
        m_log = std::make_unique<UpgradeEventLog>(*device);
        device->SetFirmwarePath(QString::fromStdString(m_path));
        device->SetObserver(TableUpgrade, &m_page);
        device->SetStatus(StatusInWork);
        EXPECT_TRUE(QueueDeviceTask(OpUpgrade, device.get()));
        EXPECT_TRUE(PumpUntil([&] { return m_page.Finished() == 1 && device->WorkCount() == 0; }));
        return device;
    }

    QTemporaryDir m_dir;
    std::string m_path;
    CountingPage m_page;
    std::unique_ptr<UpgradeEventLog> m_log;
};

TEST_F(UpgradeKQNetRoadTest, FeatureBitChoosesTheModeAndTheScriptReportsThroughToTheEnd)
{
    for (bool feature : {true, false}) {
        SCOPED_TRACE(feature);
        sim::ClearCalls();
        sim::SimDevice simDevice = sim::MakeDevice(kIp, kPassword);
        if (feature) {
            simDevice.info.dwFeatureMask[40 / 32] |= 1u << (40 % 32);
        }
        sim::UpgradeStep detail;
        detail.code = KQNET_UPGRADE_DETAIL;
        detail.detail.nValue = 4242;
        detail.detail.chCode = 5;
        detail.detail.chProgress = -1;
        simDevice.upgradeSteps = {
            {KQNET_UPGRADE_PROGRESS, 10, {}}, {KQNET_UPGRADE_PROGRESS, 60, {}}, detail};
        auto device = Upgrade(simDevice);

        const std::vector<sim::CallRecord> starts = sim::CallsTo("KQNetStartRemoteUpgrade");
        ASSERT_EQ(starts.size(), 1u);
        ASSERT_EQ(starts[0].args.size(), 2u);
        EXPECT_EQ(starts[0].args[1], feature ? 7 : 3);
        EXPECT_EQ(starts[0].Text("path"), m_path) << "the path as UTF-8 text";
        RemoteUpgradeRecord record{};
        ASSERT_TRUE(starts[0].As(record));
        EXPECT_EQ(record.pUser, device.get());
        EXPECT_EQ(record.nReserved, 0);

        const std::vector<UpgradeEventRecord> events = m_log->Events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(m_log->Progress(), (std::vector<int>{10, 60}));
        EXPECT_EQ(events[2].code, 5) << "the detail record's code byte";
        EXPECT_EQ(events[2].value, -1);
        EXPECT_EQ(events[2].extra, 4242) << "the record's int at offset 4";
        // An SDK result code of its own ends the upgrade.
        EXPECT_EQ(device->Status(), StatusUpgradeOther);
        EXPECT_EQ(device->GetStatusText(), "T24");
        EXPECT_EQ(device->Progress(), 0) << "the end resets the progress";
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(sim::CallsTo("KQNetStopRemoteUpgrade").size(), 1u);
        EXPECT_EQ(device->UpgradeHandle(), nullptr);
        // Late reports of this case land now, before the next case resets the page.
        PumpFor(50);
    }
}

TEST_F(UpgradeKQNetRoadTest, ProgressThenTheSdkResultCode)
{
    const struct
    {
        unsigned code;
        int status;
        const char* text;  // what the row shows (the wording is checked with the language files)
    } cases[] = {
        {KQNET_UPGRADE_SUCCEEDED, StatusUpgrade393, "T26"},
        {KQNET_UPGRADE_FILE_ERROR, StatusUpgrade395, "T28"},
        {KQNET_UPGRADE_REFUSED, StatusUpgrade396, "T29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sim::SimDevice simDevice = sim::MakeDevice(kIp, kPassword);
        simDevice.upgradeSteps = {{KQNET_UPGRADE_PROGRESS, 0, {}},
                                  {KQNET_UPGRADE_PROGRESS, 50, {}},
                                  {KQNET_UPGRADE_PROGRESS, 100, {}},
                                  {c.code, 0, {}}};
        auto device = Upgrade(simDevice);
        EXPECT_EQ(m_log->Progress(), (std::vector<int>{0, 50, 100}));
        EXPECT_EQ(m_log->Codes().back(), int(c.code));
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(device->GetStatusText(), c.text);
        EXPECT_EQ(m_page.Calls(), 5) << "the login, three progress reports, then the end";
        // Late reports of this case land now, before the next case resets the page.
        PumpFor(30);
    }
}

TEST_F(UpgradeKQNetRoadTest, RefusedStartEndsWithTheFailureCode)
{
    sim::SimDevice simDevice = sim::MakeDevice(kIp, kPassword);
    simDevice.results["KQNetStartRemoteUpgrade"] = 0;
    auto device = Upgrade(simDevice);
    EXPECT_EQ(m_log->Codes(), (std::vector<int>{390}));
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(device->GetStatusText(), "T22");
    EXPECT_TRUE(sim::CallsTo("KQNetStopRemoteUpgrade").empty()) << "no handle, no stop";
    EXPECT_FALSE(device->IsConnected());
}

// A device that reports progress but never its final code does not keep the device for good:
// the pipeline's deadline ends the upgrade failed, stops the SDK's upgrade, logs out and gives
// the device back, and the next operation is taken.
TEST_F(UpgradeKQNetRoadTest, UpgradeWithoutAFinalCodeEndsByTheDeadline)
{
    sim::SimDevice simDevice = sim::MakeDevice(kIp, kPassword);
    simDevice.upgradeSteps = {{KQNET_UPGRADE_PROGRESS, 40, {}}};
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs, 500);
    auto device = Upgrade(simDevice);
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    EXPECT_EQ(m_log->Progress(), std::vector<int>{40});
    EXPECT_EQ(device->Status(), StatusUpgrade390);
    EXPECT_EQ(sim::CallsTo("KQNetStopRemoteUpgrade").size(), 1u);
    EXPECT_EQ(device->UpgradeHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(sim::OpenHandleCount(), 0);
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);

    device->SetStatus(StatusInWork);
    EXPECT_TRUE(QueueDeviceTask(OpReboot, device.get())) << "the device takes the next one";
    EXPECT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
}

}  // namespace
