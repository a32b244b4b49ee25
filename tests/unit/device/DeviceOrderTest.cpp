/*
 * Tests DeviceInfoLessByIp and SortDevicesByIp. Texts that are strict dotted-decimal addresses
 * compare by their numeric value, any other text sorts before every address, and a null device
 * sorts before any device. The fixture keeps ownership of every device it makes, so the raw
 * pointers given to the comparator stay valid until the test ends. The tests check ordered pairs,
 * the strict weak ordering laws over a mixed set with duplicates, the final order of a sort, that
 * a sort keeps each device exactly once, and a 16-byte address field with no terminator.
 */
#include "DeviceTestSupport.h"
#include "core/device/DeviceOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using device_test::MakeDevice;

class DeviceOrderTest : public ::testing::Test
{
protected:
    // The settings object is process-wide, so each test first reloads edition 0 on the HTTP road.
    void SetUp() override { device_test::UseHttpRoad(); }

    // m_devices owns the device; the vector reallocating moves only the unique_ptrs, so the
    // returned pointer stays valid for the whole test.
    DeviceInfo* Add(const char* ip)
    {
        m_devices.push_back(MakeDevice(ip));
        return m_devices.back().get();
    }

    std::vector<std::unique_ptr<DeviceInfo>> m_devices;
};

TEST_F(DeviceOrderTest, AddressesCompareAsUnsignedNumbers)
{
    struct Case
    {
        const char* left;
        const char* right;
    };
    // left sorts strictly before right
    const Case cases[] = {
        {"10.0.0.2", "10.0.0.10"},
        {"10.0.0.10", "100.1.1.1"},
        {"9.255.255.255", "10.0.0.0"},
        {"100.1.1.1", "200.1.1.1"},
        {"127.255.255.255", "128.0.0.0"},
        {"0.0.0.0", "0.0.0.1"},
        {"254.255.255.255", "255.255.255.255"},
        {"not an address", "0.0.0.0"},
        {"", "0.0.0.0"},
        {"01.2.3.4", "0.0.0.0"},  // not strict dotted decimal, so not an address
    };
    // Both directions are checked, so the relation is strictly less and not less-or-equal.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " < " + c.right);
        DeviceInfo* left = Add(c.left);
        DeviceInfo* right = Add(c.right);
        EXPECT_TRUE(DeviceInfoLessByIp(left, right));
        EXPECT_FALSE(DeviceInfoLessByIp(right, left));
    }
}

// The relation must be a strict weak ordering, or std::sort is undefined.
TEST_F(DeviceOrderTest, IsAStrictWeakOrderingOverMixedTexts)
{
    // Holds 18 texts: near-misses of an address (three or five parts, 256, a leading space or
    // zero, a trailing letter) and duplicates, because equal elements are where incomparability is
    // tested.
    const char* texts[] = {
        "10.0.0.2",  "10.0.0.10", "100.1.1.1", "9.255.255.255", "0.0.0.0", "255.255.255.255",
        "10.0.0.2",  // a duplicate address
        "",          "abc",       "ABC",       "zeta",          "1.2.3",   "1.2.3.4.5",
        "256.0.0.1", " 1.2.3.4",  "01.2.3.4",
        "abc",  // a duplicate text
        "10.0.0.2x",
    };
    std::vector<DeviceInfo*> d;
    for (const char* text : texts) {
        d.push_back(Add(text));
    }
    const auto less = [](DeviceInfo* a, DeviceInfo* b) { return DeviceInfoLessByIp(a, b); };
    const auto equivalent = [&](DeviceInfo* a, DeviceInfo* b) {
        return !less(a, b) && !less(b, a);
    };
    // Goes over all 18 × 18 × 18 = 5832 ordered triples.
    for (DeviceInfo* a : d) {
        EXPECT_FALSE(less(a, a)) << "irreflexive: " << a->GetIP().toStdString();
        for (DeviceInfo* b : d) {
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a)) << "asymmetric";
            }
            for (DeviceInfo* c : d) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c))
                        << "transitive: " << a->GetIP().toStdString() << ", "
                        << b->GetIP().toStdString() << ", " << c->GetIP().toStdString();
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c)) << "transitive incomparability";
                }
            }
        }
    }
}

