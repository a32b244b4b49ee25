// The SDK wrapper's address-range search against simulated devices on the namespace's loopback:
// the request is copied during the call, each answering device is reported once on a thread of
// the search, then the null text once; a range the search cannot take probes nothing and ends
// with the null text alone; a device that answers wrongly is left out.

#include "WrapperTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "sdk/kqsdkwrapper/RangeExchange.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sdk_test {
namespace {

void KQ_CALL RecordSearch(const char* reply, void* user)
{
    Delivery d{0, 0, user};
    d.code = reply ? 1 : 0;
    d.text = reply ? reply : "";
    static_cast<DeliveryLog*>(user)->Add(d);
}

std::string Request(const std::string& start, const std::string& stop)
{
    Json::Value request;
    request["oem type"] = "Q71";
    request["start ip"] = start;
    request["stop ip"] = stop;
    return Json::writeString(Json::StreamWriterBuilder(), request);
}

// Waits for the null text and returns every delivery; fails when it never comes.
std::vector<Delivery> UntilEnd(DeliveryLog& log)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto all = log.All();
        if (std::any_of(all.begin(), all.end(), [](const Delivery& d) { return d.code == 0; })) {
            // Anything after the end would show in a short wait; the checks look for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return log.All();
        }
        log.WaitFor(all.size() + 1, std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "the search never ended";
    return log.All();
}

// Five devices on 127.0.0.11 to 127.0.0.15, port 80; 11 and 12 behave, the others carry the
// fault the test sets.
Json::Value RangeSimConfig()
{
    Json::Value config;
    config["protocols"].append("http");
    for (int i = 11; i <= 15; ++i) {
        Json::Value device;
        device["id"] = "cam" + std::to_string(i);
        device["address"] = "127.0.0." + std::to_string(i);
        device["info"]["ip"] = "127.0.0." + std::to_string(i);
        device["info"]["device_name"] = "camera " + std::to_string(i);
        device["info"]["mac_addr"] = "00:11:22:33:44:" + std::to_string(i);
        device["http"]["port"] = 80;
        device["http"]["https"] = false;
        config["devices"].append(device);
    }
    return config;
}

class KQSDKWrapperRangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kq_test::InOwnNetNamespace()) << "needs a network namespace of its own";
        // A short connect time-out; the product's reply time-out, which a reply sent in 1-byte
        // chunks needs.
        kqsdkwrapper_testing::SetRangeSearchOptions(std::chrono::milliseconds(300),
                                                    std::chrono::milliseconds(3000), 80, 64);
        kqsdkwrapper_testing::ResetRangeSearchCounters();
        m_sim = &kq_test::DeviceSimulator::Shared(RangeSimConfig());
        ASSERT_TRUE(m_sim->IsRunning()) << m_sim->Error();
        ASSERT_TRUE(m_sim->Reset());
    }

    void TearDown() override { kqsdkwrapper_testing::ResetRangeSearchOptions(); }

    kq_test::DeviceSimulator* m_sim = nullptr;
};

TEST_F(KQSDKWrapperRangeTest, RequestIsCopiedAndEachDeviceIsReportedOnceThenTheEnd)
{
    DeliveryLog log;
    std::string request = Request("127.0.0.10", "127.0.0.12");
    ASSERT_EQ(kq_search_device(request.c_str(), RecordSearch, &log), 0);
    // The caller's text is gone once the call has returned.
    std::fill(request.begin(), request.end(), 'x');

    const std::vector<Delivery> all = UntilEnd(log);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back().code, 0) << "the null text comes last";
    std::set<std::string> ips;
    for (const Delivery& d : all) {
        EXPECT_EQ(d.user, &log);
        EXPECT_NE(d.thread, std::this_thread::get_id());
        if (d.code == 1) {
            const Json::Value reply = Parse(d.text);
            ips.insert(reply["ip"].asString());
            EXPECT_EQ(reply["device name"].asString(),
                      "camera " + reply["ip"].asString().substr(8));
            EXPECT_EQ(reply["network mode"].asString(), "static");
            EXPECT_EQ(reply["web port"].asInt(), 80);
        }
    }
    EXPECT_EQ(ips, (std::set<std::string>{"127.0.0.11", "127.0.0.12"}));
    EXPECT_EQ(kqsdkwrapper_testing::RangeSearchCounters().probesStarted, 3);
    EXPECT_EQ(kqsdkwrapper_testing::Calls().back(), "kq_search_device");

    // Each probe went to the search's own path, without a session.
    int probes = 0;
    for (const Json::Value& entry : m_sim->LogOf("http")) {
        EXPECT_EQ(entry["method"].asString(), "POST");
        EXPECT_EQ(entry["target"].asString(), kqsdkwrapper::kRangeProbePath);
        ++probes;
    }
    EXPECT_EQ(probes, 2);
}

