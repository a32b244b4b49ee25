// Device initialisation on both roads and the default restore: the first password as the
// simulated device opens it and the stand-in receives it, the statuses of every failure, the
// save-password operation's handle, page hooks and logout.

#include "MaintenanceTestSupport.h"
#include "access/MaintenanceApi.h"
#include "access/SavePasswordRecord.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>

using namespace handler_test;
using namespace maintenance_test;

namespace {

// The key exchange is the first of the three requests the HTTP road sends to a new device; its
// failures end the road after one request.
constexpr const char* kLoginKeyPath = "/API/Login/TransKey/Get";
// Passes the account rules of edition 43 (PasswordRefusedByTheRulesNeverReachesTheKeyExchange
// initialises with it) and carries the "S3cr3t" marker.
constexpr const char* kNewPassword = "N3w-S3cr3t-pass";

class Initialize : public HandlerTest
{
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        // Every test starts with "fresh" made new with a password that is never used to log in, so
        // a successful initialisation has to replace it.
        MakeNew("fresh", "unusedS3cr3t");
    }
};

// A device found with its first-login flag, not logged in (no session).
std::unique_ptr<DeviceInfo> FreshDevice(const QString& newPassword)
{
    // Starts from a logged-in device to keep its search record (MAC, ports), then clears cookie,
    // token and HTTPS, so every request of the road goes out without a session.
    auto device = MakeLoggedInDevice(kFreshIp);
    DeviceHandlerTestAccess::SetLoginData(*device, std::string(), std::string(), false);
    // The new password fills both the third and fourth text parameters, and the login password
    // stays empty; the network SDK tests vary these slots one by one.
    device->SetOperationParams(QString::fromLatin1(kUser), QString(), newPassword, newPassword,
                               QString(), QString(), QString(), 0, 0, 0, 0);
    return device;
}

std::string Header(const Json::Value& entry, const char* name)
{
    // Headers are logged as [name, value] pairs, and the first exact, case-sensitive name match
    // wins.
    for (const Json::Value& header : entry["headers"]) {
        if (header[0].asString() == name) {
            return header[1].asString();
        }
    }
    // "<absent>" keeps a missing header apart from one sent empty, which the cookie check below
    // relies on.
    return "<absent>";
}

// ---- HTTP road ----

TEST_F(Initialize, HttpRoadSetsTheFirstPasswordThatLaterBlocksProve)
{
    ASSERT_TRUE(UseEdition(0, 0));
    auto device = FreshDevice(QString::fromLatin1(kNewPassword));
    HookRecorder hooks;
    hooks.Observe(*device, {TableInitial});
    DeviceInfo::InitializeDevice(device.get());

    EXPECT_EQ(device->Status(), StatusInitialized);
    // Exactly one notice for the initial page (TableInitial prints as 10), given when the
    // operation ends.
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page10:0"}));
    EXPECT_FALSE(device->IsConnected());
    const Json::Value state = DeviceState("fresh");
    EXPECT_FALSE(state["first_login"].asBool());
    const Json::Value& entries = state["first_passwords"];
    ASSERT_FALSE(entries.empty());
    // Looks at the most recent first-password attempt the device recorded, which must have been
    // accepted.
    EXPECT_TRUE(entries[entries.size() - 1]["ok"].asBool());
    EXPECT_EQ(state["recover_flags"], Document("{\"answer_flag\":false,\"email_flag\":false,"
                                               "\"certificate_flag\":false,"
                                               "\"super_pwd_flag\":false}"));
    // Key exchange, password, recovery switches: each without a session.
    const auto all = Requests();
    // Exactly three requests: no login and no other call goes out around the first password.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["target"].asString(), kLoginKeyPath);
    EXPECT_EQ(all[1]["target"].asString(), kFirstPasswordPath);
    EXPECT_EQ(all[2]["target"].asString(), kRecoverFlagsPath);
    for (const Json::Value& entry : all) {
        // An empty cookie and the token "Undefined" show that these requests carried no session.
        EXPECT_EQ(Header(entry, "Cookie"), "");
        EXPECT_EQ(Header(entry, "X-csrftoken"), "Undefined");
    }
    EXPECT_EQ(RequestDocument(all[1])["version"].asString(), "1.0");

    // The new password is the device's now: an authentication block made with it verifies.
    DeviceHandlerTestAccess::SetLoginData(*device, kCookie, kToken, false);
    device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kNewPassword),
                               QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
    const int reboots = DeviceState("fresh")["reboots"].asInt();
    DeviceInfo::Reboot(device.get());
    EXPECT_EQ(device->Status(), StatusRebooting);
    EXPECT_EQ(DeviceState("fresh")["reboots"].asInt(), reboots + 1);
}

