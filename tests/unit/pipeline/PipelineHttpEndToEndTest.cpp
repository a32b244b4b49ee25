// Whole operations on the HTTP JSON road: the SDK wrapper's login against the simulated
// device, the worker pool and the pipeline, for many devices at once.

#include "PipelineTestSupport.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace pipeline_test;

namespace {

constexpr int kDeviceCount = 50;

class CountingPage : public DeviceBatchObserver, public DeviceSearchObserver
{
public:
    void OnDeviceFinished(DeviceInfo* device, bool finished) override { Count(device, finished); }
    void OnDeviceFinished(DeviceInfo* device, bool, bool finished) override
    {
        Count(device, finished);
    }

    int Finished(DeviceInfo* device) const
    {
        QMutexLocker lock(&m_mutex);
        auto found = m_finished.find(device);
        return found == m_finished.end() ? 0 : found->second;
    }

private:
    void Count(DeviceInfo* device, bool finished)
    {
        QMutexLocker lock(&m_mutex);
        m_finished[device] += finished ? 1 : 0;
    }

    mutable QMutex m_mutex;
    std::map<DeviceInfo*, int> m_finished;
};

// The default steps with the export's own step left out, for the test's lifetime: the export is
// then an operation that needs nothing beyond its login on this road.
class ExportWithoutItsStep
{
public:
    ExportWithoutItsStep() : m_steps(DefaultDeviceSteps())
    {
        m_steps.exportParams = [](DeviceInfo*) {};
        SetDeviceSteps(&m_steps);
    }
    ~ExportWithoutItsStep() { SetDeviceSteps(nullptr); }

private:
    DeviceStepTable m_steps;
};

struct Planned
{
    QString password;
    int operation;
    int status;
};

// Right password: logged in; the export (without its step) ends as logged in, the import of a
// file that is not there as failed (a queued handler). Wrong password: refused by the device.
// Empty password: bad login data, found before any SDK call.
Planned Plan(int i)
{
    const int operation = i % 2 == 0 ? OpExportParam : OpImportParam;
    switch (i % 5) {
    case 3: return {"wrong-S3cr3t", operation, StatusLoginFailed};
    case 4: return {"", operation, StatusBadLoginParams};
    default:
        return {http_test::kPassword, operation,
                operation == OpExportParam ? StatusLoggedIn : StatusImportFailed};
    }
}

TEST(PipelineHttpEndToEndTest, FiftyDevicesLogInThroughTheSdkWrapperAndEndOnce)
{
    UseRoad(false);
    const ExportWithoutItsStep steps;
    ASSERT_TRUE(http_test::Simulator().IsRunning());
    http_test::ResetSimulator();
    kqsdkwrapper_testing::ClearCalls();

    CountingPage page;
    DeviceInfoMng manager;
    QList<DeviceInfo*> devices;
    std::map<DeviceInfo*, int> destroyed;
    for (int i = 0; i < kDeviceCount; ++i) {
        // Fifty devices of their own MACs behind the simulator's one address.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:11:22:33:55:%02X", i);
        DeviceInfo* device = MakeDevice(http_test::kDeviceIp, mac).release();
        QObject::connect(device, &QObject::destroyed,
                         [&destroyed, device] { ++destroyed[device]; });
        device->SetOperationParams("admin", Plan(i).password, "", "", "", "", "", 0, 0, 0, 0);
        device->SetEnteredVersion("V1");
        device->SetStatus(StatusInWork);
        device->SetSearchObserver(&page);
        device->SetObserver(TableUpgrade, &page);
        devices.push_back(device);
    }
    manager.SetLanDevices(devices);
    for (int i = 0; i < kDeviceCount; ++i) {
        ASSERT_TRUE(QueueDeviceTask(Plan(i).operation, devices[i]));
    }

    auto allEnded = [&] {
        return std::all_of(devices.begin(), devices.end(), [&](DeviceInfo* device) {
            return page.Finished(device) >= 2 && device->WorkCount() == 0;
        });
    };
    ASSERT_TRUE(PumpUntil(allEnded, 120000));
    // No event marks "nothing more": a short grace lets a late report show.
    PumpUntil([] { return false; }, 300);

    int logins = 0;
    for (int i = 0; i < kDeviceCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.Finished(devices[i]), 2)
            << "the search page and the upgrade page, once each";
        EXPECT_EQ(devices[i]->Status(), Plan(i).status);
        EXPECT_FALSE(devices[i]->IsConnected());
        logins += Plan(i).password.isEmpty() ? 0 : 1;
    }
    const std::vector<std::string> calls = kqsdkwrapper_testing::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "kq_device_login_ex"), logins)
        << "no SDK call for missing login data";
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0)
        << "every logout destroyed its SDK device";

    manager.ClearLanDevices();
    PumpEvents();
    for (DeviceInfo* device : devices) {
        EXPECT_EQ(destroyed[device], 1);
    }
}

