// Searches of the simulated KQNet SDK: one callback per device on an SDK thread, then the end.

#include "KQNetTestSupport.h"

namespace sdk_test {
namespace {

class KQNetSearchTest : public KQNetTest
{
protected:
    void SetUp() override
    {
        KQNetTest::SetUp();
        AddDevice("10.1.1.20");
        AddDevice("10.1.1.21");
        // The fixture's AddDevice adds the device before returning it, so the hidden device is
        // built here to clear lanVisible before it goes into the table.
        kqnet_testing::SimDevice hidden = kqnet_testing::MakeDevice("10.1.2.5", kPassword);
        hidden.lanVisible = false;
        kqnet_testing::AddDevice(hidden);
    }

    // Returns each delivery's text in arrival order. RecordFound gives a null record the text
    // "<end>", so a finished search lists its end marker last.
    static std::vector<std::string> FoundIps(const DeliveryLog& log)
    {
        std::vector<std::string> ips;
        for (const Delivery& d : log.All()) {
            ips.push_back(d.text);
        }
        return ips;
    }

    // RecordFound sets code 0 only for the null record, so counting code 0 checks that the search
    // ended exactly once. The thread check shows that each callback ran on an SDK thread, not on
    // the test's thread.
    static void ExpectEndedOnce(const DeliveryLog& log)
    {
        const auto all = log.All();
        // An ASSERT in a helper returns only from the helper, so an empty log skips the remaining
        // checks here, while the test goes on.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().text, "<end>");
        EXPECT_EQ(
            std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.code == 0; }),
            1);
        for (const Delivery& d : all) {
            EXPECT_NE(d.thread, std::this_thread::get_id());
        }
    }
};

TEST_F(KQNetSearchTest, LanSearchReportsVisibleDevicesThenTheEnd)
{
    DeliveryLog log;
    KQNetSearchRecord request{RecordFound, &log, 3};
    // A result of 1 only means the search started. Devices arrive later through the callback, so
    // the test waits for them.
    ASSERT_EQ(KQNetSearchDev(&request), 1);
    // Three deliveries are the two LAN-visible devices plus the end. The hidden device is not
    // among them.
    ASSERT_TRUE(log.WaitFor(3));
    EXPECT_EQ(FoundIps(log), (std::vector<std::string>{"10.1.1.20", "10.1.1.21", "<end>"}));
    ExpectEndedOnce(log);
    for (const Delivery& d : log.All()) {
        EXPECT_EQ(d.user, &log);
    }
    // No event marks "no more deliveries": a short grace lets an extra one show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.Size(), 3u);
}

TEST_F(KQNetSearchTest, AnEmptyTableReportsOnlyTheEnd)
{
    // Clears the devices SetUp added, so the search finds nothing and delivers only the end.
    kqnet_testing::Reset();
    DeliveryLog log;
    KQNetSearchRecord request{RecordFound, &log, 0};
    ASSERT_EQ(KQNetSearchDev(&request), 1);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(FoundIps(log), std::vector<std::string>{"<end>"});
}

// name becomes the suffix of the test's name. found lists the addresses expected in order, and the
// test adds "<end>" after them.
struct RangeCase
{
    const char* name;
    const char* start;
    const char* stop;
    std::vector<std::string> found;
};

class KQNetRangeTest : public KQNetSearchTest, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P(KQNetRangeTest, RangeSearchReportsTheDevicesInsideTheRange)
{
    const RangeCase& c = GetParam();
    DeliveryLog log;
    KQNetRangeSearchRecord request{};
    request.pfnCallback = RecordFound;
    request.pUser = &log;
    request.byKind = KQNET_SEARCH_RANGE;
    // The record is value-initialised, and strncpy writes at most size - 1 bytes, so the last byte
    // stays zero and the address is always terminated.
    std::strncpy(request.szStartIp, c.start, sizeof request.szStartIp - 1);
    std::strncpy(request.szStopIp, c.stop, sizeof request.szStopIp - 1);
    ASSERT_EQ(KQNetSearchDevPoint2Point(&request), 1);
    // The "Wide" case waits for 3 + 1 = 4 deliveries, counting the end.
    ASSERT_TRUE(log.WaitFor(c.found.size() + 1));
    std::vector<std::string> expected = c.found;
    expected.push_back("<end>");
    EXPECT_EQ(FoundIps(log), expected);
    ExpectEndedOnce(log);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, KQNetRangeTest,
    ::testing::Values(
        RangeCase{"Wide", "10.1.1.1", "10.1.2.254", {"10.1.1.20", "10.1.1.21", "10.1.2.5"}},
        RangeCase{"SingleAddress", "10.1.1.21", "10.1.1.21", {"10.1.1.21"}},
        RangeCase{"Reversed", "10.1.2.254", "10.1.1.1", {}},
        RangeCase{"ShortStart", "10.1.1", "10.1.2.254", {}}, RangeCase{"Empty", "", "", {}},
        RangeCase{"PartAbove255", "10.1.1.1", "10.1.1.256", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A null request, a null callback or a null range request must each return 0. No handle may be
// left open afterwards.
TEST_F(KQNetSearchTest, RequestWithoutCallbackStartsNothing)
{
    KQNetSearchRecord request{nullptr, nullptr, 0};
    EXPECT_EQ(KQNetSearchDev(nullptr), 0);
    EXPECT_EQ(KQNetSearchDev(&request), 0);
    EXPECT_EQ(KQNetSearchDevPoint2Point(nullptr), 0);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
}

}  // namespace
}  // namespace sdk_test
