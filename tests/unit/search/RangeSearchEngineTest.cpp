// The address-range roads of the search engine, without a page: both requests byte for byte,
// the road choice, the network SDK's road with the stand-in (the range, a device reported twice,
// a record after the end, a refused start), the callbacks (null user, a reply that does not
// parse), and the SDK wrapper's road in a namespace LAN: a /24 with ten simulated devices among
// silent addresses, faulty devices beside them, the probes in flight bounded, and an engine
// closed while its search runs.

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/search/LanSearchEngine.h"
#include "core/search/RangeRequests.h"
#include "core/search/SearchRules.h"
#include "core/search/SearchSessions.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SharedEdition.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests the address-range search roads of LanSearchEngine without a page, checking what they send,
// which road is chosen and what they hand to DeviceInfoMng's extranet list. StartRange picks a
// road. The network SDK road sends one fixed record to KQNetSearchDevPoint2Point, whose calls
// kqnet_testing records. Deliveries come back through PointSearchCallback (binary records) or
// SdkSearchCallback (JSON text), each keyed by the search's token passed as the user pointer. When
// a search ends, its devices, sorted by address, land in the extranet list and the LAN list is
// left alone. The wrapper road runs against a device simulator on a /24 built once per suite
// inside the test's own network namespace, and each test resets the simulator and reapplies the
// faults.
QStringList Addresses(const QList<DeviceInfo*>& devices)
{
    QStringList ips;
    // The list keeps the devices' order, so comparing it with a QStringList checks the sort as
    // well as the members.
    for (const DeviceInfo* device : devices) {
        ips << device->GetIP();
    }
    return ips;
}

// Counts searchEnded emissions, so tests wait on a count instead of a fixed time; the end reaches
// the engine through the event loop.
struct EndCounter
{
    explicit EndCounter(LanSearchEngine& engine)
    {
        QObject::connect(&engine, &LanSearchEngine::searchEnded, [this] { ++ends; });
    }
    int ends = 0;
};

// The callbacks expect the search's token cast to a pointer as their user value, so this lets a
// test deliver under a running search's token. A null user is refused, as the callback test shows.
void* UserOf(const LanSearchEngine& engine)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(engine.Token()));
}

// The record is zero-initialised and strncpy copies at most one byte less than the field, so the
// last byte stays zero and the address text is always terminated.
SearchDevRsp Record(const char* ip)
{
    SearchDevRsp record{};
    std::strncpy(record.szIp, ip, sizeof record.szIp - 1);
    return record;
}

// The extra text is spliced in just before the closing brace, so it must begin with a comma, as
// every caller's text does.
std::string Reply(const std::string& ip, const std::string& extra = std::string())
{
    return "{\"ip\": \"" + ip + "\", \"mac addr\": \"00:11:22:33:44:55\", \"web port\": 80" +
           extra + "}";
}

// Range searches fill the extranet list and one test seeds the LAN list, so teardown clears both.
// It then handles posted events so that nothing left over from a search reaches the next test.
class RangeSearchEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        kq_test::LoadEditionSettings(0);
        kqnet_testing::Reset();
    }

    void TearDown() override
    {
        kqnet_testing::Reset();
        DeviceInfoMng::Instance()->ClearExtranetDevices();
        DeviceInfoMng::Instance()->ClearLanDevices();
        kq_test::DeliverPostedEvents();
    }
};

TEST_F(RangeSearchEngineTest, JsonRequestIsWrittenAsTheWriterBuilderDoesWithTheFixedOemType)
{
    // The OEM type is checked against its literal text, so a change to the constant fails here
    // before the byte-exact request below does.
    EXPECT_STREQ(kRangeSearchOemType, "Q71");
    // The text uses tab indentation and " : " separators, and the keys appear in sorted order
    // because JsonCpp keeps object members ordered by key.
    EXPECT_EQ(RangeJsonRequest("192.168.1.1", "192.168.1.254"),
              "{\n\t\"oem type\" : \"Q71\",\n\t\"start ip\" : \"192.168.1.1\",\n"
              "\t\"stop ip\" : \"192.168.1.254\"\n}");
    // Passed as typed: the engine judges nothing.
    EXPECT_EQ(
        RangeJsonRequest("", "x\"y"),
        "{\n\t\"oem type\" : \"Q71\",\n\t\"start ip\" : \"\",\n\t\"stop ip\" : \"x\\\"y\"\n}");
}

