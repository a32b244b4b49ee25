// Reboot and reset on both roads: the road each edition and protocol takes, the statuses
// against the simulated device's and the stand-in's answers, the defaults block and the reset
// documents the simulated device records, page hooks and logout.

#include "MaintenanceTestSupport.h"
#include "access/MaintenanceApi.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>

using namespace handler_test;
using namespace maintenance_test;

namespace {

// Fixture adds nothing of its own, so each test gets HandlerTest's setup and teardown unchanged.
class RebootReset : public HandlerTest
{
};

// Pairs a transfer status with a parsed body so a case can give both at once;
// WithStatus("{\"result\":\"success\"}", 500) yields a 500 whose document still reads success.
Json::Value WithStatus(const char* json, int status)
{
    Json::Value reply;
    reply["status"] = status;
    reply["document"] = Document(json);
    return reply;
}

int Reboots()
{
    return DeviceState("dev")["reboots"].asInt();
}

// ---- Reboot ----

TEST_F(RebootReset, RebootTakesTheRoadOfEditionAndProtocol)
{
    // Protocol alone picks the road here: protocol 0 goes over HTTP for editions 43, 44 and 0,
    // while protocol 1 goes through the SDK even with edition 0.
    const struct
    {
        int edition;
        int protocol;
        bool kqnet;
    } cases[] = {
        {43, 0, false}, {44, 0, false}, {0, 0, false}, {0, 1, true}, {20, 1, true}, {40, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.edition) + "/" + std::to_string(c.protocol));
        // Both simulators are cleared per case; otherwise CallsTo and the reboot counter would
        // still hold the previous case's traffic.
        ResetSimulator();
        kqnet_testing::Reset();
        ASSERT_TRUE(UseEdition(c.edition, c.protocol));
        auto device = ConnectedDevice();
        ASSERT_NE(device, nullptr);
        HookRecorder hooks;
        // Recovery is observed as well, so the single expected hook also proves that reboot fires
        // no recovery page.
        hooks.Observe(*device, {TableReboot, TableRecovery});
        // Read before the call so the counter check is relative to the case's own starting point.
        const int before = Reboots();
        DeviceInfo::Reboot(device.get());

        EXPECT_EQ(device->Status(), StatusRebooting);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page11:0"}));
        EXPECT_FALSE(device->IsConnected());
        // A zero open-handle count shows the logout after the reboot closed the SDK connection as
        // well as marking the device disconnected.
        EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0) << "the logout closed the connection";
        const auto calls = kqnet_testing::CallsTo("KQNetRemoteTest");
        if (c.kqnet) {
            ASSERT_EQ(calls.size(), 1u);
            KQNetRemoteCommandRecord record;
            ASSERT_TRUE(calls[0].As(record));
            // The record must carry the device object as user data and the no-op callback, so
            // nothing is notified back after the command.
            EXPECT_EQ(record.nCommand, 303);
            EXPECT_EQ(record.pUser, device.get());
            EXPECT_EQ(record.pfnNotify, &NoOpCallback);
            EXPECT_EQ(kqnet_testing::FindDevice(kDeviceIp)->rebootCount, 1);
            // On the SDK road the HTTP simulator sees nothing: no reboot counted and no request
            // sent.
            EXPECT_EQ(Reboots(), before);
            EXPECT_TRUE(Requests().empty());
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(Reboots(), before + 1);
            // The newest auth record must be for the reboot path and accepted, showing the reboot
            // went through authentication.
            const Json::Value auth = DeviceState("dev")["auth_blocks"];
            ASSERT_FALSE(auth.empty());
            EXPECT_EQ(auth[auth.size() - 1]["path"].asString(), kRebootPath);
            EXPECT_TRUE(auth[auth.size() - 1]["ok"].asBool());
        }
    }
}

