// Rename, reset-range query and developer-mode query and set: statuses against the simulated
// device's replies, the documents sent, the network SDK's rename block, page hooks and logout.

#include "HandlerTestSupport.h"
#include "access/DeviceNameApi.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace handler_test;

namespace {

// The fixture adds nothing; the shared setup and teardown come from HandlerTest.
class DeviceNames : public HandlerTest
{
};

// ---- Rename ----

TEST_F(DeviceNames, RenameStatusesOnTheHttpRoad)
{
    Json::Value status500 = Text("{\"result\":\"success\"}", 500);
    const struct
    {
        const char* name;
        Json::Value reply;  // null: the device's own answer
        int status;
    } cases[] = {
        {"device renames", Json::Value(), StatusRenamed},
        {"fail", Document("{\"result\":\"fail\"}"), StatusRenameFailed},
        {"result null", Document("{\"result\":null}"), StatusRenameFailed},
        {"result a bool", Document("{\"result\":true}"), StatusRenameFailed},
        {"not json", Text("<html/>"), StatusRenameRequestFailed},
        // The transport result is not judged on its own: a parsable 500 reply decides.
        {"500 with success", status500, StatusRenamed},
    };
    // Edition 43 with protocol 0 sends the rename over HTTP.
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator for each case, so replies and recorded requests of an earlier case do
        // not leak into this one.
        ResetSimulator();
        // With no reply set, the simulated device's own endpoint answers and applies the name.
        if (!c.reply.isNull()) {
            SetReply("dev", kGeneralSetPath, c.reply);
        }
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        // The developer table is observed too, so a hook fired on the wrong page would show up in
        // the calls.
        hooks.Observe(*device, {TableRename, TableDeveloper});
        device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("p"),
                                   QStringLiteral("Gate 4"), QStringLiteral("IPC-X"));
        DeviceInfo::ChangeDeviceName(device.get());
        EXPECT_EQ(device->Status(), c.status);
        // Whatever the status, exactly one hook call goes to page 12.
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page12:0"}));
        // The device is logged out after the rename, on success and on failure alike.
        EXPECT_FALSE(device->IsConnected());
        const auto sent = Requests(kGeneralSetPath);
        ASSERT_EQ(sent.size(), 1u);
        // Only the name goes into the body; the user, the password and the "IPC-X" type text are
        // not sent on this road.
        EXPECT_EQ(sent[0]["body"].asString(),
                  "{\"data\":{\"device_name\":\"Gate 4\"},\"version\":\"1.0\"}");
        // Only the device's own endpoint applies the name; a replaced reply leaves it.
        EXPECT_EQ(DeviceModel("dev")["device_name"].asString(), c.reply.isNull() ? "Gate 4" : "");
    }
}

TEST_F(DeviceNames, EmptyNameSendsTheVersionOnlyAndAccentsTravelAsUtf8)
{
    ASSERT_TRUE(UseEdition(0, 1));  // edition 0 renames over HTTP whatever the protocol
    auto device = MakeLoggedInDevice();
    device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("p"), QString(), QString());
    DeviceInfo::ChangeDeviceName(device.get());
    EXPECT_EQ(device->Status(), StatusRenamed);
    // With an empty name the "data" member is left out entirely, not sent empty.
    EXPECT_EQ(Requests(kGeneralSetPath)[0]["body"].asString(), "{\"version\":\"1.0\"}");

    ResetSimulator();
    QString name = QStringLiteral("Caf");
    // Appends U+00E9, a character outside ASCII; reading it back from the device model through
    // fromStdString shows it arrived as UTF-8.
    name += QChar(0xE9);
    device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("p"), name, QString());
    DeviceInfo::ChangeDeviceName(device.get());
    EXPECT_EQ(device->Status(), StatusRenamed);
    EXPECT_EQ(QString::fromStdString(DeviceModel("dev")["device_name"].asString()), name);
}

void KQ_CALL OnStatus(int code, void* user);

// Shared between the SDK's status callback and the waiting test. A code of 0 means no status has
// arrived yet.
struct ConnectionWait
{
    std::mutex mutex;
    std::condition_variable changed;
    int code = 0;
};