TEST_F(RangeSearchEngineTest, RoadFollowsEditionAndDeviceProtocol)
{
    struct Case
    {
        int edition;
        int protocol;
        SearchRoad road;
    };
    // These cases show the pattern: protocol 1 takes the network SDK road for editions 0, 20 and
    // 42, but the wrapper road for 43 and 44. Protocol 0 takes the wrapper road, and edition 34
    // with protocol 2 takes the network SDK road.
    const Case cases[] = {
        {0, 1, SearchRoad::KQNetRange},    {0, 0, SearchRoad::WrapperRange},
        {20, 1, SearchRoad::KQNetRange},   {42, 1, SearchRoad::KQNetRange},
        {43, 1, SearchRoad::WrapperRange}, {44, 1, SearchRoad::WrapperRange},
        {43, 0, SearchRoad::WrapperRange}, {34, 2, SearchRoad::KQNetRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edition " << c.edition << ", protocol " << c.protocol);
        // ChooseRangeRoad depends only on these two numbers, so it is checked without starting any
        // search.
        EXPECT_EQ(ChooseRangeRoad(c.edition, c.protocol), c.road);
    }
}

TEST_F(RangeSearchEngineTest, NetworkSdkRecordHoldsKindSevenAndBothTextsNulTerminatedRestZero)
{
    struct Case
    {
        const char* name;
        QString start;
        QString stop;
        std::string startBytes;  // what stands in the 16-byte field before the NULs
        std::string stopBytes;
    };
    // In the third case the 16-character start fills the 16-byte field, so only 15 bytes are
    // copied and the last byte stays NUL. The empty stop address leaves its field all zero.
    const Case cases[] = {
        {"the usual range", "192.168.1.1", "192.168.1.254", "192.168.1.1", "192.168.1.254"},
        {"longest address", "255.255.255.255", "100.100.100.100", "255.255.255.255",
         "100.100.100.100"},
        {"16 characters are cut to 15", "1234567890123456", "", "123456789012345", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so the calls are cleared here to let CallsTo see
        // only this case's single call.
        kqnet_testing::ClearCalls();
        LanSearchEngine engine;
        EndCounter counter(engine);
        engine.StartRange(SearchRoad::KQNetRange, c.start, c.stop);
        ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 10000));

        const auto calls = kqnet_testing::CallsTo("KQNetSearchDevPoint2Point");
        ASSERT_EQ(calls.size(), 1u);
        KQNetRangeSearchRecord request;
        ASSERT_TRUE(calls.front().As(request));
        // The record must carry the engine's static record callback and a non-null user, which is
        // the token as UserOf builds it.
        EXPECT_EQ(request.pfnCallback, &LanSearchEngine::PointSearchCallback);
        EXPECT_NE(request.pUser, nullptr);
        // Viewing the record as raw bytes lets the loop check padding and reserved bytes too, not
        // only the named fields.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&request);
        const std::size_t kind = offsetof(KQNetRangeSearchRecord, byKind);
        const std::size_t start = offsetof(KQNetRangeSearchRecord, szStartIp);
        const std::size_t stop = offsetof(KQNetRangeSearchRecord, szStopIp);
        // These offsets pin the layout: the start text begins 4 bytes after byKind, the stop text
        // 68 bytes after it, and the checked span is 388 bytes long.
        EXPECT_EQ(start - kind, 4u);
        EXPECT_EQ(stop - kind, 68u);
        const std::size_t end = offsetof(KQNetRangeSearchRecord, byReserved3) + 304;
        EXPECT_EQ(end - kind, 388u);
        for (std::size_t i = kind; i < end; ++i) {
            unsigned char expected = 0;
            if (i == kind) {
                expected = 7;
            } else if (i >= start && i < start + c.startBytes.size()) {
                expected = static_cast<unsigned char>(c.startBytes[i - start]);
            } else if (i >= stop && i < stop + c.stopBytes.size()) {
                expected = static_cast<unsigned char>(c.stopBytes[i - stop]);
            }
            ASSERT_EQ(bytes[i], expected) << "byte " << i - kind << " after the two pointers";
        }
    }
}

