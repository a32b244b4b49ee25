// The search collector: order, duplicates, the found-device record and the end of a search.

#include "onvif/KQOnvifs.h"
#include "onvif/wsdd/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kq_onvifs::discovery_record;

namespace {

// Copies each text at most one byte short of its array, so every field of the zeroed record stays
// NUL-terminated even when the input is longer; the port defaults to 80.
discovery_record Record(const char* mac, const char* host, int port = 80, const char* name = "IPC",
                        const char* hardware = "HW")
{
    discovery_record record{};
    std::strncpy(record.mac, mac, sizeof(record.mac) - 1);
    std::strncpy(record.host, host, sizeof(record.host) - 1);
    std::strncpy(record.name, name, sizeof(record.name) - 1);
    std::strncpy(record.hardware, hardware, sizeof(record.hardware) - 1);
    record.port = port;
    return record;
}

// Joins MAC and host as "mac@host", so one comparison checks both the order and which copy of a
// duplicate survived.
std::vector<std::string> Macs(const std::vector<discovery_record>& records)
{
    std::vector<std::string> out;
    for (const discovery_record& r : records) {
        out.emplace_back(std::string(r.mac) + "@" + r.host);
    }
    return out;
}

TEST(Collector, SortsByMacDescendingLongerFirstAndKeepsOnePerDevice)
{
    std::vector<discovery_record> records = {
        Record("00-11-22-33-44-55", "10.0.0.1"),
        Record("aa-00-00-00-00-01", "10.0.0.2"),
        Record("9f-00-00-00-00-01", "10.0.0.3"),
        Record("aa-00-00-00-00-01", "10.0.0.2"),
        Record("", "10.0.0.7"),
        Record("", "10.0.0.9"),
        Record("", "10.0.0.7"),
        Record("00-11", "10.0.0.4"),
        Record("\xc3\xa9-00-00-00-00-01", "10.0.0.5"),  // a negative signed byte sorts below ASCII
    };
    // Sorts and removes duplicates in place on the vector passed by reference.
    kq_onvifs::sort_and_remove_duplicates(records);
    EXPECT_EQ(Macs(records), (std::vector<std::string>{
                                 "aa-00-00-00-00-01@10.0.0.2", "9f-00-00-00-00-01@10.0.0.3",
                                 "00-11-22-33-44-55@10.0.0.1", "\xc3\xa9-00-00-00-00-01@10.0.0.5",
                                 "00-11@10.0.0.4", "@10.0.0.9", "@10.0.0.7"}));
}

TEST(Collector, FoundDeviceRecordCarriesTheDeliveredFieldsOnly)
{
    // The name is exactly 35 characters and the port is 0; both are changed on the way into the
    // found-device record.
    discovery_record record = Record("00-1a-2b-3c-4d-5e", "192.168.100.200", 0,
                                     "A-name-of-thirty-five-characters-xx", "Hardware");
    std::strcpy(record.gateway, "10.0.0.254");
    record.media_port = 9000;
    SearchDevRsp rsp;
    // Filling with 0x5a makes any byte the conversion leaves unwritten show up in the memcmp
    // below.
    std::memset(&rsp, 0x5a, sizeof(rsp));
    kq_onvifs::to_search_dev_rsp(record, &rsp);
    EXPECT_STREQ(rsp.szIp, "192.168.100.200");
    EXPECT_EQ(rsp.nWebPort, 80) << "port 0 is delivered as 80";
    EXPECT_STREQ(rsp.szDeviceType, "A-name-of-thirty-five-chara") << "cut to 27 characters";
    EXPECT_STREQ(rsp.szDeviceName, "Hardware");
    EXPECT_STREQ(rsp.szMacAddr, "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(rsp.nChannelNumber, 1);
    // Built from zeros plus only the checked fields. The memcmp therefore proves that the gateway
    // and media port set on the record, and all padding, come out as zero.
    SearchDevRsp expected;
    std::memset(&expected, 0, sizeof(expected));
    std::memcpy(expected.szIp, rsp.szIp, sizeof(rsp.szIp));
    expected.nWebPort = 80;
    std::memcpy(expected.szDeviceType, rsp.szDeviceType, sizeof(rsp.szDeviceType));
    std::memcpy(expected.szDeviceName, rsp.szDeviceName, sizeof(rsp.szDeviceName));
    std::memcpy(expected.szMacAddr, rsp.szMacAddr, sizeof(rsp.szMacAddr));
    expected.nChannelNumber = 1;
    EXPECT_EQ(std::memcmp(&rsp, &expected, sizeof(rsp)), 0) << "every other byte zero";

    // At 16 characters the host is one longer than szIp keeps: the result is cut to 15.
    std::strcpy(record.host, "1234567890.23456");  // 16 characters
    kq_onvifs::to_search_dev_rsp(record, &rsp);
    EXPECT_STREQ(rsp.szIp, "1234567890.2345");
}

// Collects what the callback saw: each record as "mac@host", how many end markers arrived, and the
// thread that delivered the last one.
struct Delivered
{
    std::vector<std::string> records;
    int ends = 0;
    std::thread::id endThread;
};

// A null record is the end marker; any other record is appended in delivery order.
int KQ_CALL Collect(const SearchDevRsp* rsp, void* user)
{
    auto* delivered = static_cast<Delivered*>(user);
    if (rsp == nullptr) {
        ++delivered->ends;
        delivered->endThread = std::this_thread::get_id();
    } else {
        delivered->records.emplace_back(std::string(rsp->szMacAddr) + "@" + rsp->szIp);
    }
    return 0;
}

TEST(Collector, LastReferenceDeliversSortedRecordsThenOneNullRecord)
{
    Delivered delivered;
    kq_onvifs::search_param param{&Collect, &delivered, 3};
    // Two owners of one collector stand for two probes that share a search.
    auto first = std::make_shared<kq_onvifs::search_done>(param);
    auto second = first;
    const discovery_record a = Record("00-00-00-00-00-01", "10.0.0.1");
    const discovery_record b = Record("ff-00-00-00-00-01", "10.0.0.2");
    EXPECT_EQ(kq_onvifs::search_done::add(&a, &first), 0);
    EXPECT_EQ(kq_onvifs::search_done::add(&b, &second), 0);
    // A repeat of record a, and a null record, are both accepted with result 0 and must not show
    // up in the delivered list.
    EXPECT_EQ(kq_onvifs::search_done::add(&a, &second), 0);
    EXPECT_EQ(kq_onvifs::search_done::add(nullptr, &second), 0);
    // A null collector pointer is accepted and ignored.
    EXPECT_EQ(kq_onvifs::search_done::add(&a, nullptr), 0);
    first.reset();
    EXPECT_EQ(delivered.ends, 0) << "another probe still holds the collector";
    // The last reset runs on its own thread, so the test can check that delivery happens inside
    // that release.
    std::thread last([&] { second.reset(); });
    // The id is read before join, because a joined thread object no longer reports the id of the
    // thread it ran.
    const std::thread::id lastId = last.get_id();
    last.join();
    EXPECT_EQ(delivered.records, (std::vector<std::string>{"ff-00-00-00-00-01@10.0.0.2",
                                                           "00-00-00-00-00-01@10.0.0.1"}));
    EXPECT_EQ(delivered.ends, 1);
    EXPECT_EQ(delivered.endThread, lastId) << "delivered on the thread that let go last";
}

// Inside a namespace with only a loopback interface: no probe starts, and the start itself
// delivers the end marker before it returns.
TEST(SearchExports, HostWithoutIPv4AddressGetsOnlyTheNullRecordDuringStart)
{
    ASSERT_TRUE(KQOnvifSetSearchTimeout(1, 1, 1));
    Delivered delivered;
    kq_onvifs::search_param param{&Collect, &delivered, 0};
    kq_onvifs::search_handle* handle = KQOnvifSearchDevStart(&param);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(delivered.ends, 1);
    EXPECT_TRUE(delivered.records.empty());
    EXPECT_EQ(delivered.endThread, std::this_thread::get_id());
    // Stop clears the caller's variable and delivers no second end marker.
    KQOnvifSearchDevStop(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(delivered.ends, 1);

    KQOnvifSearchDevStop(&handle);  // a cleared variable is left alone
    KQOnvifSearchDevStop(nullptr);
    // A null parameter gives a null handle.
    EXPECT_EQ(KQOnvifSearchDevStart(nullptr), nullptr);
}

}  // namespace
