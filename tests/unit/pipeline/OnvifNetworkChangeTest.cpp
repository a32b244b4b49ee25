// Operation 8, the network change of a device found by the ONVIF search, through the program's
// own steps and worker pool, with the library's connection, query and set exports replaced by
// their doubles (tests/support/KQOnvifsDoubles.h). The doubles keep what the program sent.

#include "PipelineTestSupport.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceTasks.h"
#include "onvif/KQOnvifs.h"
#include "tests/support/HexBytes.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace pipeline_test;

namespace {

using Address = std::array<uint8_t, 4>;

// What the device's network record holds before the change.
constexpr Address kQueriedIp = {192, 168, 1, 64};
constexpr Address kQueriedNetmask = {255, 255, 255, 0};
constexpr Address kQueriedGateway = {192, 168, 1, 1};
constexpr Address kQueriedDns = {192, 168, 1, 2};
constexpr int kQueriedHttpPort = 8000;

// The table's view of the device, as the search found it; its gateway and web port differ from
// the queried ones so that a kept value tells where it came from.
constexpr const char* kFoundIp = "192.168.1.64";
constexpr const char* kFoundNetmask = "255.255.255.0";
constexpr const char* kFoundGateway = "192.168.1.254";
constexpr int kFoundWebPort = 80;

kq_onvifs::network_param QueriedRecord()
{
    kq_onvifs::network_param record{};
    // The library's query overwrites the size with 0 like every other byte it does not fill.
    record.size = 0;
    std::memcpy(record.ip, kQueriedIp.data(), 4);
    std::memcpy(record.netmask, kQueriedNetmask.data(), 4);
    std::memcpy(record.gateway, kQueriedGateway.data(), 4);
    std::memcpy(record.dns, kQueriedDns.data(), 4);
    record.rtsp_port = 554;
    record.http_port = kQueriedHttpPort;
    record.is_static = 1;
    record.dhcp = 0;
    record.protocol_rtsp_port = 554;
    record.https_port = 443;
    return record;
}

void Put(uint8_t (&field)[4], const Address& address)
{
    std::memcpy(field, address.data(), 4);
}

std::string Hex(const kq_onvifs::network_param& record)
{
    return kq_test::ToHex(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

class SearchPageHooks : public DeviceSearchObserver
{
public:
    void OnDeviceFinished(DeviceInfo*, bool, bool finished) override
    {
        (finished ? m_finished : m_unfinished).fetch_add(1);
    }
    std::atomic<int> m_finished{0};
    std::atomic<int> m_unfinished{0};
};

class OnvifNetworkChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(false);
        KQAppSetting::Instance()->SetOnvifReady(true);
        onvif_double::Reset();
        onvif_double::ConnectionState().answerDuringStart = 101;
        onvif_double::QueryState().answer = QueriedRecord();
    }

    void TearDown() override
    {
        onvif_double::Reset();
        KQAppSetting::Instance()->SetOnvifReady(false);
    }

    // A device of the ONVIF table with the login data the page stores.
    std::unique_ptr<DeviceInfo> FoundDevice()
    {
        auto device = MakeDevice(kFoundIp);
        const SearchDevRsp record = kq_test::RecordBuilder(kFoundIp)
                                        .Mac("00:1a:2b:00:30:0a")
                                        .Netmask(kFoundNetmask)
                                        .Gateway(kFoundGateway)
                                        .WebPort(kFoundWebPort);
        device->SetSearchInfo(&record, true);
        device->SetOperationParams("admin", "S3cr3t-onvif", "", "", "", "", "", 0, 0, 0, 0);
        device->SetSearchObserver(&m_hooks);
        return device;
    }

    // Runs the operation to its end, logout included; returns the device's status.
    int Run(DeviceInfo& device)
    {
        device.SetStatus(StatusInWork);
        EXPECT_TRUE(QueueDeviceTask(OpOnvifModifyNetwork, &device));
        EXPECT_TRUE(PumpUntil([&] {
            return device.WorkCount() == 0 && device.Status() != StatusInWork &&
                   !device.IsConnected();
        }));
        return device.Status();
    }

    SearchPageHooks m_hooks;
};

// The library is asked in two requests that carry only their own fields, on the connection the
// login opened, which the operation then closes.
TEST_F(OnvifNetworkChangeTest, QueryAndSetRequestsCarryOnlyTheirFields)
{
    std::mutex callsMutex;
    std::vector<std::string> calls;
    onvif_double::SetCallObserver([&](const std::string& call) {
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.push_back(call);
    });
    auto device = FoundDevice();
    DevicePipelineTestAccess::SetNetworkInputs(*device, "10.0.0.21", "255.255.0.0", "10.0.0.1", 0,
                                               8080, 2);

    EXPECT_EQ(Run(*device), StatusDone);

    {
        std::lock_guard<std::mutex> lock(callsMutex);
        EXPECT_EQ(calls, (std::vector<std::string>{"KQOnvifConnectionStart", "KQOnvifQueryParamEx",
                                                   "KQOnvifSetParam", "KQOnvifConnectionStop"}));
    }
    const onvif_double::ConnectionRecord& connection = onvif_double::ConnectionState();
    EXPECT_EQ(connection.host, kFoundIp);
    EXPECT_EQ(connection.port, kFoundWebPort);

    const kq_onvifs::param_request& query = onvif_double::QueryState().request;
    EXPECT_EQ(query.type, 511);
    EXPECT_NE(query.query_record, nullptr);
    EXPECT_EQ(query.set_record, nullptr);
    EXPECT_EQ(query.on_system_info, nullptr) << "the callback slot carries no length";
    EXPECT_EQ(query.ptz_item_size, 0);
    EXPECT_EQ(query.on_result, nullptr);
    EXPECT_EQ(query.user_data, nullptr);
    EXPECT_EQ(onvif_double::QueryState().sizeOnEntry, 460);
    EXPECT_TRUE(onvif_double::QueryState().restZeroOnEntry);

    const onvif_double::SetRecord& set = onvif_double::SetState();
    EXPECT_EQ(set.calls, 1);
    EXPECT_EQ(set.handle, onvif_double::ConnectionHandle()) << "the login's connection";
    EXPECT_EQ(set.request.type, 511);
    EXPECT_EQ(set.request.set_record, query.query_record) << "the record the query filled";
    EXPECT_EQ(set.request.query_record, nullptr);
    EXPECT_EQ(set.request.on_system_info, nullptr);
    EXPECT_EQ(set.request.ptz_item_size, 0);
    EXPECT_EQ(set.request.on_result, nullptr);
    EXPECT_EQ(set.request.user_data, nullptr);

    EXPECT_EQ(connection.stops, 1);
    EXPECT_EQ(device->OnvifHandle(), nullptr);
    EXPECT_EQ(m_hooks.m_finished.load(), 1) << "the search page hears the end";
}

// What goes to the device and what the table shows afterwards, for the change's inputs.
TEST_F(OnvifNetworkChangeTest, RecordSentAndRowShownByInputs)
{
    struct Case
    {
        const char* name;
        bool onvifReady;
        int deviceProtocol;
        const char* ip;
        const char* netmask;
        const char* gateway;
        uint16_t httpPort;     // the 16-bit port (network SDK road)
        int httpPortHttpRoad;  // the HTTP road's port
        int mode;
        // Expected in the record sent.
        bool queried;  // the other fields as queried (else zero)
        Address sentIp, sentNetmask, sentGateway;
        int sentHttpPort;
        uint8_t sentStatic;
        // Expected in the table afterwards.
        const char* shownIp;
        const char* shownNetmask;
        const char* shownGateway;
        int shownWebPort;
    };
    const Address newIp = {10, 0, 0, 21};
    const Address newMask = {255, 255, 0, 0};
    const Address newGateway = {10, 0, 0, 1};
    const Address zero = {0, 0, 0, 0};
    const Case cases[] = {
        {"every field new", true, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1", 0, 8080, 2, true,
         newIp, newMask, newGateway, 8080, 2, "10.0.0.21", "255.255.0.0", "10.0.0.1", 8080},
        {"empty gateway keeps the queried one", true, 0, "10.0.0.21", "255.255.0.0", "", 0, 8080, 2,
         true, newIp, newMask, kQueriedGateway, 8080, 2, "10.0.0.21", "255.255.0.0", kFoundGateway,
         8080},
        {"empty address and netmask", true, 0, "", "", "10.0.0.1", 0, 8080, 2, true, kQueriedIp,
         kQueriedNetmask, newGateway, 8080, 2, kFoundIp, kFoundNetmask, "10.0.0.1", 8080},
        {"port 0 keeps the queried port", true, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1", 0, 0, 2,
         true, newIp, newMask, newGateway, kQueriedHttpPort, 2, "10.0.0.21", "255.255.0.0",
         "10.0.0.1", kFoundWebPort},
        {"mode 0 asks for DHCP", true, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1", 0, 8080, 0, true,
         newIp, newMask, newGateway, 8080, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1", 8080},
        {"protocol 0 takes the HTTP road's port", true, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1",
         9090, 7070, 2, true, newIp, newMask, newGateway, 7070, 2, "10.0.0.21", "255.255.0.0",
         "10.0.0.1", 7070},
        {"protocol 1 takes the 16-bit port", true, 1, "10.0.0.21", "255.255.0.0", "10.0.0.1", 9090,
         7070, 2, true, newIp, newMask, newGateway, 9090, 2, "10.0.0.21", "255.255.0.0", "10.0.0.1",
         9090},
        {"protocol 1 with its port 0", true, 1, "10.0.0.21", "255.255.0.0", "10.0.0.1", 0, 7070, 2,
         true, newIp, newMask, newGateway, kQueriedHttpPort, 2, "10.0.0.21", "255.255.0.0",
         "10.0.0.1", kFoundWebPort},
        {"library not ready: only the new values", false, 0, "10.0.0.21", "255.255.0.0", "10.0.0.1",
         0, 8080, 2, false, newIp, newMask, newGateway, 8080, 2, "10.0.0.21", "255.255.0.0",
         "10.0.0.1", 8080},
        {"library not ready, DHCP without addresses", false, 0, "", "", "", 0, 0, 0, false, zero,
         zero, zero, 0, 0, kFoundIp, kFoundNetmask, kFoundGateway, kFoundWebPort},
        // Texts that are no dotted-quad address never reach the device and stay off the table.
        {"texts that do not parse", true, 0, "10.0.0.256", "255.255.0", "gateway", 0, 8080, 2, true,
         kQueriedIp, kQueriedNetmask, kQueriedGateway, 8080, 2, kFoundIp, kFoundNetmask,
         kFoundGateway, 8080},
        {"leading zeros, blanks, a fifth part", true, 0, "010.0.0.21", " 255.255.0.0", "10.0.0.1.5",
         0, 8080, 2, true, kQueriedIp, kQueriedNetmask, kQueriedGateway, 8080, 2, kFoundIp,
         kFoundNetmask, kFoundGateway, 8080},
        {"not Latin-1", true, 0, "10.0.0.\u0662\u0661", "255.255.0.0", "10.0.0.1", 0, 8080, 2, true,
         kQueriedIp, newMask, newGateway, 8080, 2, kFoundIp, "255.255.0.0", "10.0.0.1", 8080},
        {"library not ready, texts that do not parse", false, 0, "10.0.0", "x", "1.2.3.4 ", 0, 8080,
         2, false, zero, zero, zero, 8080, 2, kFoundIp, kFoundNetmask, kFoundGateway, 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onvif_double::Reset();
        onvif_double::ConnectionState().answerDuringStart = 101;
        onvif_double::QueryState().answer = QueriedRecord();
        UseRoad(c.deviceProtocol == 1);
        KQAppSetting::Instance()->SetOnvifReady(c.onvifReady);
        ASSERT_EQ(KQAppSetting::Instance()->DeviceProtocol(), c.deviceProtocol);
        auto device = FoundDevice();
        DevicePipelineTestAccess::SetNetworkInputs(*device, QString::fromUtf8(c.ip), c.netmask,
                                                   c.gateway, c.httpPort, c.httpPortHttpRoad,
                                                   c.mode);

        EXPECT_EQ(Run(*device), StatusDone);
        EXPECT_EQ(onvif_double::QueryState().calls, c.onvifReady ? 1 : 0);
        ASSERT_EQ(onvif_double::SetState().calls, 1);

        // The whole record, byte for byte: every field the program does not write is as the
        // query left it, or zero (the size 460 aside) when there was no query.
        kq_onvifs::network_param expected{};
        if (c.queried) {
            expected = QueriedRecord();
        } else {
            expected.size = 460;
        }
        Put(expected.ip, c.sentIp);
        Put(expected.netmask, c.sentNetmask);
        Put(expected.gateway, c.sentGateway);
        expected.http_port = c.sentHttpPort;
        expected.is_static = c.sentStatic;
        const kq_onvifs::network_param& sent = onvif_double::SetState().sent;
        EXPECT_EQ(Hex(sent), Hex(expected));
        if (!c.queried) {
            EXPECT_EQ(Hex(sent).substr(56, 8), "00000000") << "no DNS server without a query";
        }

        EXPECT_EQ(device->GetIP(), c.shownIp);
        EXPECT_EQ(device->GetNetmask(), c.shownNetmask);
        EXPECT_EQ(device->GetGateway(), c.shownGateway);
        EXPECT_EQ(device->SearchInfo().nWebPort, c.shownWebPort);
        EXPECT_EQ(device->SearchInfo().nNetworkMode, c.mode);
        EXPECT_EQ(onvif_double::ConnectionState().stops, 1);
    }
}

// A failed query or set ends the change with status 6 and leaves the table as it was; after a
// failed query nothing is sent.
TEST_F(OnvifNetworkChangeTest, FailuresLeaveTheRowAsItWas)
{
    struct Case
    {
        int queryResult;
        int setResult;
        int setCalls;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{2, 1, 0}, Case{-1, 1, 0}, Case{1, 0, 1},
                          Case{1, 2, 1}, Case{1, -1, 1}}) {
        SCOPED_TRACE(std::to_string(c.queryResult) + "/" + std::to_string(c.setResult));
        onvif_double::Reset();
        onvif_double::ConnectionState().answerDuringStart = 101;
        onvif_double::QueryState().answer = QueriedRecord();
        onvif_double::QueryState().result = c.queryResult;
        onvif_double::SetState().result = c.setResult;
        SearchPageHooks hooks;
        auto device = FoundDevice();
        device->SetSearchObserver(&hooks);
        DevicePipelineTestAccess::SetNetworkInputs(*device, "10.0.0.21", "255.255.0.0", "10.0.0.1",
                                                   0, 8080, 0);

        EXPECT_EQ(Run(*device), StatusFailed);
        EXPECT_EQ(onvif_double::SetState().calls, c.setCalls);
        EXPECT_EQ(device->GetIP(), kFoundIp);
        EXPECT_EQ(device->GetNetmask(), kFoundNetmask);
        EXPECT_EQ(device->GetGateway(), kFoundGateway);
        EXPECT_EQ(device->SearchInfo().nWebPort, kFoundWebPort);
        EXPECT_EQ(device->SearchInfo().nNetworkMode, 2);
        EXPECT_EQ(onvif_double::ConnectionState().stops, 1) << "logged out after the failure";
        EXPECT_EQ(hooks.m_finished.load(), 1);
    }
}

}  // namespace
