// The handlers inside the whole operation: the page queues the task, the worker pool runs it,
// the device logs in by its road (the SDK wrapper's digest login against the simulated device,
// or the network SDK stand-in), the result event runs the step, and the device logs out.

#include "HandlerTestSupport.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using namespace handler_test;

namespace {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    return kq_test::PumpUntil(done, timeoutMs);
}

// The operation has ended: its final status is set, nothing holds the device, it logged out.
bool Ended(const DeviceInfo& device, int queuedStatus = StatusInWork)
{
    const int status = device.Status();
    return status != queuedStatus && status != StatusLoggedIn && device.WorkCount() == 0 &&
           !device.IsConnected();
}

// What one page heard. The login step tells the pages on this thread that the device was
// queued, while the handler tells its page the end from a worker: the order of the two threads'
// notices, across pages or within one, says nothing; which notices each page heard does.
std::vector<std::string> PageCalls(const HookRecorder& hooks, DeviceTableKind page)
{
    const std::string prefix = "page" + std::to_string(int(page)) + ":";
    std::vector<std::string> heard;
    for (const std::string& call : hooks.Calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) {
            heard.push_back(call);
        }
    }
    return heard;
}

class HandlerPipeline : public HandlerTest
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        HandlerTest::SetUp();
    }
};

std::unique_ptr<DeviceInfo> FoundDevice(const char* ip)
{
    auto device = MakeLoggedInDevice(ip);
    // The MAC of the stand-in's device at that address.
    SearchDevRsp record = device->SearchInfo();
    SetRecordText(record.szMacAddr, "00:11:22:33:44:55");
    device->SetSearchInfo(&record, false);
    // Found, not logged in: the pipeline's login brings the cookie and token.
    DeviceHandlerTestAccess::SetLoginData(*device, std::string(), std::string(), false);
    device->SetConnected(false);
    device->SetStatus(StatusInWork);
    return device;
}

TEST_F(HandlerPipeline, NetworkChangeAfterTheSdkWrapperLogin)
{
    ASSERT_TRUE(UseEdition(43, 0));
    auto device = FoundDevice(kDeviceIp);
    HookRecorder hooks;
    hooks.Observe(*device, {TableDeviceInfo});
    device->SetNetworkParams(QString(), 0, 0, QStringLiteral("127.0.0.254"), QString(), 0,
                             QString(), QString());
    ASSERT_TRUE(QueueDeviceTask(OpModifyNetwork, device.get()));
    ASSERT_TRUE(PumpUntil([&] { return Ended(*device); }));
    // The record change was queued to this thread before the status changed.
    QCoreApplication::processEvents();

    EXPECT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(device->GetGateway(), "127.0.0.254");
    EXPECT_EQ(device->SearchInfo().nNetworkMode, 0);
    // The change's own notification, then the pipeline's after the logout.
    const auto calls = hooks.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "search:1,1");
    EXPECT_EQ(calls[1], "page2:1");
    // The request carried the session the digest login opened.
    const auto sent = Requests("/API/NetworkConfig/NetBase/Set");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["status"].asInt(), 200);
    EXPECT_TRUE(RequestDocument(sent[0])["data"]["wan"]["dhcp"].asBool());
}

