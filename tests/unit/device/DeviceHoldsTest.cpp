// The device holds: which records are one device (the MAC in any spelling, the address without
// a usable MAC), and that a hold goes back only under the serial its holder took.

#include "DeviceTestSupport.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceHolds.h"
#include "core/device/DeviceInfo.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<DeviceInfo> DeviceAt(const char* ip, const char* mac)
{
    const SearchDevRsp record = kq_test::RecordBuilder(ip).Mac(mac);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    return device;
}

class DeviceHoldsTest : public ::testing::Test
{
protected:
    void SetUp() override { device_test::UseHttpRoad(); }
};

struct Spelling
{
    const char* mac;
    const char* key;  // the digits, or empty when the address is the key
};

// The searches and the network SDK spell one MAC differently; texts that are not twelve hex
// digits, and every spelling of the all-zero MAC, name no device.
const Spelling kSpellings[] = {
    {"00:1A:2B:00:07:05", "001A2B000705"},
    {"00-1a-2b-00-07-05", "001A2B000705"},
    {"001a.2b00.0705", "001A2B000705"},
    {"001A2B000705", "001A2B000705"},
    {" 00:1a:2B:00:07:05 ", "001A2B000705"},
    {"00:00:00:00:00:00", ""},
    {"00-00-00-00-00-00", ""},
    {"000000000000", ""},
    {"0000.0000.0000", ""},
    {"", ""},
    {"00:1A:2B:00:07", ""},
    {"00:1A:2B:00:07:05:06", ""},
    {"0G:1A:2B:00:07:05", ""},
    {"00_1A_2B_00_07_05", ""},
    {"00:1A:2B:00:07:0\xC3\xA9", ""},
};

TEST_F(DeviceHoldsTest, AMacIsItsTwelveHexDigitsInAnySpelling)
{
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.mac);
        EXPECT_EQ(DeviceHolds::MacKey(QString::fromUtf8(s.mac)), QString::fromLatin1(s.key));
        const auto device = DeviceAt("10.9.0.1", s.mac);
        EXPECT_EQ(DeviceHolds::KeyOf(*device),
                  *s.key != '\0' ? QStringLiteral("mac:") + s.key : QStringLiteral("ip:10.9.0.1"));
    }
}

// A record of the same device in another spelling (the ONVIF search's after the network SDK's)
// is refused while the first is held; records without a usable MAC are told apart by address.
TEST_F(DeviceHoldsTest, RecordsOfOneDeviceShareTheHold)
{
    struct Case
    {
        const char* held;
        const char* asked;
        const char* askedIp;
        bool refused;
    };
    const Case cases[] = {
        {"00:1A:2B:00:07:05", "00-1a-2b-00-07-05", "10.9.0.1", true},
        {"00-1a-2b-00-07-05", "001A2B000705", "10.9.0.7", true},  // readdressed, same device
        {"00:1A:2B:00:07:05", "00:1A:2B:00:07:06", "10.9.0.1", false},
        {"00-00-00-00-00-00", "00:00:00:00:00:00", "10.9.0.2", false},
        {"00-00-00-00-00-00", "000000000000", "10.9.0.1", true},  // the same address
        {"not a mac", "", "10.9.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.held << " / " << c.asked << " at " << c.askedIp);
        const auto held = DeviceAt("10.9.0.1", c.held);
        const auto asked = DeviceAt(c.askedIp, c.asked);
        const uint64_t hold = DeviceHolds::Take(held.get(), OpUpgrade);
        ASSERT_NE(hold, 0u);
        const uint64_t second = DeviceHolds::Take(asked.get(), OpReboot);
        EXPECT_EQ(second == 0, c.refused);
        EXPECT_EQ(DeviceHolds::HolderOf(*asked), c.refused ? int(OpUpgrade) : int(OpReboot));
        DeviceHolds::Give(asked.get(), second);
        DeviceHolds::Give(held.get(), hold);
        EXPECT_EQ(DeviceHolds::HolderOf(*held), -1);
    }
}

// Only the serial the holder took gives the hold back: an earlier operation's serial, another
// record's or none leaves it held.
TEST_F(DeviceHoldsTest, OnlyTheHoldersSerialGivesItBack)
{
    const auto device = DeviceAt("10.9.0.3", "02:00:00:00:09:03");
    const auto other = DeviceAt("10.9.0.4", "02:00:00:00:09:04");
    const uint64_t earlier = DeviceHolds::Take(device.get(), OpExportParam);
    ASSERT_NE(earlier, 0u);
    DeviceHolds::Give(device.get(), earlier);
    const uint64_t current = DeviceHolds::Take(device.get(), OpImportParam);
    const uint64_t others = DeviceHolds::Take(other.get(), OpReboot);
    ASSERT_NE(current, 0u);
    ASSERT_NE(others, 0u);

    for (uint64_t stray : {earlier, others, uint64_t(0), current + 1000}) {
        SCOPED_TRACE(stray);
        DeviceHolds::Give(device.get(), stray);
        EXPECT_EQ(DeviceHolds::HolderOf(*device), int(OpImportParam));
        EXPECT_EQ(DeviceHolds::SerialOf(*device), current);
    }
    DeviceHolds::Give(device.get(), current);
    EXPECT_EQ(DeviceHolds::HolderOf(*device), -1);
    EXPECT_EQ(DeviceHolds::HolderOf(*other), int(OpReboot)) << "another device's hold stands";
    DeviceHolds::Give(other.get(), others);
}

}  // namespace