TEST_F(RebootReset, RebootStatusesOnTheHttpRoad)
{
    // Salt failures stop before the reboot is sent; after that the reply's document decides.
    // "Success" in another letter case or a missing result counts as failed, a non-JSON body as a
    // request failure, and a 500 carrying success still counts as rebooting.
    const struct
    {
        const char* name;
        const char* path;  // null: nothing replaced
        Json::Value reply;
        int status;
        bool rebootSent;
    } cases[] = {
        {"device reboots", nullptr, Json::Value(), StatusRebooting, true},
        {"letter case differs", kRebootPath, Document("{\"result\":\"Success\"}"),
         StatusRebootFailed, true},
        {"no result", kRebootPath, Document("{\"data\":{}}"), StatusRebootFailed, true},
        {"fail", kRebootPath, Document("{\"result\":\"fail\"}"), StatusRebootFailed, true},
        {"reply not json", kRebootPath, Text("rebooting"), StatusRebootRequestFailed, true},
        // The reply decides, not the transfer's status.
        {"500 with success", kRebootPath, WithStatus("{\"result\":\"success\"}", 500),
         StatusRebooting, true},
        {"salt not json", kSaltPath, Text("busy"), StatusRebootRequestFailed, false},
        {"salt 500", kSaltPath, WithStatus("{}", 500), StatusRebootRequestFailed, false},
        {"salt without keys", kSaltPath, Document("{\"result\":\"success\"}"),
         StatusRebootRequestFailed, false},
    };
    // Edition 43 on protocol 0 keeps every case on the HTTP road; only the simulator is reset per
    // case.
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        // A null path leaves the simulator's default reply, under which the device reboots.
        if (c.path != nullptr) {
            SetReply("dev", c.path, c.reply);
        }
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableReboot});
        DeviceInfo::Reboot(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page11:0"}));
        EXPECT_FALSE(device->IsConnected());
        // Zero reboot requests in the salt cases shows a failed salt stops the reboot from being
        // sent.
        EXPECT_EQ(Requests(kRebootPath).size(), c.rebootSent ? 1u : 0u);
    }
}

TEST_F(RebootReset, RebootRefusedBySdkOrWithoutConnection)
{
    // SDK road, where a result of 0 from the remote call must end as a failed reboot.
    ASSERT_TRUE(UseEdition(20, 1));
    auto device = ConnectedDevice();
    ASSERT_NE(device, nullptr);
    kqnet_testing::SetResult("KQNetRemoteTest", 0);
    DeviceInfo::Reboot(device.get());
    EXPECT_EQ(device->Status(), StatusRebootFailed);

    kqnet_testing::ClearResults();
    // A device that is logged in but has no SDK connection also fails and does not fall back to
    // HTTP, so no request is sent.
    auto unconnected = MakeLoggedInDevice();
    DeviceInfo::Reboot(unconnected.get());
    EXPECT_EQ(unconnected->Status(), StatusRebootFailed);
    EXPECT_TRUE(Requests().empty());
    // A null device must return without crashing; no status can be checked.
    DeviceInfo::Reboot(nullptr);
}

// ---- Reset, network SDK road ----