TEST_F(RangeSearchEngineTest, NetworkSdkRoadListsTheRangeSortedTwiceReportedTwiceLateRecordDropped)
{
    for (const char* ip : {"10.1.1.100", "10.1.1.5", "10.1.2.1", "10.1.0.254"}) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, "pw"));
    }
    // This device reports twice within the search, and the expected list keeps both reports, so
    // this road does not drop the repeat. The report after the end marker must not appear.
    kqnet_testing::SimDevice twice = kqnet_testing::MakeDevice("10.1.1.20", "pw");
    twice.searchReports = 2;
    twice.reportAfterEnd = true;  // and once more after the end marker
    kqnet_testing::AddDevice(twice);
    // The LAN list is another list: a range search leaves it alone.
    auto* lanDevice = new DeviceInfo(nullptr);
    const SearchDevRsp lanRecord = Record("10.9.9.9");
    lanDevice->SetSearchInfo(&lanRecord, false);
    DeviceInfoMng::Instance()->SetLanDevices({lanDevice});

    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.StartRange(SearchRoad::KQNetRange, "10.1.1.1", "10.1.1.254");
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 10000));
    // The late record has come and gone by the time the SDK closes the search.
    ASSERT_TRUE(kq_test::PumpUntil([] { return kqnet_testing::OpenHandleCount() == 0; }, 10000));
    // Posted events are handled only after the SDK has closed the search, so anything the late
    // record posted is in place before the checks; its absence shows it was dropped.
    kq_test::DeliverPostedEvents();

    const QStringList expected = {"10.1.1.5", "10.1.1.20", "10.1.1.20", "10.1.1.100"};
    EXPECT_EQ(Addresses(engine.FoundDevices()), expected);
    EXPECT_EQ(Addresses(DeviceInfoMng::Instance()->ExtranetDevices()), expected);
    EXPECT_EQ(Addresses(DeviceInfoMng::Instance()->LanDevices()), QStringList{"10.9.9.9"});
    EXPECT_EQ(counter.ends, 1);
    for (const DeviceInfo* device : engine.FoundDevices()) {
        EXPECT_FALSE(device->IsOnvif());
    }
}

TEST_F(RangeSearchEngineTest, RefusedStartEndsAtOnceAndTheNextSearchDeletesThePreviousDevices)
{
    struct Case
    {
        const char* name;
        SearchRoad road;
    };
    const Case cases[] = {
        {"network SDK refuses", SearchRoad::KQNetRange},
        // The wrapper refuses nothing it can read; a missing request it cannot be given here,
        // so its refusal is the one of a request without a callback, covered by its own tests.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.2.0.7", "pw"));
        LanSearchEngine engine;
        EndCounter counter(engine);
        engine.StartRange(c.road, "10.2.0.1", "10.2.0.9");
        ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 10000));
        // The first search leaves one device in the extranet list, so the refused search's
        // clearing of that list can be seen.
        ASSERT_EQ(DeviceInfoMng::Instance()->ExtranetDevices().size(), 1);

        // When the SDK start call returns 0, the search is refused and the engine ends it during
        // StartRange itself.
        kqnet_testing::SetResult("KQNetSearchDevPoint2Point", 0);
        engine.StartRange(c.road, "10.2.0.1", "10.2.0.9");
        // Ended during the start: only the posted end is left to handle.
        kq_test::DeliverPostedEvents();
        EXPECT_EQ(counter.ends, 2);
        EXPECT_TRUE(engine.FoundDevices().isEmpty());
        EXPECT_TRUE(DeviceInfoMng::Instance()->ExtranetDevices().isEmpty());
        // The refusal is cleared here so it cannot carry into a later case; teardown's Reset runs
        // only after the whole loop.
        kqnet_testing::ClearResults();
    }
}

