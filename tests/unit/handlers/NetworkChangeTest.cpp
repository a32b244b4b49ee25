// The network change on both roads: the HTTP road against the simulated device (documents by
// edition and mode, the record afterwards, failures), the network SDK road against the SDK
// stand-in (the record sent, the device's record afterwards, refusals).

#include "HandlerTestSupport.h"
#include "access/HttpClient.h"
#include "access/RecordText.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace handler_test;

namespace {

// The HTTP client's default timeouts are reset in both setup and teardown, so the short timeouts
// one test sets do not reach the next.
class NetworkChange : public HandlerTest
{
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        HttpClient::ResetDefaultTimeouts();
    }
    void TearDown() override { HttpClient::ResetDefaultTimeouts(); }
};

void EnterChange(DeviceInfo& device, int mode)
{
    device.SetNetworkParams(QStringLiteral("127.0.0.9"), 9100, 8080, QStringLiteral("127.0.0.254"),
                            QStringLiteral("255.255.0.0"), mode, QStringLiteral("1.1.1.1"),
                            QStringLiteral("9.9.9.9"));
}

// Each case gives an edition and mode with the document expected from them. Only edition 0 sends a
// second "Client" port entry, dhcp is true only for mode 0, and storedMode is what the record
// keeps, so edition 0 with mode 1 sends no dhcp and stores 2.
TEST_F(NetworkChange, HttpDocumentsByEditionAndMode)
{
    const struct
    {
        int edition;
        int mode;
        bool clientEntry;
        bool dhcp;
        int storedMode;
    } cases[] = {
        {0, 2, true, false, 2},   {0, 0, true, true, 0},   {0, 1, true, false, 2},
        {43, 2, false, false, 2}, {44, 0, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("edition " + std::to_string(c.edition) + " mode " + std::to_string(c.mode));
        // The simulator is reset for each case, so Requests sees only this case's single request.
        ResetSimulator();
        ASSERT_TRUE(UseEdition(c.edition, 0));
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableDeviceInfo, TableUpgrade});
        EnterChange(*device, c.mode);
        device->ModifyNetwork();

        EXPECT_EQ(device->Status(), StatusDone);
        EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"search:1,1", "page2:1"}));
        const auto sent = Requests("/API/NetworkConfig/NetBase/Set");
        ASSERT_EQ(sent.size(), 1u);
        const Json::Value doc = RequestDocument(sent[0]);
        EXPECT_EQ(doc["version"].asString(), "1.0");
        const Json::Value& wan = doc["data"]["wan"];
        EXPECT_EQ(wan["ip_address"].asString(), "127.0.0.9");
        EXPECT_EQ(wan["dhcp"], Json::Value(c.dhcp));
        EXPECT_EQ(wan["subnet_mask"].asString(), "255.255.0.0");
        EXPECT_EQ(wan["gateway"].asString(), "127.0.0.254");
        EXPECT_EQ(wan["dns1"].asString(), "1.1.1.1");
        EXPECT_EQ(wan["dns2"].asString(), "9.9.9.9");
        const Json::Value& ports = doc["data"]["port"];
        ASSERT_EQ(ports.size(), c.clientEntry ? 2u : 1u);
        EXPECT_EQ(ports[0]["service"].asString(), "Web");
        EXPECT_EQ(ports[0]["internal_port"], Json::Value(8080));
        if (c.clientEntry) {
            EXPECT_EQ(ports[1]["service"].asString(), "Client");
            EXPECT_EQ(ports[1]["internal_port"], Json::Value(9100));
        }
        // Login data travel with the request.
        bool cookie = false;
        for (const Json::Value& header : sent[0]["headers"]) {
            // Each header is a [name, value] pair. The request must carry the session cookie under
            // "Cookie".
            cookie |= header[0].asString() == "Cookie" && header[1].asString() == kCookie;
        }
        EXPECT_TRUE(cookie);

        // The table shows the new web port, gateway, netmask and DNS; the address and the
        // media port stay until the next search.
        const SearchDevRsp& record = device->SearchInfo();
        EXPECT_EQ(device->GetIP(), kDeviceIp);
        EXPECT_EQ(record.nMediaPort, 9000);
        EXPECT_EQ(record.nWebPort, 8080);
        EXPECT_EQ(device->GetGateway(), "127.0.0.254");
        EXPECT_EQ(device->GetNetmask(), "255.255.0.0");
        EXPECT_EQ(RecordText(record.szDns1), "1.1.1.1");
        EXPECT_EQ(RecordText(record.szDns2), "9.9.9.9");
        // Shows that the stored mode can differ from the entered one, as in the mode 1 case.
        EXPECT_EQ(record.nNetworkMode, c.storedMode);
        // The device applied it to its model.
        EXPECT_EQ(DeviceModel("dev")["gateway"].asString(), "127.0.0.254");
    }
}