TEST_F(KQSDKWrapperRangeTest, RangeItCannotTakeEndsWithTheNullTextAloneAndProbesNothing)
{
    struct Case
    {
        const char* name;
        std::string request;
    };
    const Case cases[] = {
        {"malformed start", Request("127.0.0.011", "127.0.0.12")},
        {"start with three parts", Request("127.0.11", "127.0.0.12")},
        {"start with a trailing dot", Request("127.0.0.11.", "127.0.0.12")},
        {"malformed stop", Request("127.0.0.11", "127.0.0.256")},
        {"stop with a space", Request("127.0.0.11", " 127.0.0.12")},
        {"empty stop", Request("127.0.0.11", "")},
        {"reversed", Request("127.0.0.12", "127.0.0.11")},
        {"4,097 addresses", Request("127.0.0.11", "127.0.16.11")},
        {"no stop member", "{\"oem type\": \"Q71\", \"start ip\": \"127.0.0.11\"}"},
        {"stop as a number", "{\"start ip\": \"127.0.0.11\", \"stop ip\": 2130706444}"},
        {"not JSON", "start 127.0.0.11 stop 127.0.0.12"},
        {"a JSON array", "[\"127.0.0.11\", \"127.0.0.12\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqsdkwrapper_testing::ResetRangeSearchCounters();
        m_sim->ClearLog();
        DeliveryLog log;
        ASSERT_EQ(kq_search_device(c.request.c_str(), RecordSearch, &log), 0);
        const std::vector<Delivery> all = UntilEnd(log);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all.front().code, 0);
        EXPECT_NE(all.front().thread, std::this_thread::get_id());
        EXPECT_EQ(kqsdkwrapper_testing::RangeSearchCounters().probesStarted, 0);
        EXPECT_EQ(m_sim->LogOf("http").size(), 0u);
    }
}

TEST_F(KQSDKWrapperRangeTest, RangeOfExactly4096AddressesIsProbedWhole)
{
    // 127.0.16.0 to 127.0.31.255 on the namespace's loopback: every probe is refused at once.
    DeliveryLog log;
    const std::string request = Request("127.0.16.0", "127.0.31.255");
    ASSERT_EQ(kq_search_device(request.c_str(), RecordSearch, &log), 0);
    const std::vector<Delivery> all = UntilEnd(log);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(kqsdkwrapper_testing::RangeSearchCounters().probesStarted, 4096);
    EXPECT_LE(kqsdkwrapper_testing::RangeSearchCounters().maxInFlight, 64);
}

TEST_F(KQSDKWrapperRangeTest, NullRequestOrCallbackIsRefusedWithoutACallback)
{
    DeliveryLog log;
    const std::string request = Request("127.0.0.11", "127.0.0.12");
    EXPECT_NE(kq_search_device(nullptr, RecordSearch, &log), 0);
    EXPECT_NE(kq_search_device(request.c_str(), nullptr, &log), 0);
    // No event marks "no search ran": a short grace lets a stray delivery show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(kqsdkwrapper_testing::RangeSearchCounters().probesStarted, 0);
}

TEST_F(KQSDKWrapperRangeTest, DeviceThatAnswersWronglyIsLeftOutAndTheSearchStillEnds)
{
    struct Case
    {
        const char* name;
        Json::Value faults;
        bool reported;
    };
    auto faults = [](const char* name, const Json::Value& value) {
        Json::Value f;
        f[name] = value;
        return f;
    };
    const Case cases[] = {
        {"not JSON", faults("http_non_json", true), false},
        {"members of the wrong type", faults("http_wrong_types", true), false},
        {"an array at the top", faults("http_non_object", true), false},
        {"status 500", faults("http_status", 500), false},
        {"reply later than the reply time-out", faults("http_delay", 4.0), false},
        {"silent (connection held open)", faults("http_stall", true), false},
        {"connection closed without a reply", faults("http_drop", true), false},
        // Passed on as the device sent it: the reader of the reply cuts the texts.
        {"over-long texts", faults("http_long_texts", 300), true},
        {"reply in 1-byte chunks", faults("http_one_byte_chunks", true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim->Reset());
        ASSERT_TRUE(m_sim->SetFaults("cam13", c.faults));
        DeliveryLog log;
        const std::string request = Request("127.0.0.11", "127.0.0.13");
        ASSERT_EQ(kq_search_device(request.c_str(), RecordSearch, &log), 0);
        const std::vector<Delivery> all = UntilEnd(log);
        std::multiset<std::string> ips;
        for (const Delivery& d : all) {
            if (d.code == 1) {
                const Json::Value reply = Parse(d.text);
                ips.insert(reply["ip"].asString().substr(0, 10));
                if (std::string(c.name) == "over-long texts" &&
                    reply["ip"].asString().rfind("127.0.0.13", 0) == 0) {
                    EXPECT_EQ(reply["device name"].asString().size(), 300u);
                }
            }
        }
        std::multiset<std::string> expected = {"127.0.0.11", "127.0.0.12"};
        if (c.reported) {
            expected.insert("127.0.0.13");
        }
        EXPECT_EQ(ips, expected);
        EXPECT_EQ(all.back().code, 0);
        EXPECT_EQ(
            std::count_if(all.begin(), all.end(), [](const Delivery& d) { return d.code == 0; }),
            1);
    }
}

}  // namespace
}  // namespace sdk_test