TEST_F(RangeSearchEngineTest, CallbacksRefuseANullUserAndSkipARepliesThatDoNotParse)
{
    // The SDK's own end comes much later: the test delivers through the callbacks itself.
    kqnet_testing::SetDelay("KQNetSearchDevPoint2Point", std::chrono::milliseconds(20000));
    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.StartRange(SearchRoad::KQNetRange, "10.0.0.1", "10.0.0.254");
    // StartRange must already have set the token, or the callbacks would have no open search to
    // deliver to.
    void* user = UserOf(engine);
    ASSERT_NE(user, nullptr);

    const SearchDevRsp record = Record("10.0.0.20");
    // With a null user the record callback returns 0, with or without a record. With a known user
    // it returns 1, even after the end, as the calls at the end of the test show.
    EXPECT_EQ(LanSearchEngine::PointSearchCallback(&record, nullptr), 0);
    EXPECT_EQ(LanSearchEngine::PointSearchCallback(nullptr, nullptr), 0);
    // The text callback returns nothing, so the only sign that a null user was refused is the
    // found list staying empty.
    LanSearchEngine::SdkSearchCallback(Reply("10.0.0.21").c_str(), nullptr);
    LanSearchEngine::SdkSearchCallback(nullptr, nullptr);
    EXPECT_TRUE(engine.FoundDevices().isEmpty());

    struct Step
    {
        const char* name;
        std::string text;
    };
    const Step steps[] = {
        {"a device", Reply("10.0.0.100")},
        {"not JSON", "<html><body>busy</body></html>"},
        {"a JSON array", "[1, 2]"},
        {"cut off", Reply("10.0.0.9").substr(0, 20)},
        {"mode \"Static\"", Reply("10.0.0.20", ", \"network mode\": \"Static\"")},
        {"mode \"static\"", Reply("10.0.0.3", ", \"network mode\": \"static\"")},
        {"an empty text", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        LanSearchEngine::SdkSearchCallback(s.text.c_str(), user);
    }
    EXPECT_EQ(LanSearchEngine::PointSearchCallback(&record, user), 1);
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(counter.ends, 0) << "only the null text ends a search";

    // A null text is this road's end marker.
    LanSearchEngine::SdkSearchCallback(nullptr, user);
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 5000));
    // After the end nothing is added.
    LanSearchEngine::SdkSearchCallback(Reply("10.0.0.1").c_str(), user);
    EXPECT_EQ(LanSearchEngine::PointSearchCallback(&record, user), 1);
    kq_test::DeliverPostedEvents();

    const QList<DeviceInfo*> found = DeviceInfoMng::Instance()->ExtranetDevices();
    // The four entries are the three parsed replies and the record. Everything delivered after the
    // end is missing.
    ASSERT_EQ(Addresses(found), (QStringList{"10.0.0.3", "10.0.0.20", "10.0.0.20", "10.0.0.100"}));
    // The reply with the lowercase mode "static" gives network mode 2.
    EXPECT_EQ(found[0]->SearchInfo().nNetworkMode, 2);
    // Case matters: "Static" is no mode the reply table knows.
    const bool capitalStaticIsFive =
        found[1]->SearchInfo().nNetworkMode == 5 || found[2]->SearchInfo().nNetworkMode == 5;
    EXPECT_TRUE(capitalStaticIsFive);
    EXPECT_EQ(counter.ends, 1);
}

// ---------------------------------------------------------------------------------------------
// The SDK wrapper's road in a namespace LAN
// ---------------------------------------------------------------------------------------------

constexpr const char* kLanPrefix = "198.18.5.";
// Ten devices that behave, spread over the /24 (one with over-long texts), and beside them
// devices that answer wrongly or not at all.
const int kGoodHosts[] = {3, 20, 21, 64, 100, 101, 128, 199, 250, 254};
// This host's over-long name and manufacturer texts are expected cut to 35 and 31 characters, as
// the listing test checks.
const int kLongTextHost = 128;
// Each entry names one simulated host, the name of its fault and the setting that SetUps passes to
// the simulator's SetFaults.
struct FaultyHost
{
    int host;
    const char* fault;
    Json::Value value;
};
// A function-local static builds the vector, with its Json values, on first use rather than during
// static initialisation.
const std::vector<FaultyHost>& FaultyHosts()
{
    static const std::vector<FaultyHost> hosts = {
        {30, "http_non_json", true}, {31, "http_wrong_types", true},
        {32, "http_delay", 3.0},  // later than the injected reply time-out
        {33, "http_stall", true},    {34, "http_status", 503},
    };
    return hosts;
}

std::string LanAddress(int host)
{
    return kLanPrefix + std::to_string(host);
}