TEST_F(NetworkChange, HttpsDeviceIsReachedOverTls)
{
    ASSERT_TRUE(UseEdition(0, 0));
    // Made with port 443 and the flag set, so the request goes out over https while the web port
    // still changes to 8080.
    auto device = MakeLoggedInDevice(kDeviceIp, 443, true);
    EnterChange(*device, 2);
    device->ModifyNetwork();
    EXPECT_EQ(device->Status(), StatusDone);
    const auto sent = Requests("/API/NetworkConfig/NetBase/Set");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["scheme"].asString(), "https");
    EXPECT_EQ(device->SearchInfo().nWebPort, 8080);
}

TEST_F(NetworkChange, HttpFailuresLeaveTheRecordUnchanged)
{
    ASSERT_TRUE(UseEdition(0, 0));
    Json::Value status500;
    status500["status"] = 500;
    status500["document"]["result"] = "success";
    Json::Value notJson;
    notJson["status"] = 200;
    notJson["text"] = "<html>saved</html>";
    Json::Value delay;
    delay["http_delay"] = 3;
    Json::Value refused;
    refused["status"] = 200;
    refused["document"]["result"] = "failed";
    Json::Value emptyObject;
    emptyObject["status"] = 200;
    emptyObject["document"] = Json::Value(Json::objectValue);
    const struct
    {
        const char* name;
        Json::Value reply;
        Json::Value faults;
        // Defaults to false, so only the case that sets it is expected to succeed.
        bool ok = false;
    } cases[] = {
        {"refused by its result", refused, Json::Value()},
        {"empty object: no result member, taken as done", emptyObject, Json::Value(), true},
        {"500", status500, Json::Value()},
        {"not json", notJson, Json::Value()},
        {"time-out", Json::Value(), delay},
    };
    // The total timeout of 500 ms is shorter than the 3-second http_delay, so the time-out case
    // fails on the total and not on connecting.
    HttpTimeouts shortTimeouts;
    shortTimeouts.connect = std::chrono::milliseconds(2000);
    shortTimeouts.total = std::chrono::milliseconds(500);
    HttpClient::SetDefaultTimeouts(shortTimeouts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        // A null reply keeps the simulator's normal answer, and null faults add none.
        if (!c.reply.isNull()) {
            SetReply("dev", "/API/NetworkConfig/NetBase/Set", c.reply);
        }
        if (!c.faults.isNull()) {
            Simulator().SetFaults("dev", c.faults);
        }
        auto device = MakeLoggedInDevice();
        HookRecorder hooks;
        hooks.Observe(*device, {TableDeviceInfo});
        SearchDevRsp before;
        // The record is copied byte by byte, so any change to any field shows up in the memcmp at
        // 672.
        std::memcpy(&before, &device->SearchInfo(), sizeof before);
        EnterChange(*device, 0);
        device->ModifyNetwork();
        EXPECT_EQ(device->Status(), c.ok ? StatusDone : StatusFailed);
        EXPECT_EQ(std::memcmp(&before, &device->SearchInfo(), sizeof before) == 0, !c.ok);
        // On failure, the search hook reports 0 and the page is told "not finished" instead of
        // "finished".
        EXPECT_EQ(hooks.Calls(), c.ok ? (std::vector<std::string>{"search:1,1", "page2:1"})
                                      : (std::vector<std::string>{"search:0,1", "page2:0"}));
    }
}