TEST_F(DeviceOrderTest, SortPutsTextsFirstThenAddressesAscending)
{
    QList<DeviceInfo*> list;
    for (const char* text :
         {"100.1.1.1", "10.0.0.10", "host", "10.0.0.2", "0.0.0.0", "9.255.255.255", "200.1.1.1"}) {
        list << Add(text);
    }
    // The sort takes an iterator range, here over a QList.
    SortDevicesByIp(list.begin(), list.end());
    QStringList order;
    for (DeviceInfo* device : list) {
        order << device->GetIP();
    }
    EXPECT_EQ(order, (QStringList{"host", "0.0.0.0", "9.255.255.255", "10.0.0.2", "10.0.0.10",
                                  "100.1.1.1", "200.1.1.1"}));
}

TEST_F(DeviceOrderTest, SortAgreesWithTheComparatorOnAShuffledMix)
{
    const char* texts[] = {"10.0.0.2", "10.0.0.10",       "host",     "",
                           "0.0.0.0",  "255.255.255.255", "01.2.3.4", "abc",
                           "ABC",      "10.0.0.2",        "1.2.3",    "172.16.0.1"};
    QList<DeviceInfo*> list;
    for (int round = 0; round < 20; ++round) {
        for (const char* text : texts) {
            list << Add(text);
        }
    }
    // 12 texts over 20 rounds give 240 devices; the two nulls add the null-first rule and
    // null-versus-null equivalence.
    list << nullptr << nullptr;
    // The fixed seed makes any failure repeat exactly.
    std::mt19937 random(7);
    std::shuffle(list.begin(), list.end(), random);
    QList<DeviceInfo*> sorted = list;
    SortDevicesByIp(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), DeviceInfoLessByIp));
    // Ordering both lists by pointer value lets them be compared for equality: they match only if
    // the sort neither dropped nor repeated a device.
    auto byAddress = [](DeviceInfo* a, DeviceInfo* b) { return a < b; };
    std::sort(list.begin(), list.end(), byAddress);
    QList<DeviceInfo*> same = sorted;
    std::sort(same.begin(), same.end(), byAddress);
    EXPECT_EQ(same, list) << "the sort keeps every device once";
}

TEST_F(DeviceOrderTest, FullAddressFieldWithoutTerminatorIsReadWithinItsBounds)
{
    // 16 characters fill the whole field; the byte after it in the record is not read.
    SearchDevRsp record = device_test::MakeRecord("");
    std::memcpy(record.szIp, "192.168.100.2001", 16);
    SetRecordText(record.szHostName, ".1");  // would complete an address if read past
    DeviceInfo device;
    device.SetSearchInfo(&record, false);
    // All 16 characters come back, so the field's size, not a terminator, ended the read.
    EXPECT_EQ(device.GetIP(), QStringLiteral("192.168.100.2001"));
    DeviceInfo* zero = Add("0.0.0.0");
    // The last part, 2001, is above 255, so the text is no address and sorts before 0.0.0.0.
    EXPECT_TRUE(DeviceInfoLessByIp(&device, zero)) << "16 digits-and-dots is no address";
}

TEST_F(DeviceOrderTest, NullDevicesSortFirst)
{
    DeviceInfo* device = Add("1.2.3.4");
    EXPECT_TRUE(DeviceInfoLessByIp(nullptr, device));
    EXPECT_FALSE(DeviceInfoLessByIp(device, nullptr));
    EXPECT_FALSE(DeviceInfoLessByIp(nullptr, nullptr));
}

}  // namespace