// A refused login through the SDK wrapper ends the operation once, whether the refusal comes
// at once or well after the start has returned: the refusal's status, both pages told once,
// the SDK device destroyed by the logout, nothing held.
TEST(PipelineHttpEndToEndTest, RefusalEndsTheOperationWhenEverItLands)
{
    UseRoad(false);
    const ExportWithoutItsStep steps;
    ASSERT_TRUE(http_test::Simulator().IsRunning());
    for (int delaySeconds : {0, 1}) {
        SCOPED_TRACE(delaySeconds);
        http_test::ResetSimulator();
        if (delaySeconds > 0) {
            Json::Value faults;
            faults["http_delay"] = delaySeconds;
            ASSERT_TRUE(http_test::Simulator().SetFaults("dev", faults));
        }
        CountingPage page;
        auto device = MakeDevice(http_test::kDeviceIp);
        device->SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
        device->SetStatus(StatusInWork);
        device->SetSearchObserver(&page);
        device->SetObserver(TableUpgrade, &page);
        ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
        ASSERT_TRUE(PumpUntil([&] { return page.Finished(device.get()) >= 2; }, 30000));
        // No event marks "nothing more": a short grace lets a late report show.
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(page.Finished(device.get()), 2);
        EXPECT_EQ(device->Status(), StatusLoginFailed);
        EXPECT_EQ(device->WorkCount(), 0);
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0)
            << "the logout destroyed the SDK device";
    }
    http_test::ResetSimulator();
}

// A SDK login that the device never answers ends by its deadline, as a logout ends it (logout
// and destroy, which wait for its thread): the device is given back, and a second operation,
// refused while the first held the device, then logs in with an SDK device of its own and ends
// with its own outcome.
TEST(PipelineHttpEndToEndTest, UnansweredSdkLoginEndsByItsDeadline)
{
    UseRoad(false);
    const ExportWithoutItsStep steps;
    ASSERT_TRUE(http_test::Simulator().IsRunning());
    http_test::ResetSimulator();
    kqsdkwrapper_testing::ClearCalls();
    Json::Value faults;
    faults["http_stall"] = true;
    ASSERT_TRUE(http_test::Simulator().SetFaults("dev", faults));

    CountingPage page;
    auto device = MakeDevice(http_test::kDeviceIp);
    device->SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
    device->SetEnteredVersion("V1");
    device->SetStatus(StatusInWork);
    device->SetSearchObserver(&page);
    device->SetObserver(TableUpgrade, &page);
    DevicePipeline::SetAnswerDeadlines(1000, DevicePipeline::kUpgradeAnswerMs);
    ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
    // The login runs, and its start has returned (the connection flag is set after it).
    ASSERT_TRUE(PumpUntil(
        [&] { return kqsdkwrapper_testing::RunningLoginCount() == 1 && device->IsConnected(); }));
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);
    EXPECT_FALSE(QueueDeviceTask(OpExportParam, device.get())) << "the first login holds it";
    // Its request has reached the device and stalls until the deadline ends the login.
    ASSERT_TRUE(PumpUntil([&] { return page.Finished(device.get()) >= 2; }, 30000));
    EXPECT_EQ(device->Status(), StatusLoginFailed);
    EXPECT_EQ(device->WorkCount(), 0);
    EXPECT_EQ(kqsdkwrapper_testing::RunningLoginCount(), 0);

    ASSERT_TRUE(http_test::Simulator().ClearFaults("dev"));
    device->SetOperationParams("admin", http_test::kPassword, "", "", "", "", "", 0, 0, 0, 0);
    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(OpExportParam, device.get()));
    ASSERT_TRUE(PumpUntil([&] { return page.Finished(device.get()) >= 4; }, 30000));
    // No event marks "nothing more": a short grace lets a late report show.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(page.Finished(device.get()), 4) << "each operation ends once";
    EXPECT_EQ(device->Status(), StatusLoggedIn);
    EXPECT_EQ(device->WorkCount(), 0);
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
    EXPECT_EQ(kqsdkwrapper_testing::RunningLoginCount(), 0);

    std::vector<std::string> roadCalls;
    for (const std::string& call : kqsdkwrapper_testing::Calls()) {
        if (call != "kq_get_device_type") {
            roadCalls.push_back(call);
        }
    }
    const std::vector<std::string> expected = {
        "kq_create_device", "kq_device_login_ex", "kq_device_logout", "kq_destroy_device",
        "kq_create_device", "kq_device_login_ex", "kq_device_logout", "kq_destroy_device"};
    EXPECT_EQ(roadCalls, expected) << "the first login was ended before the second began";
    http_test::ResetSimulator();
}

}  // namespace