void KQ_CALL OnStatus(int code, void* user)
{
    // The SDK hands back the pUser pointer given in the connect record, which is this test's
    // ConnectionWait.
    auto* wait = static_cast<ConnectionWait*>(user);
    // The code is written under the lock, so the waiting predicate never reads it mid-change.
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->code = code;
    wait->changed.notify_all();
}

// Opens a network SDK connection to the device as the login would.
KQNetHandle Connect(const char* ip, const char* password, ConnectionWait& wait)
{
    // Value-initialised, so every field this function does not set is zero.
    KQNetConnectRecord record{};
    record.pszAddress = ip;
    record.nPort = 9000;
    record.pszUser = "admin";
    record.pszPassword = password;
    record.pUser = &wait;
    record.pfnStatus = &OnStatus;
    KQNetHandle handle = KQNetConnectionStartEx(&record);
    std::unique_lock<std::mutex> lock(wait.mutex);
    // The predicate covers a status that came before the wait began and spurious wakeups; the wait
    // gives up after 20 seconds.
    wait.changed.wait_for(lock, std::chrono::seconds(20), [&] { return wait.code != 0; });
    // Any status other than connected, or a timeout that leaves the code at 0, returns nullptr.
    return wait.code == KQNET_STATUS_CONNECTED ? handle : nullptr;
}

TEST_F(DeviceNames, RenameOnTheNetworkSdkRoadSendsTheParameterBlock)
{
    ASSERT_TRUE(UseEdition(20, 1));
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.1.1.20", "S3cr3t"));
    ConnectionWait wait;
    KQNetHandle handle = Connect("10.1.1.20", "S3cr3t", wait);
    ASSERT_NE(handle, nullptr);

    auto device = MakeLoggedInDevice("10.1.1.20");
    // Hands the SDK connection to the device as the login would, since this device was made
    // without one.
    DeviceHandlerTestAccess::SetConnectionHandle(*device, handle);
    HookRecorder hooks;
    hooks.Observe(*device, {TableRename});
    const std::string longName(40, 'n');
    device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("S3cr3t"),
                               QString::fromStdString(longName), QStringLiteral("IPC-T32"));
    DeviceInfo::ChangeDeviceName(device.get());

    EXPECT_EQ(device->Status(), StatusRenamed);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page12:0"}));
    // The rename clears the device's connection handle.
    EXPECT_EQ(DeviceHandlerTestAccess::ConnectionHandle(*device), nullptr);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetGetDevInfo").size(), 1u);
    const auto calls = kqnet_testing::CallsTo("KQNetSetParamEx");
    ASSERT_EQ(calls.size(), 1u);
    KQNetSetExRecord request;
    ASSERT_TRUE(calls[0].As(request));
    EXPECT_EQ(request.nMainType, 216);
    EXPECT_EQ(request.nSubType, 700);
    EXPECT_EQ(request.nBlockLength, 1032);
    EXPECT_EQ(request.nCount, 1);
    const auto& block = calls[0].data.at("block");
    ASSERT_EQ(block.size(), 1032u);
    uint32_t length = 0;
    uint32_t flags = 0;
    std::memcpy(&length, block.data(), 4);
    std::memcpy(&flags, block.data() + 4, 4);
    EXPECT_EQ(length, 1032u);
    // 0x30 is the name flag 0x20 together with the type flag 0x10, because both texts are present.
    EXPECT_EQ(flags, 0x30u);
    // The type text sits at offset 136 and the name at offset 168.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 136)), "IPC-T32");
    // The name is cut so that its field keeps a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 168)),
              longName.substr(0, 31));
    // The name field runs from 168 to 200 (32 bytes, so 31 characters and a zero); everything
    // after it must stay zero.
    for (std::size_t i = 200; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    const auto changed = kqnet_testing::FindDevice("10.1.1.20");
    ASSERT_TRUE(changed.has_value());
    // The simulated device now reports the cut name in its search record.
    EXPECT_EQ(std::string(changed->search.szDeviceName), longName.substr(0, 31));
}