TEST_F(HandlerPipeline, RenameAndDeveloperQueryAfterTheSdkWrapperLogin)
{
    ASSERT_TRUE(UseEdition(44, 0));
    const struct
    {
        int operation;
        int queuedStatus;
        int status;
        DeviceTableKind page;
        // The rename page hears that the device was queued and the handler's end; the
        // developer page hears only its handler's end.
        int notices;
    } cases[] = {
        {OpChangeDevice, StatusRenameQueued, StatusRenamed, TableRename, 2},
        {OpQueryDeveloperMode, StatusDeveloperQueryQueued, StatusDeveloperRead, TableDeveloper, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        auto device = FoundDevice(kDeviceIp);
        device->SetDeviceNameTexts(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                                   QStringLiteral("Dock 2"), QString());
        HookRecorder hooks;
        hooks.Observe(*device, {c.page});
        ASSERT_TRUE(QueueDeviceTask(c.operation, device.get()));
        ASSERT_TRUE(PumpUntil([&] { return Ended(*device, c.queuedStatus); }));
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(PageCalls(hooks, c.page),
                  std::vector<std::string>(std::size_t(c.notices),
                                           "page" + std::to_string(int(c.page)) + ":0"));
    }
    EXPECT_EQ(DeviceModel("dev")["device_name"].asString(), "Dock 2");
}

// Devices that serve their interface only over HTTPS: the wrapper's login finds the HTTPS port,
// and the operation's requests follow it there with the session the login opened.
TEST_F(HandlerPipeline, RenameOverHttpsWhereTheDeviceServesOnlyHttps)
{
    ASSERT_TRUE(UseEdition(44, 0));
    const struct
    {
        const char* id;
        const char* ip;
        int port;  // where the requests go
    } cases[] = {{"tlsweb", kTlsWebIp, 80}, {"redirect", kRedirectIp, 443}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ResetSimulator();
        auto device = FoundDevice(c.ip);
        device->SetDeviceNameTexts(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                                   QStringLiteral("Gate %1").arg(c.port), QString());
        ASSERT_TRUE(QueueDeviceTask(OpChangeDevice, device.get()));
        ASSERT_TRUE(PumpUntil([&] { return Ended(*device, StatusRenameQueued); }));
        EXPECT_EQ(device->Status(), StatusRenamed);
        EXPECT_TRUE(device->IsHttps());
        EXPECT_EQ(device->HttpsPort(), c.port);
        EXPECT_EQ(DeviceModel(c.id)["device_name"].asString(), "Gate " + std::to_string(c.port));
        const auto renames = Requests("/API/SystemConfig/General/Set");
        ASSERT_EQ(renames.size(), 1u);
        EXPECT_EQ(renames[0]["device"].asString(), c.id);
        EXPECT_EQ(renames[0]["scheme"].asString(), "https");
        EXPECT_EQ(renames[0]["status"].asInt(), 200);
    }
}

TEST_F(HandlerPipeline, NetworkChangeOnTheSdkRoadNeedsNoLogin)
{
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice("10.1.1.20", "S3cr3t");
    SetRecordText(simulated.search.szMacAddr, "00:11:22:33:44:55");
    kqnet_testing::AddDevice(simulated);
    auto device = FoundDevice("10.1.1.20");
    device->SetOperationParams(QStringLiteral("admin"), QStringLiteral("S3cr3t"), QString(),
                               QString(), QString(), QString(), QString(), 0, 0, 0, 0);
    HookRecorder hooks;
    hooks.Observe(*device, {TableDeviceInfo});
    device->SetNetworkParams(QStringLiteral("10.1.1.21"), 0, 0, QString(), QString(), 2, QString(),
                             QString());
    ASSERT_TRUE(QueueDeviceTask(OpModifyNetwork, device.get()));
    ASSERT_TRUE(
        PumpUntil([&] { return device->Status() != StatusInWork && device->WorkCount() == 0; }));
    // The worker hands the record change to this thread; it is queued before the status changed.
    QCoreApplication::processEvents();
    EXPECT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(device->GetIP(), "10.1.1.21");
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"search:1,1", "page2:1"}));
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetConnectionStartEx").empty());
}

TEST_F(HandlerPipeline, RenameOverTheNetworkSdkConnection)
{
    ASSERT_TRUE(UseEdition(20, 1));
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.1.1.20", "S3cr3t"));
    auto device = FoundDevice("10.1.1.20");
    device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("S3cr3t"),
                               QStringLiteral("Yard"), QStringLiteral("NVR-8"));
    HookRecorder hooks;
    hooks.Observe(*device, {TableRename});
    ASSERT_TRUE(QueueDeviceTask(OpChangeDevice, device.get()));
    ASSERT_TRUE(PumpUntil([&] { return Ended(*device, StatusRenameQueued); }));
    EXPECT_EQ(device->Status(), StatusRenamed);
    // Queued, and the handler's end.
    EXPECT_EQ(PageCalls(hooks, TableRename), (std::vector<std::string>{"page12:0", "page12:0"}));
    const auto changed = kqnet_testing::FindDevice("10.1.1.20");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(std::string(changed->search.szDeviceName), "Yard");
    EXPECT_EQ(std::string(changed->search.szDeviceType), "NVR-8");
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0) << "the rename's logout closed the connection";
}

}  // namespace