TEST_F(Initialize, HttpRoadFailures)
{
    const struct
    {
        const char* name;
        const char* path;
        Json::Value reply;
        int status;
        std::size_t requests;  // how many reached the device
    } cases[] = {
        {"key exchange not json", kLoginKeyPath, Text("busy"), StatusInitKeyExchangeFailed, 1},
        {"key exchange 500", kLoginKeyPath, Text("{}", 500), StatusInitKeyExchangeFailed, 1},
        {"bad key", kLoginKeyPath,
         Document("{\"result\":\"success\",\"data\":{\"Key_lists\":[{\"key\":\"0AAAA\","
                  "\"seq\":1}]}}"),
         StatusInitKeyExchangeFailed, 1},
        {"password set 500", kFirstPasswordPath, Text("{\"result\":\"success\"}", 500),
         StatusInitFailed, 2},
        {"password set refused", kFirstPasswordPath, Document("{\"result\":\"fail\"}"),
         StatusInitFailed, 2},
        {"recovery switches 500", kRecoverFlagsPath, Text("{}", 500), StatusInitFailed, 3},
        {"recovery switches refused", kRecoverFlagsPath, Document("{\"result\":\"fail\"}"),
         StatusInitFailed, 3},
        {"recovery switches 200 without result", kRecoverFlagsPath, Text("ok"), StatusInitialized,
         3},
    };
    ASSERT_TRUE(UseEdition(0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the simulator, makes "fresh" new again and then installs its faulty
        // reply, so no case sees the state of the one before.
        ResetSimulator();
        MakeNew("fresh", "unusedS3cr3t");
        SetReply("fresh", c.path, c.reply);
        auto device = FreshDevice(QString::fromLatin1(kNewPassword));
        HookRecorder hooks;
        hooks.Observe(*device, {TableInitial});
        DeviceInfo::InitializeDevice(device.get());
        // Failures never leave the device connected, and each case still gives exactly one page
        // notice.
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page10:0"}));
        EXPECT_FALSE(device->IsConnected());
        // The request count shows where the road stopped: 1 after a key failure, 2 after a failed
        // password set, and 3 when the recovery switches fail. A 200 reply to the switches without
        // a result still counts as initialised.
        EXPECT_EQ(Requests().size(), c.requests);
    }
}

TEST_F(Initialize, PasswordsThatCannotGoOutAsTypedSendNothing)
{
    QString outsideLatin1 = QStringLiteral("S3cr3t-");
    // U+20AC has no Latin-1 byte, so this password cannot go out as typed.
    outsideLatin1 += QChar(0x20AC);
    const struct
    {
        const char* name;
        QString password;
        int status;
    } cases[] = {
        {"outside Latin-1", outsideLatin1, StatusInitFailed},
        {"128 bytes", QStringLiteral("S3cr3t") + QString(122, QChar('p')), StatusInitFailed},
        {"128 Latin-1 bytes", QStringLiteral("S3cr3t") + QString(122, QChar(0xE9)),
         StatusInitFailed},
        {"127 bytes", QStringLiteral("S3cr3t") + QString(121, QChar(0xE9)), StatusInitialized},
    };
    // The byte limit is counted in Latin-1: 6 + 122 = 128 bytes fail whether the characters are
    // 'p' or é, and 6 + 121 = 127 bytes succeed.
    ASSERT_TRUE(UseEdition(0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        MakeNew("fresh", "unusedS3cr3t");
        auto device = FreshDevice(c.password);
        HookRecorder hooks;
        hooks.Observe(*device, {TableInitial});
        DeviceInfo::InitializeDevice(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page10:0"}));
        EXPECT_FALSE(device->IsConnected());
        if (c.status == StatusInitFailed) {
            // A refused password stops the road before the key exchange: the device sees no
            // request at all.
            EXPECT_TRUE(Requests().empty());
        } else {
            // Received whole: the device opened exactly the typed Latin-1 bytes.
            ASSERT_EQ(Requests(kFirstPasswordPath).size(), 1u);
            const Json::Value blocks = DeviceState("fresh")["password_blocks"];
            ASSERT_FALSE(blocks.empty());
            const Json::Value& last = blocks[blocks.size() - 1];
            EXPECT_TRUE(last["ok"].asBool());
            // The device logs the password it opened as hex. Decoding it must give the Latin-1
            // bytes, so é arrives as the single byte E9.
            EXPECT_EQ(
                QByteArray::fromHex(QByteArray::fromStdString(last["password_hex"].asString())),
                c.password.toLatin1());
        }
    }
}

TEST_F(Initialize, PasswordRefusedByTheRulesNeverReachesTheKeyExchange)
{
    const struct
    {
        const char* name;
        const char* password;
        int status;
    } cases[] = {
        {"too short", "S3cr3t", StatusPasswordRule250 + 1},
        {"the user name", "admin", StatusPasswordRule250},
        {"too long", "S3cr3t-0123456789", StatusPasswordRule250 + 2},
    };
    // Edition 43 checks the device's account rules first; each refusal maps to its own status
    // above StatusPasswordRule250 (the user name +0, too short +1, too long +2).
    ASSERT_TRUE(UseEdition(43, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        MakeNew("fresh", "unusedS3cr3t");
        auto device = FreshDevice(QString::fromLatin1(c.password));
        HookRecorder hooks;
        hooks.Observe(*device, {TableInitial});
        DeviceInfo::InitializeDevice(device.get());
        EXPECT_EQ(device->Status(), c.status);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page10:0"}));
        EXPECT_FALSE(device->IsConnected());
        const auto all = Requests();
        // Only the account rules request was sent, so a refused password never reaches the key
        // exchange.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]["target"].asString(), "/API/AccountRules/Get");
    }
    // A password the rules take goes on.
    ResetSimulator();
    // ResetSimulator leaves "fresh" with its first-login flag from the configuration, so the
    // rules-compliant password initialises it.
    auto device = FreshDevice(QString::fromLatin1(kNewPassword));
    DeviceInfo::InitializeDevice(device.get());
    EXPECT_EQ(device->Status(), StatusInitialized);
}

TEST_F(Initialize, TakesTheRoadOfEditionAndProtocol)
{
    const struct
    {
        int edition;
        int protocol;
        bool kqnet;
    } cases[] = {{43, 0, false}, {44, 0, false}, {0, 0, false}, {0, 1, true}, {20, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.edition) + "/" + std::to_string(c.protocol));
        ResetSimulator();
        // Both simulated layers are reset for each case, since the edition and protocol, and with
        // them the road, change from case to case.
        kqnet_testing::Reset();
        MakeNew("fresh", "unusedS3cr3t");
        // The same address is registered on the kqnet_testing side with its first-login flag, so
        // whichever road the settings pick finds a new device there.
        kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice(kFreshIp, "");
        simulated.search.byIsFirstLogin = 1;
        kqnet_testing::AddDevice(simulated);
        ASSERT_TRUE(UseEdition(c.edition, c.protocol));
        auto device = FreshDevice(QString::fromLatin1(kNewPassword));
        DeviceInfo::InitializeDevice(device.get());
        // The network SDK road only starts an operation whose result comes later, so it ends in
        // StatusAwaitingFirstPassword; the HTTP road finishes inline.
        EXPECT_EQ(device->Status(), c.kqnet ? StatusAwaitingFirstPassword : StatusInitialized);
        EXPECT_EQ(kqnet_testing::CallsTo("KQNetStartSavePasword").size(), c.kqnet ? 1u : 0u);
        EXPECT_EQ(Requests(kFirstPasswordPath).size(), c.kqnet ? 0u : 1u);
    }
}

// ---- Network SDK road ----

std::unique_ptr<DeviceInfo> FirstLoginSdkDevice(const char* ip, int mediaPort,
                                                const QString& newPassword)
{
    // Registers a first-login device with an empty password on the kqnet_testing side, and builds
    // the matching search record with the given media port.
    kqnet_testing::SimDevice simulated = kqnet_testing::MakeDevice(ip, "");
    simulated.search.byIsFirstLogin = 1;
    kqnet_testing::AddDevice(simulated);
    const SearchDevRsp record = kq_test::RecordBuilder(ip).MediaPort(mediaPort).FirstLogin(true);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    device->SetOperationParams(QString::fromLatin1(kUser), QString(), newPassword, newPassword,
                               QString(), QString(), QString(), 0, 0, 0, 0);
    return device;
}

std::string BlockPassword(const kqnet_testing::CallRecord& call)
{
    // The password begins at byte 4 of the recorded block and is read up to its first zero byte,
    // 256 bytes at most.
    const auto& block = call.data.at("passwordBlock");
    return std::string(reinterpret_cast<const char*>(block.data()) + 4,
                       strnlen(reinterpret_cast<const char*>(block.data()) + 4, 256));
}

TEST_F(Initialize, NetworkSdkRoadStartsTheSavePasswordOperation)
{
    ASSERT_TRUE(UseEdition(20, 1));
    // 253 ASCII bytes and a two-byte character: 255 bytes of UTF-8, the most the block holds.
    const QString longest = QStringLiteral("S3cr3t") + QString(247, QChar('p')) + QChar(0xE9);
    // 6 + 247 ASCII bytes plus é (two UTF-8 bytes) make 255, one below the 256-byte field, so a
    // terminating zero still fits.
    ASSERT_EQ(longest.toUtf8().size(), 255);
    auto device = FirstLoginSdkDevice("10.1.3.1", 0, longest);
    HookRecorder hooks;
    hooks.Observe(*device, {TableInitial});
    DeviceInfo::InitializeDevice(device.get());

    EXPECT_EQ(device->Status(), StatusAwaitingFirstPassword);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page10:0"}));
    EXPECT_NE(device->SavePasswordHandle(), nullptr);
    // The save-password handle is kept apart from the connection handle, so the connection is
    // never opened for this operation.
    EXPECT_EQ(device->ConnectionHandle(), nullptr) << "kept apart from the connection";
    const auto calls = kqnet_testing::CallsTo("KQNetStartSavePasword");
    ASSERT_EQ(calls.size(), 1u);
    KQNetSavePasswordRecord record;
    ASSERT_TRUE(calls[0].As(record));
    EXPECT_EQ(record.nPort, 9000) << "media port 0 starts on 9000";
    EXPECT_EQ(record.pUser, device.get());
    EXPECT_EQ(record.pfnStatus, &DeviceInfo::OnConnectStatus);
    EXPECT_EQ(record.nBlockLength, 516);
    EXPECT_EQ(record.nReserved1, 0);
    EXPECT_EQ(record.nReserved2, 0);
    EXPECT_EQ(record.nReserved3, 0);
    EXPECT_EQ(calls[0].Text("address"), "10.1.3.1");
    EXPECT_EQ(BlockPassword(calls[0]), longest.toUtf8().toStdString());
    const auto& block = calls[0].data.at("passwordBlock");
    // The block's length field sits little-endian in its first two bytes and matches nBlockLength.
    EXPECT_EQ(block[0] | block[1] << 8, 516);
    // Everything after the password field (4 header bytes plus 256 password bytes, so from byte
    // 260 on) must be zero.
    for (std::size_t i = 260; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    // The stand-in completes the operation: the device took the password whole.
    ASSERT_TRUE(kqnet_testing::WaitForCalls("KQNetStartSavePasword", 1, std::chrono::seconds(5)));
    ASSERT_TRUE(PumpUntil([] {
        const auto changed = kqnet_testing::FindDevice("10.1.3.1");
        return changed && changed->search.byIsFirstLogin == 0;
    }));
    EXPECT_EQ(kqnet_testing::FindDevice("10.1.3.1")->password, longest.toUtf8().toStdString());

    // A logout is for connections: the operation's handle stays; the device's end stops it.
    device->Logout(0);
    EXPECT_NE(device->SavePasswordHandle(), nullptr);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 1);
    device.reset();
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetStopSavePasword").size(), 1u);
}

TEST_F(Initialize, NetworkSdkRoadStatusesAndRefusals)
{
    ASSERT_TRUE(UseEdition(0, 1));
    // One byte more than the block holds: refused whole, nothing started.
    const QString tooLong = QStringLiteral("S3cr3t") + QString(248, QChar('p')) + QChar(0xE9);
    // 6 + 248 + 2 = 256 UTF-8 bytes, one more than the field holds; refused before any SDK call
    // and with no handle kept.
    ASSERT_EQ(tooLong.toUtf8().size(), 256);
    auto device = FirstLoginSdkDevice("10.1.3.2", 9000, tooLong);
    HookRecorder hooks;
    hooks.Observe(*device, {TableInitial});
    DeviceInfo::InitializeDevice(device.get());
    EXPECT_EQ(device->Status(), StatusInitFailed);
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetStartSavePasword").empty());
    EXPECT_EQ(device->SavePasswordHandle(), nullptr);

    // An empty password sends nothing and keeps the status.
    device->SetOperationParams(QString::fromLatin1(kUser), QString(), QString(), QString(),
                               QString(), QString(), QString(), 0, 0, 0, 0);
    // With an empty new password InitializeDevice sends nothing and leaves the status it finds,
    // here StatusAwaitingFirstPassword.
    device->SetStatus(StatusAwaitingFirstPassword);
    DeviceInfo::InitializeDevice(device.get());
    EXPECT_EQ(device->Status(), StatusAwaitingFirstPassword);
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetStartSavePasword").empty());

    // The SDK refuses to start.
    kqnet_testing::SetResult("KQNetStartSavePasword", 0);
    // Only the third text parameter carries the password this time; the fourth stays empty, and
    // the road still reaches the start call.
    device->SetOperationParams(QString::fromLatin1(kUser), QString(),
                               QString::fromLatin1(kNewPassword), QString(), QString(), QString(),
                               QString(), 0, 0, 0, 0);
    DeviceInfo::InitializeDevice(device.get());
    EXPECT_EQ(device->Status(), StatusInitFailed);
    EXPECT_EQ(device->SavePasswordHandle(), nullptr);
    // Three notices, one per InitializeDevice call, including the empty-password call that sent
    // nothing.
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>(3, "page10:0")));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Initialize, SecondInitialisationFirstEndsTheEarlierOperation)
{
    ASSERT_TRUE(UseEdition(0, 1));
    // The stand-in holds the operation's report, so the first operation is still running.
    kqnet_testing::HoldConnectCallbacks();
    auto device = FirstLoginSdkDevice("10.1.3.3", 9000, QString::fromLatin1(kNewPassword));
    DeviceInfo::InitializeDevice(device.get());
    const KQNetHandle first = device->SavePasswordHandle();
    ASSERT_NE(first, nullptr);
    DeviceInfo::InitializeDevice(device.get());
    EXPECT_EQ(device->Status(), StatusAwaitingFirstPassword);
    EXPECT_NE(device->SavePasswordHandle(), nullptr);

    const auto calls = kqnet_testing::Calls();
    std::vector<std::string> order;
    for (const auto& call : calls) {
        if (call.function == "KQNetStartSavePasword" || call.function == "KQNetStopSavePasword") {
            order.push_back(call.function);
        }
    }
    // The earlier operation is stopped before the new one starts, never after.
    EXPECT_EQ(order, (std::vector<std::string>{"KQNetStartSavePasword", "KQNetStopSavePasword",
                                               "KQNetStartSavePasword"}));
    EXPECT_EQ(kqnet_testing::CallsTo("KQNetStopSavePasword")[0].result, 1);
    // After the restart only the second operation's handle is open, and destroying the device
    // closes it.
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 1);
    device.reset();
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

TEST(SavePasswordRequest, BuildsTheRecordWithoutADefaultPort)
{
    SavePasswordRequest request;
    int user = 0;
    ASSERT_TRUE(BuildSavePasswordRequest("10.0.0.9", 0, &user, &DeviceInfo::OnConnectStatus,
                                         QStringLiteral("S3cr3t"), request));
    // The builder keeps port 0 as given; the change to 9000 seen in
    // NetworkSdkRoadStartsTheSavePasswordOperation happens outside it.
    EXPECT_EQ(request.Record()->nPort, 0);
    EXPECT_STREQ(request.Record()->pszAddress, "10.0.0.9");
    EXPECT_EQ(request.Record()->pUser, &user);
    // The record points into the request's own password block, so the request must outlive any use
    // of its record.
    EXPECT_EQ(request.Record()->pPasswordBlock, &request.PasswordBlock());
    EXPECT_EQ(request.PasswordBlock().nLength, 516);
    EXPECT_STREQ(request.PasswordBlock().szPassword, "S3cr3t");
    SavePasswordRequest refused;
    EXPECT_FALSE(BuildSavePasswordRequest("10.0.0.9", 9000, &user, &DeviceInfo::OnConnectStatus,
                                          QString(256, QChar('p')), refused));
    // A refused build leaves the record without a block pointer.
    EXPECT_EQ(refused.Record()->pPasswordBlock, nullptr);
}

// ---- Default restore ----

TEST_F(Initialize, DefaultRestoreSetsEveryGroup)
{
    ASSERT_TRUE(UseEdition(0, 1));
    // ASSERT_NE because ConnectedDevice can return null, and the rest of the test would
    // dereference it.
    auto device = ConnectedDevice("10.1.1.20");
    ASSERT_NE(device, nullptr);
    HookRecorder hooks;
    hooks.Observe(*device, {TableUpgrade, TableDeviceInfo});
    DeviceInfo::RestoreDefaultParams(device.get());
    EXPECT_EQ(device->Status(), StatusDone);
    // Only the upgrade page hears the end (TableUpgrade prints as 1); the device info page that
    // was also observed hears nothing.
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"page1:0"}));
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    const auto calls = kqnet_testing::CallsTo("KQNetSetParam");
    ASSERT_EQ(calls.size(), 1u);
    KQNetSetRecord request;
    ASSERT_TRUE(calls[0].As(request));
    EXPECT_EQ(request.nType, 521);
    // The block starts with 24, its own size in bytes, followed by eight bytes set to 1 and twelve
    // zero bytes.
    const std::vector<uint8_t> expected = {24, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(calls[0].data.at("block"), expected);

    // Refused by the SDK.
    auto refused = ConnectedDevice("10.1.1.20");
    ASSERT_NE(refused, nullptr);
    kqnet_testing::SetResult("KQNetSetParam", 0);
    DeviceInfo::RestoreDefaultParams(refused.get());
    // A refused set-parameter call gives StatusFailed.
    EXPECT_EQ(refused->Status(), StatusFailed);
}

TEST_F(Initialize, DefaultRestoreWithoutSdkConnectionCallsNothing)
{
    // Edition 43 on protocol 0 opens no SDK connection, so the restore has nothing to send on and
    // fails without any SDK call or HTTP request.
    ASSERT_TRUE(UseEdition(43, 0));
    auto device = MakeLoggedInDevice();
    HookRecorder hooks;
    DeviceInfo::RestoreDefaultParams(device.get());  // no page slot set: no hook
    EXPECT_EQ(device->Status(), StatusFailed);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetSetParam").empty());
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(hooks.Calls().empty());
    // A null device is passed as well; the test only needs the call to return.
    DeviceInfo::RestoreDefaultParams(nullptr);
}

}  // namespace