TEST_F(DeviceNames, RenameBlockFlagsFollowTheTextsPresent)
{
    DeviceInfo::ParamBlock block;
    // 0xEE fills the block, so a zero found later was written by FillRenameBlock.
    block.fill(0xEE);
    FillRenameBlock(block, "name", "");
    // A name alone sets only 0x20, and the empty type field is zeroed.
    EXPECT_EQ(block[4], 0x20);
    EXPECT_EQ(block[136], 0);
    FillRenameBlock(block, "", "type");
    EXPECT_EQ(block[4], 0x10);
    EXPECT_EQ(block[168], 0);
    // The same block is reused, and each call rewrites the flags, not adding to them: no texts
    // give 0.
    FillRenameBlock(block, "", "");
    EXPECT_EQ(block[4], 0);
}

TEST_F(DeviceNames, RenameRefusedBySdkOrWithoutConnection)
{
    ASSERT_TRUE(UseEdition(20, 1));
    auto device = MakeLoggedInDevice("10.1.1.20");
    device->SetDeviceNameTexts(QStringLiteral("admin"), QStringLiteral("p"), QStringLiteral("n"),
                               QString());
    DeviceInfo::ChangeDeviceName(device.get());
    EXPECT_EQ(device->Status(), StatusRenameFailed);
    // Without a connection handle the network SDK rename fails at once, and no HTTP request is
    // sent instead.
    EXPECT_TRUE(Requests().empty());
}

// ---- Reset range ----

TEST_F(DeviceNames, ResetRangeRecordsEveryGroupAndNullCountsAsAbsent)
{
    ASSERT_TRUE(UseEdition(44, 0));
    auto device = MakeLoggedInDevice();
    // All groups are set to true first, so the test can see the query clear the ones not offered.
    DeviceHandlerTestAccess::SetOfferedResetGroups(*device, true);
    ASSERT_TRUE(device->QueryResetRange());
    // The device offers every group but "storage": an earlier true is cleared.
    auto offered = device->OfferedResetGroups();
    // Checks every group except the last one.
    for (std::size_t i = 0; i + 1 < offered.size(); ++i) {
        EXPECT_TRUE(offered[i]) << kResetRangeMembers[i];
    }
    EXPECT_FALSE(offered[10]);
    // The range query goes out with an empty body.
    EXPECT_EQ(Requests(kResetRangePath)[0]["body"].asString(), "");

    // A member counts as offered when it is present and not null, whatever its value: false, {}
    // and 0 each give true, and the null channel gives false.
    SetReply("dev", kResetRangePath,
             Document("{\"result\":\"success\",\"data\":{\"channel\":null,\"storage\":false,"
                      "\"ai\":{},\"record\":0}}"));
    ASSERT_TRUE(device->QueryResetRange());
    offered = device->OfferedResetGroups();
    const bool expected[] = {false, true,  false, true,  false, false,
                             false, false, false, false, true};
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i], expected[i]) << kResetRangeMembers[i];
    }

    // A reply that is not JSON leaves the flags as they were.
    SetReply("dev", kResetRangePath, Text("busy"));
    EXPECT_FALSE(device->QueryResetRange());
    EXPECT_EQ(device->OfferedResetGroups(), offered);
    // "data" of the wrong type: the reply parsed, so every flag is written (all absent).
    SetReply("dev", kResetRangePath, Document("{\"data\":\"x\"}"));
    // Once the reply parses, every flag is written again, even when data is not an object.
    EXPECT_TRUE(device->QueryResetRange());
    for (bool flag : device->OfferedResetGroups()) {
        EXPECT_FALSE(flag);
    }
}

TEST_F(DeviceNames, ResetRangeRunsOnlyWhereTheDevicesHaveIt)
{
    ASSERT_TRUE(UseEdition(40, 1));
    auto device = MakeLoggedInDevice();
    // Edition 40 runs the query even with protocol 1, so the edition decides, not the protocol.
    EXPECT_TRUE(device->QueryResetRange());
    ResetSimulator();
    ASSERT_TRUE(UseEdition(0, 1));
    EXPECT_FALSE(device->QueryResetRange());
    // The simulator was reset before the edition-0 call, so an empty list means that call sent
    // nothing.
    EXPECT_TRUE(Requests().empty());
}