// This is true only when the shell exits with status 0; the commands are chained with &&, so any
// failing step fails the whole call.
bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The /24 on a veth pair whose far end answers nothing: the devices' addresses are local, every
// other address of the range swallows the probe's SYN (no ARP), so it stays silent until the
// connect time-out.
bool MakeLan(std::string& error)
{
    // The commands change network interfaces, so they run only inside a network namespace of the
    // test's own.
    if (!kq_test::InOwnNetNamespace()) {
        error = "not inside a network namespace of its own";
        return false;
    }
    if (!Run("ip link add kqr0 type veth peer name kqr1 && ip link set kqr0 arp off && "
             "ip link set kqr0 up && ip link set kqr1 up && ip addr add 198.18.5.1/24 dev kqr0")) {
        error = "cannot make the veth pair";
        return false;
    }
    // Every simulated host, good or faulty, gets its own /32 on the same link, so the simulator
    // can answer on that address.
    std::vector<int> hosts(std::begin(kGoodHosts), std::end(kGoodHosts));
    for (const FaultyHost& faulty : FaultyHosts()) {
        hosts.push_back(faulty.host);
    }
    for (int host : hosts) {
        if (!Run("ip addr add " + LanAddress(host) + "/32 dev kqr0")) {
            error = "cannot add " + LanAddress(host);
            return false;
        }
    }
    return true;
}

Json::Value LanConfig()
{
    Json::Value config;
    config["protocols"].append("http");
    // The id "h<host>" is the name by which SetFaults and the simulator's http log refer to the
    // device.
    auto add = [&](int host) {
        Json::Value device;
        device["id"] = "h" + std::to_string(host);
        device["address"] = LanAddress(host);
        device["info"]["ip"] = LanAddress(host);
        device["info"]["device_name"] = "cam " + std::to_string(host);
        // The host number is written in decimal, so host 128 gives a last group of "128". The MAC
        // is only compared as text.
        device["info"]["mac_addr"] = "02:00:00:00:05:" + std::to_string(host);
        device["http"]["port"] = 80;
        device["http"]["https"] = false;
        if (host == kLongTextHost) {
            device["http"]["range_search"]["device name"] = std::string(300, 'n');
            device["http"]["range_search"]["manufacture"] = std::string(100, 'm');
        }
        config["devices"].append(device);
    };
    for (int host : kGoodHosts) {
        add(host);
    }
    for (const FaultyHost& faulty : FaultyHosts()) {
        add(faulty.host);
    }
    return config;
}

class RangeSearchLanTest : public RangeSearchEngineTest
{
protected:
    // The interfaces outlive each test, so they are built once per suite. A failure is stored and
    // reported by each test's SetUp.
    static void SetUpTestSuite() { s_lanReady = MakeLan(s_lanError); }

    void SetUp() override
    {
        RangeSearchEngineTest::SetUp();
        ASSERT_TRUE(s_lanReady) << s_lanError;
        // The simulator is shared across tests. Reset clears what the previous test left, so the
        // faults below are the only ones active.
        m_sim = &kq_test::DeviceSimulator::Shared(LanConfig());
        ASSERT_TRUE(m_sim->IsRunning()) << m_sim->Error();
        ASSERT_TRUE(m_sim->Reset());
        for (const FaultyHost& faulty : FaultyHosts()) {
            Json::Value faults;
            faults[faulty.fault] = faulty.value;
            ASSERT_TRUE(m_sim->SetFaults("h" + std::to_string(faulty.host), faults));
        }
        // Short probes; the rest as the product has it (port 80, 64 in flight).
        kqsdkwrapper_testing::SetRangeSearchOptions(std::chrono::milliseconds(400),
                                                    std::chrono::milliseconds(1000), 80, 64);
        // The counters are reset so that probesStarted and maxInFlight reflect only this test's
        // search.
        kqsdkwrapper_testing::ResetRangeSearchCounters();
    }

    void TearDown() override
    {
        // No search of this test may outlive it.
        EXPECT_TRUE(kq_test::PumpUntil(
            [] { return kqsdkwrapper_testing::RangeSearchCounters().runningSearches == 0; },
            30000));
        // The product's options are restored before the base teardown clears the manager's lists.
        kqsdkwrapper_testing::ResetRangeSearchOptions();
        RangeSearchEngineTest::TearDown();
    }

    static bool s_lanReady;
    static std::string s_lanError;
    kq_test::DeviceSimulator* m_sim = nullptr;
};

bool RangeSearchLanTest::s_lanReady = false;
std::string RangeSearchLanTest::s_lanError;