TEST_F(RebootReset, NetworkSdkResetWritesTheChosenGroupsIntoTheDefaultsBlock)
{
    // Order of the media groups: display, record, advanced, intelligent, network, device,
    // system, except network, pairing, alarm, all network.
    using G = std::array<bool, 11>;
    // Offset 6 carries the network choice: 1 when "all network" is set, 2 for "except network", 1
    // when both are set, and 0 whenever network itself is clear. The display and alarm case puts
    // display at offset 4 and alarm at offset 7.
    const struct
    {
        const char* name;
        G groups;
        std::array<uint8_t, 9> bytes;  // offsets 4 to 12
    } cases[] = {
        {"network, all", G{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"network, except", G{0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, {0, 0, 2, 0, 0, 0, 0, 0, 0}},
        {"network, both choices", G{0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"network, no choice", G{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"network clear, all", G{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"network clear, except", G{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"each other group", G{1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1, 1, 1, 1}},
        {"display and alarm", G{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 0, 0, 0, 0}},
    };
    ASSERT_TRUE(UseEdition(0, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::Reset();
        auto device = ConnectedDevice();
        ASSERT_NE(device, nullptr);
        const G& g = c.groups;
        device->SetMediaResetItems(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9],
                                   g[10]);
        HookRecorder hooks;
        hooks.Observe(*device, {TableRecovery});
        DeviceInfo::ResetDevice(device.get());
        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page9:0"}));
        EXPECT_FALSE(device->IsConnected());

        const auto calls = kqnet_testing::CallsTo("KQNetSetParam");
        ASSERT_EQ(calls.size(), 1u);
        KQNetSetRecord request;
        ASSERT_TRUE(calls[0].As(request));
        // The records pointer stays null; the defaults block is captured separately under "block".
        EXPECT_EQ(request.nType, 521);
        EXPECT_EQ(request.pRecords, nullptr);
        const auto& block = calls[0].data.at("block");
        // The block is 24 bytes and its first byte holds that length; bytes 13 to 23 must stay
        // zero whatever groups are chosen.
        ASSERT_EQ(block.size(), 24u);
        EXPECT_EQ(block[0], 24);
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.begin() + 13),
                  std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        for (std::size_t i = 13; i < 24; ++i) {
            EXPECT_EQ(block[i], 0) << i;
        }
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RebootReset, NetworkSdkResetRefusedOrWithoutConnectionFails)
{
    // Same two refusals as the reboot test, but on the reset path: an SDK result of 0 and a device
    // with no connection both end as failed.
    ASSERT_TRUE(UseEdition(0, 1));
    auto device = ConnectedDevice();
    ASSERT_NE(device, nullptr);
    kqnet_testing::SetResult("KQNetSetParam", 0);
    DeviceInfo::ResetDevice(device.get());
    EXPECT_EQ(device->Status(), StatusFailed);
    kqnet_testing::ClearResults();
    auto unconnected = MakeLoggedInDevice();
    DeviceInfo::ResetDevice(unconnected.get());
    EXPECT_EQ(unconnected->Status(), StatusFailed);
    EXPECT_TRUE(Requests().empty());
}

// ---- Reset, HTTP road ----

Json::Value Range(std::initializer_list<const char*> groups)
{
    // Builds a successful range reply in which each named group is offered as a bool member of
    // "data".
    Json::Value reply;
    reply["result"] = "success";
    reply["data"] = Json::Value(Json::objectValue);
    for (const char* group : groups) {
        reply["data"][group]["type"] = "bool";
    }
    return reply;
}

TEST_F(RebootReset, HttpResetSendsTheOfferedGroupsOnly)
{
    // Order of the HTTP groups: ai, alarm, channel, device, network, record, system, event,
    // except network.
    using H = std::array<bool, 9>;
    // Only offered groups are sent, each carrying the chosen value. A "storage" offered without
    // "device" carries the device choice, and is dropped when "device" is offered too. With
    // network clear, except_network_param is sent true; with network set, it follows its own
    // choice. Edition 40 sends "password" credentials, the others "block".
    const struct
    {
        const char* name;
        int edition;
        Json::Value range;
        H groups;
        const char* members;  // the device's record of "data" without the credentials
        const char* credentials;
    } cases[] = {
        {"neither device nor storage offered", 43,
         Range({"channel", "record", "network", "except_network_param", "alarm"}),
         H{1, 1, 1, 1, 1, 1, 1, 1, 0},
         "{\"channel\":true,\"record\":true,\"network\":true,\"except_network_param\":false,"
         "\"alarm\":true}",
         "block"},
        {"storage only", 44, Range({"storage", "system"}), H{0, 0, 0, 1, 0, 0, 0, 0, 0},
         "{\"storage\":true,\"system\":false}", "block"},
        {"storage beside device", 44, Range({"storage", "device"}), H{0, 0, 0, 1, 0, 0, 0, 0, 0},
         "{\"device\":true}", "block"},
        {"network clear, except true", 0, Range({"network", "except_network_param", "event"}),
         H{0, 0, 0, 0, 0, 0, 0, 1, 0},
         "{\"network\":false,\"except_network_param\":true,\"event\":true}", "block"},
        {"network set, except chosen", 0, Range({"network", "except_network_param", "ai"}),
         H{1, 0, 0, 0, 1, 0, 0, 0, 1},
         "{\"network\":true,\"except_network_param\":true,\"ai\":true}", "block"},
        {"edition 40 sends the password", 40, Range({"channel", "device", "storage"}),
         H{0, 0, 1, 0, 0, 0, 0, 0, 0}, "{\"channel\":true,\"device\":false}", "password"},
    };
    // The edition changes per case, so the simulator and edition are both set inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        ASSERT_TRUE(UseEdition(c.edition, 0));
        SetReply("dev", "/API/Maintenance/Reset/Range", c.range);
        auto device = MakeLoggedInDevice();
        const H& h = c.groups;
        device->SetHttpResetItems(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]);
        HookRecorder hooks;
        hooks.Observe(*device, {TableRecovery});
        DeviceInfo::ResetDevice(device.get());

        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page9:0"}));
        EXPECT_FALSE(device->IsConnected());
        const Json::Value resets = DeviceState("dev")["resets"];
        ASSERT_FALSE(resets.empty());
        const Json::Value& last = resets[resets.size() - 1];
        EXPECT_EQ(last["members"], Document(c.members));
        EXPECT_EQ(last["credentials"].asString(), c.credentials);
        // The range is asked first, then the salt, then the reset.
        const auto all = Requests();
        // Exactly three requests prove nothing else is sent: one range query, one salt and one
        // reset.
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0]["target"].asString(), "/API/Maintenance/Reset/Range");
        EXPECT_EQ(all[1]["target"].asString(), kSaltPath);
        const Json::Value sent = RequestDocument(all[2]);
        EXPECT_EQ(sent["version"].asString(), "1.0");
        // The credentials field name depends on the edition: only edition 40 uses
        // secondary_authentication.
        EXPECT_EQ(sent["data"].isMember("base_secondary_authentication"), c.edition != 40);
        EXPECT_EQ(sent["data"].isMember("secondary_authentication"), c.edition == 40);
    }
}

TEST_F(RebootReset, HttpResetFailures)
{
    // A salt failure means no reset is sent. Unlike reboot, a 500 fails the reset even with a
    // success body. A refused result fails it too, while a 200 with no result member counts as
    // done.
    const struct
    {
        const char* name;
        const char* path;
        Json::Value reply;
        int status;
        bool resetSent;
    } cases[] = {
        {"salt not json", kSaltPath, Text("busy"), StatusRequestFailed, false},
        {"salt 500", kSaltPath, WithStatus("{}", 500), StatusRequestFailed, false},
        {"reset refused", kResetPath, Document("{\"result\":\"fail\"}"), StatusFailed, true},
        {"reset 500", kResetPath, WithStatus("{\"result\":\"success\"}", 500), StatusFailed, true},
        // Without a "result" member a 200 is a reset done.
        {"reset 200 without result", kResetPath, Text("ok"), StatusDone, true},
    };
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        SetReply("dev", c.path, c.reply);
        auto device = MakeLoggedInDevice();
        // Selecting all nine groups keeps the request independent of which groups the range
        // offers.
        device->SetHttpResetItems(true, true, true, true, true, true, true, true, true);
        HookRecorder hooks;
        hooks.Observe(*device, {TableRecovery});
        DeviceInfo::ResetDevice(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page9:0"}));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(Requests(kResetPath).size(), c.resetSent ? 1u : 0u);
    }
}

TEST_F(RebootReset, WrongLoginPasswordIsRefusedByTheDevice)
{
    for (int edition : {43, 40}) {
        SCOPED_TRACE(edition);
        ResetSimulator();
        ASSERT_TRUE(UseEdition(edition, 0));
        auto device = MakeLoggedInDevice();
        // Replaces the login password and leaves the other parameters empty or zero, so only the
        // password differs from a working login.
        device->SetOperationParams(QString::fromLatin1(kUser), QStringLiteral("wrongS3cr3t"),
                                   QString(), QString(), QString(), QString(), QString(), 0, 0, 0,
                                   0);
        device->SetHttpResetItems(true, true, true, true, true, true, true, true, true);
        DeviceInfo::ResetDevice(device.get());
        // Both credential forms, block for 43 and password for 40, must be refused by the
        // simulated device and end as failed.
        EXPECT_EQ(device->Status(), StatusFailed);
    }
}

}  // namespace