// ---- Network SDK road ----

kqnet_testing::SimDevice SdkDevice()
{
    // The MAC and device type here match the ones FoundSdkDevice puts in the found record.
    kqnet_testing::SimDevice device = kqnet_testing::MakeDevice("10.1.1.20", "S3cr3t");
    SetRecordText(device.search.szMacAddr, "00:11:22:33:44:55");
    device.search.ullDeviceType = 0x0000012345678ABCull;
    return device;
}

std::unique_ptr<DeviceInfo> FoundSdkDevice(const QString& user, const QString& password)
{
    // The device starts logged in and is then marked disconnected, so the SDK road runs without a
    // live connection.
    auto device = MakeLoggedInDevice("10.1.1.20");
    device->SetConnected(false);
    SearchDevRsp record = device->SearchInfo();
    record.ullDeviceType = 0x0000012345678ABCull;
    SetRecordText(record.szMacAddr, "00:11:22:33:44:55");  // the stand-in's device
    device->SetSearchInfo(&record, false);
    device->SetOperationParams(user, password, QString(), QString(), QString(), QString(),
                               QString(), 0, 0, 0, 0);
    return device;
}

TEST_F(NetworkChange, SdkRoadSendsOneRecordAndTakesTheNewValues)
{
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::AddDevice(SdkDevice());
    auto device = FoundSdkDevice(QStringLiteral("admin"), QStringLiteral("S3cr3t"));
    HookRecorder hooks;
    hooks.Observe(*device, {TableDeviceInfo});
    device->SetNetworkParams(QStringLiteral("10.1.1.77"), 9100, 8080, QStringLiteral("10.1.1.254"),
                             QStringLiteral("255.255.0.0"), 0, QStringLiteral("1.1.1.1"),
                             QStringLiteral("9.9.9.9"));
    device->ModifyNetwork();

    EXPECT_EQ(device->Status(), StatusDone);
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"search:1,1", "page2:1"}));
    // The change goes out in a single KQNetSetNewDevInfoEx call. As() copies the raw bytes of that
    // call into a KQNetNetworkRecord.
    const auto calls = kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
    ASSERT_EQ(calls.size(), 1u);
    KQNetNetworkRecord sent;
    ASSERT_TRUE(calls[0].As(sent));
    // Some fields are checked by raw offset: the current address at 144, then the new address,
    // mask, gateway and two DNS entries every 4 bytes up to 164, and the MAC text at 168.
    const uint8_t* bytes = calls[0].record.data();
    EXPECT_STREQ(sent.szVersion, "12");
    EXPECT_STREQ(sent.szUser, "admin");
    EXPECT_STREQ(sent.szPassword, "S3cr3t");
    const uint8_t current[] = {10, 1, 1, 20}, newIp[] = {10, 1, 1, 77}, mask[] = {255, 255, 0, 0},
                  gateway[] = {10, 1, 1, 254}, dns1[] = {1, 1, 1, 1}, dns2[] = {9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(bytes + 144, current, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 148, newIp, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 152, mask, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 156, gateway, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 160, dns1, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 164, dns2, 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 168), "00:11:22:33:44:55");
    EXPECT_EQ(sent.ullDeviceType, 0x0000012345678ABCull);
    EXPECT_EQ(sent.dwMediaPort, 9100u);
    EXPECT_EQ(sent.dwWebPort, 8080u);
    EXPECT_EQ(sent.byNetworkMode, 0);
    EXPECT_EQ(sent.byApply, 1);
    // Every byte not listed is zero.
    for (std::size_t i : {std::size_t(3), std::size_t(204), std::size_t(226), std::size_t(743)}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    // ASSERT stops at the first byte that is not zero, so one stray byte reports once, not for
    // every byte after it.
    for (std::size_t i = 226; i < sizeof sent; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }

    // The record takes every new value, the address included, and the mode as it was given.
    const SearchDevRsp& record = device->SearchInfo();
    // Unlike the HTTP road, the SDK road also takes the new address into the record.
    EXPECT_EQ(device->GetIP(), "10.1.1.77");
    EXPECT_EQ(device->GetGateway(), "10.1.1.254");
    EXPECT_EQ(device->GetNetmask(), "255.255.0.0");
    EXPECT_EQ(RecordText(record.szDns1), "1.1.1.1");
    EXPECT_EQ(RecordText(record.szDns2), "9.9.9.9");
    EXPECT_EQ(record.nMediaPort, 9100);
    EXPECT_EQ(record.nWebPort, 8080);
    EXPECT_EQ(record.nNetworkMode, 0);
    // The SDK moved the device; no login was made.
    EXPECT_TRUE(kqnet_testing::FindDevice("10.1.1.77").has_value());
    EXPECT_TRUE(kqnet_testing::CallsTo("KQNetConnectionStartEx").empty());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NetworkChange, SdkRoadKeepsTheModeValueAndCutsLongTexts)
{
    ASSERT_TRUE(UseEdition(20, 1));
    kqnet_testing::SimDevice simulated = SdkDevice();
    // The simulated device's user is 63 characters long. It accepts the 70-character user only if
    // the record cuts that user to 63.
    simulated.user = std::string(63, 'u');
    kqnet_testing::AddDevice(simulated);
    auto device = FoundSdkDevice(QString(70, QChar('u')), QStringLiteral("S3cr3t"));
    // Empty texts and zero ports, with only the mode set to 2.
    device->SetNetworkParams(QString(), 0, 0, QString(), QString(), 2, QString(), QString());
    device->ModifyNetwork();
    ASSERT_EQ(device->Status(), StatusDone);
    KQNetNetworkRecord sent;
    ASSERT_TRUE(kqnet_testing::CallsTo("KQNetSetNewDevInfoEx")[0].As(sent));
    EXPECT_EQ(std::string(sent.szUser), std::string(63, 'u'));
    EXPECT_EQ(sent.byNetworkMode, 2);
    EXPECT_EQ(device->SearchInfo().nNetworkMode, 2);
    // Empty inputs kept the current values.
    EXPECT_EQ(device->GetIP(), "10.1.1.20");
    // The web port stays at 80, the value the record already had.
    EXPECT_EQ(device->SearchInfo().nWebPort, 80);
}

TEST_F(NetworkChange, SdkRefusalLeavesTheRecordUnchanged)
{
    ASSERT_TRUE(UseEdition(0, 1));
    kqnet_testing::AddDevice(SdkDevice());
    // The password is wrong, so the SDK refuses the change.
    auto device = FoundSdkDevice(QStringLiteral("admin"), QStringLiteral("wrong-S3cr3t"));
    HookRecorder hooks;
    hooks.Observe(*device, {TableDeviceInfo});
    SearchDevRsp before;
    std::memcpy(&before, &device->SearchInfo(), sizeof before);
    EnterChange(*device, 2);
    device->ModifyNetwork();
    EXPECT_EQ(device->Status(), StatusFailed);
    EXPECT_EQ(std::memcmp(&before, &device->SearchInfo(), sizeof before), 0);
    // Nothing reports after a change without a login: the refusal ends the device's part of the
    // device information page's batch too.
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"search:0,1", "page2:1"}));
    // The simulated device still sits at its old address.
    EXPECT_TRUE(kqnet_testing::FindDevice("10.1.1.20").has_value());
}

}  // namespace