TEST_F(RangeSearchLanTest, TenDevicesOfASlash24AreListedSortedAndFaultyOnesCostOnlyThemselves)
{
    LanSearchEngine engine;
    EndCounter counter(engine);
    // The range from .1 to .254 gives one probe per address, 254 in all, as the counter check
    // below expects.
    engine.StartRange(SearchRoad::WrapperRange, "198.18.5.1", "198.18.5.254");
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 60000));

    QStringList expected;
    for (int host : kGoodHosts) {
        expected << QString::fromStdString(LanAddress(host));
    }
    const QList<DeviceInfo*> listed = DeviceInfoMng::Instance()->ExtranetDevices();
    EXPECT_EQ(Addresses(listed), expected);
    EXPECT_EQ(Addresses(engine.FoundDevices()), expected);
    for (const DeviceInfo* device : listed) {
        if (device->GetIP() == QString::fromStdString(LanAddress(kLongTextHost))) {
            EXPECT_EQ(device->GetDeviceName(), QString(35, 'n'));
            EXPECT_EQ(device->GetManufacture(), QString(31, 'm'));
        } else {
            EXPECT_EQ(device->GetDeviceName(), "cam " + device->GetIP().section('.', 3));
        }
    }

    const kqsdkwrapper_testing::RangeCounters counters =
        kqsdkwrapper_testing::RangeSearchCounters();
    EXPECT_EQ(counters.probesStarted, 254);
    // In-flight probes never exceed the configured 64, and more than one runs at a time.
    EXPECT_LE(counters.maxInFlight, 64);
    EXPECT_GT(counters.maxInFlight, 1) << "the probes run side by side";
    // Every device with a fault was asked once, like the others.
    int faultyAsked = 0;
    // Entries are counted for any faulty host, and the total must equal the number of faulty
    // hosts, so each was asked exactly once and none twice.
    for (const Json::Value& entry : m_sim->LogOf("http")) {
        for (const FaultyHost& faulty : FaultyHosts()) {
            faultyAsked += entry["device"].asString() == "h" + std::to_string(faulty.host);
        }
    }
    EXPECT_EQ(faultyAsked, int(FaultyHosts().size()));
}

TEST_F(RangeSearchLanTest, ClosingTheEngineDuringASearchDropsWhatComesLater)
{
    // A finished search's devices stay with the manager until a search replaces them.
    auto engine = std::make_unique<LanSearchEngine>();
    engine->StartRange(SearchRoad::WrapperRange, "198.18.5.1", "198.18.5.254");
    // The token is read before the engine is destroyed, since afterwards nothing is left to read
    // it from.
    const quint64 token = engine->Token();
    // Some devices have come in; most probes are still waiting on silent addresses.
    ASSERT_TRUE(kq_test::PumpUntil(
        [&] { return kqsdkwrapper_testing::RangeSearchCounters().probesStarted >= 64; }, 30000));
    // Destroying the engine must close its token, which makes any later delivery under it fail.
    engine.reset();
    EXPECT_FALSE(SearchSessions::IsOpen(token));

    // The wrapper's search keeps running after the engine is gone; once it stops and its posted
    // events are handled, the manager must still list nothing.
    ASSERT_TRUE(kq_test::PumpUntil(
        [] { return kqsdkwrapper_testing::RangeSearchCounters().runningSearches == 0; }, 60000));
    kq_test::DeliverPostedEvents();
    EXPECT_TRUE(DeviceInfoMng::Instance()->ExtranetDevices().isEmpty());
}

TEST_F(RangeSearchLanTest, SecondSearchReplacesTheFirstListWhateverTheRoad)
{
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.3.0.1", "pw"));
    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.StartRange(SearchRoad::KQNetRange, "10.3.0.1", "10.3.0.1");
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 10000));
    ASSERT_EQ(Addresses(DeviceInfoMng::Instance()->ExtranetDevices()), QStringList{"10.3.0.1"});

    // Starting the second search empties the extranet list at once, before any device arrives,
    // even though the first search used the other road.
    engine.StartRange(SearchRoad::WrapperRange, "198.18.5.100", "198.18.5.101");
    EXPECT_TRUE(DeviceInfoMng::Instance()->ExtranetDevices().isEmpty());
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 2; }, 30000));
    EXPECT_EQ(Addresses(DeviceInfoMng::Instance()->ExtranetDevices()),
              (QStringList{"198.18.5.100", "198.18.5.101"}));
}

}  // namespace