// ---- Developer mode ----

TEST_F(DeviceNames, DeveloperQueryStatusesAndTexts)
{
    // Each case lists the status and the two texts expected. "keep" marks a text the query must
    // leave as it was.
    const struct
    {
        const char* name;
        Json::Value reply;
        int status;
        const char* telnet;
        const char* exportDisk;
    } cases[] = {
        {"bools",
         Document("{\"result\":\"success\",\"data\":{\"telnet_switch\":true,"
                  "\"export_disk_switch\":false}}"),
         StatusDeveloperRead, "true", "false"},
        {"texts",
         Document("{\"result\":\"success\",\"data\":{\"telnet_switch\":\"off\","
                  "\"export_disk_switch\":\"on\"}}"),
         StatusDeveloperRead, "off", "on"},
        {"nulls are absent", Document("{\"result\":\"success\",\"data\":{\"telnet_switch\":null}}"),
         StatusDeveloperRead, "", ""},
        {"data a text", Document("{\"result\":\"success\",\"data\":\"x\"}"), StatusDeveloperRead,
         "", ""},
        {"fail", Document("{\"result\":\"fail\",\"data\":{\"telnet_switch\":true}}"),
         StatusDeveloperQueryFailed, "keep", "keep"},
        {"not json", Text("nope"), StatusDeveloperQueryRequestFailed, "keep", "keep"},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", kDeveloperModeGetPath, c.reply);
        auto device = MakeLoggedInDevice();
        // A telnet text is set beforehand, so a case that must not write it can show it untouched;
        // the export-disk text is not set, so its "keep" cases are not checked.
        DeviceHandlerTestAccess::SetTelnetSwitchText(*device, QStringLiteral("keep"));
        HookRecorder hooks;
        hooks.Observe(*device, {TableDeveloper, TableRename});
        DeviceInfo::QueryDeveloperMode(device.get());
        EXPECT_EQ(device->Status(), c.status);
        // Bool values are turned into the texts "true" and "false", text values are kept as sent,
        // and null or a data text leaves both empty.
        EXPECT_EQ(device->TelnetSwitchText(), c.telnet);
        if (std::strcmp(c.exportDisk, "keep") != 0) {
            EXPECT_EQ(device->ExportDiskSwitchText(), c.exportDisk);
        }
        // Each outcome fires exactly one hook on page 13, never on the rename page.
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page13:0"}));
        EXPECT_FALSE(device->IsConnected());
    }
}

TEST_F(DeviceNames, DeveloperQueryAfterTelnetTrueCarriesEmptyData)
{
    ASSERT_TRUE(UseEdition(0, 0));
    SetReply("dev", kDeveloperModeGetPath,
             Document("{\"result\":\"success\",\"data\":{\"telnet_switch\":true}}"));
    auto device = MakeLoggedInDevice();
    DeviceInfo::QueryDeveloperMode(device.get());
    DeviceInfo::QueryDeveloperMode(device.get());
    const auto sent = Requests(kDeveloperModeGetPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["body"].asString(), "{\"version\":\"1.0\"}");
    // The telnet value true from the first reply changes the next request, which then carries an
    // empty data text.
    EXPECT_EQ(sent[1]["body"].asString(), "{\"data\":\"\",\"version\":\"1.0\"}");
}

TEST_F(DeviceNames, DeveloperQueryOffItsRoadAndTheSetSendNothing)
{
    ASSERT_TRUE(UseEdition(0, 1));
    auto device = MakeLoggedInDevice();
    device->SetStatus(StatusDeveloperQueryQueued);
    HookRecorder hooks;
    hooks.Observe(*device, {TableDeveloper});
    DeviceInfo::QueryDeveloperMode(device.get());
    // Off its road the query sends nothing and leaves the queued status as it was.
    EXPECT_EQ(device->Status(), StatusDeveloperQueryQueued);
    DeviceInfo::SetDeveloperMode(device.get());
    // The query and the set each still fire the page 13 hook once, although neither sends a
    // request.
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page13:0", "page13:0"}));
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
