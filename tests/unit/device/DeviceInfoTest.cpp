/*
 * Tests DeviceInfo as the store of one device's search record and of the inputs the pages give for
 * each operation. It checks the default values and how a record is copied, and trimmed for ONVIF
 * devices. It checks how record fields are decoded and formatted into texts. It checks how
 * network, stream, reset and rename inputs are stored, depending on which road (HTTP or network
 * SDK) the settings select. It also checks per-table state and observer slots, the bounds of
 * QStringToLatin1Buffer, and the static record callbacks that append fixed-size copies. SetUp
 * selects the HTTP road, and some tests switch road or edition themselves.
 */
#include "DeviceTestSupport.h"
#include "access/RecordText.h"
#include "base/settings/KQAppSetting.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/RecordBuilder.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using device_test::MakeDevice;
using device_test::MakeRecord;
using kq_test::NumberedText;

class DeviceInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { device_test::UseHttpRoad(); }
};

// The start values the pipeline and the pages rely on: the edition's own login, "no progress",
// a static network mode, the media reset kind, and nothing open that a logout would close.
TEST_F(DeviceInfoTest, NewDeviceHasTheDefaults)
{
    // The edition is set before the device is constructed, since the login defaults checked below
    // depend on it.
    device_test::UseEdition(8);  // an edition with its own default password
    DeviceInfo device;
    EXPECT_EQ(device.LoginUser(), QStringLiteral("admin"));
    EXPECT_EQ(device.LoginPassword(), QStringLiteral("240915"));
    EXPECT_EQ(device.Status(), StatusNone);
    EXPECT_TRUE(device.GetStatusText().isEmpty());
    EXPECT_EQ(device.Progress(), -1);
    EXPECT_EQ(device.NewNetworkMode(), 2);
    EXPECT_EQ(device.ResetKind(), 0);
    EXPECT_FALSE(device.IsConnected());
    EXPECT_EQ(device.ConnectionHandle(), nullptr);
    EXPECT_EQ(device.OnvifHandle(), nullptr);
    EXPECT_EQ(device.UpgradeHandle(), nullptr);
    EXPECT_EQ(device.SdkDeviceHandle(), nullptr);
    EXPECT_EQ(device.UploadThread(), nullptr);
}

TEST_F(DeviceInfoTest, SearchInfoIsCopiedWholeAndOnvifDevicesLoseTheTail)
{
    SearchDevRsp record = MakeRecord("192.168.1.20");
    SetRecordText(record.szP2pId, "P2P123");
    SetRecordText(record.szManufacture, "Maker");
    record.byIsFirstLogin = 1;
    record.nNetworkMode = 0;
    record.wYear = 2023;
    // Filling the reserved tail with 0x5A makes the ONVIF zeroing visible and gives the
    // whole-record memcmp for the plain device something to check.
    std::memset(record.byReserved, 0x5A, sizeof record.byReserved);

    DeviceInfo plain;
    plain.SetSearchInfo(&record, false);
    // A non-ONVIF record is copied byte for byte, reserved bytes included.
    EXPECT_EQ(0, std::memcmp(&plain.SearchInfo(), &record, sizeof record));
    // byIsFirstLogin = 1 reads as not activated; the ONVIF copy clears that byte and so reads as
    // activated.
    EXPECT_FALSE(plain.IsActivated());
    EXPECT_FALSE(plain.IsOnvif());

    DeviceInfo onvif;
    onvif.SetSearchInfo(&record, true);
    EXPECT_TRUE(onvif.IsOnvif());
    EXPECT_TRUE(onvif.IsActivated()) << "the first-login byte is cleared";
    // For an ONVIF record the copy forces network mode 2, media port 0 and web port 80, whatever
    // the record held.
    EXPECT_EQ(onvif.SearchInfo().nNetworkMode, 2);
    EXPECT_EQ(onvif.SearchInfo().nMediaPort, 0);
    EXPECT_EQ(onvif.SearchInfo().nWebPort, 80);
    EXPECT_TRUE(onvif.GetP2pId().isEmpty());
    EXPECT_TRUE(onvif.GetManufacture().isEmpty());
    const auto* bytes = reinterpret_cast<const uint8_t*>(&onvif.SearchInfo());
    // Every byte from szP2pId to the end of the struct must be zero, which is why the P2P id and
    // manufacturer read back empty.
    for (std::size_t i = offsetof(SearchDevRsp, szP2pId); i < sizeof(SearchDevRsp); ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    EXPECT_EQ(onvif.GetMac(), QString::fromStdString(kq_test::MacFor("192.168.1.20")))
        << "bytes before 282 stay";

    // A null record changes nothing.
    onvif.SetSearchInfo(nullptr, false);
    EXPECT_TRUE(onvif.IsOnvif());
}

TEST_F(DeviceInfoTest, RecordTextsAreBoundedByTheirFieldAndDecodedAsUtf8)
{
    SearchDevRsp record = MakeRecord("10.0.0.1");
    // The name field is filled to its end with no terminator. Reading must stop at the field's
    // size, and the test expects all 36 characters.
    std::memset(record.szDeviceName, 'N', sizeof record.szDeviceName);  // no terminator
    std::memset(record.szMacAddr, 0, sizeof record.szMacAddr);
    SetRecordText(record.szManufacture, "K\xC3\xA4mera \xE6\x91\x84");  // UTF-8
    DeviceInfo device;
    device.SetSearchInfo(&record, false);
    EXPECT_EQ(device.GetDeviceName(), QString(36, QLatin1Char('N')));
    EXPECT_TRUE(device.GetMac().isEmpty());
    EXPECT_EQ(device.GetManufacture(), QString::fromUtf8("K\xC3\xA4mera \xE6\x91\x84"));
    // Gateway and netmask are left at the MakeRecord values.
    EXPECT_EQ(device.GetGateway(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(device.GetNetmask(), QStringLiteral("255.255.255.0"));
}

TEST_F(DeviceInfoTest, FormattersOfTheRecord)
{
    struct DateCase
    {
        int year, month, day;
        const char* text;
    };
    // Dates print as year-month-day with no zero padding. A month outside 1..12, a day outside
    // 1..31 or year 0 gives an empty text, while the largest uint16 year, 65535, still prints.
    const DateCase dates[] = {
        {2023, 7, 4, "2023-7-4"},
        {2023, 12, 31, "2023-12-31"},
        {1, 1, 1, "1-1-1"},
        {2023, 13, 4, ""},
        {2023, 7, 0, ""},
        {0, 7, 4, ""},
        {2023, 0, 4, ""},
        {2023, 7, 32, ""},
        {65535, 12, 31, "65535-12-31"},
    };
    for (const DateCase& c : dates) {
        SearchDevRsp record = MakeRecord("1.1.1.1");
        record.wYear = uint16_t(c.year);
        record.byMonth = uint8_t(c.month);
        record.byDay = uint8_t(c.day);
        DeviceInfo device;
        device.SetSearchInfo(&record, false);
        EXPECT_EQ(device.GetDateText(), QString::fromLatin1(c.text))
            << c.year << "-" << c.month << "-" << c.day;
    }

    struct P2pCase
    {
        const char* id;
        bool shown;
    };
    // An id is shown only when its first character is an ASCII letter or digit. A leading space,
    // dot, minus or non-ASCII byte, or an empty field, gives an empty text.
    const P2pCase ids[] = {{"ABC123", true}, {"abc", true}, {"9xyz", true}, {" ABC", false},
                           {".ABC", false},  {"-1", false}, {"", false},    {"\xC3\xA4x", false}};
    for (const P2pCase& c : ids) {
        SearchDevRsp record = MakeRecord("1.1.1.1");
        SetRecordText(record.szP2pId, c.id);
        DeviceInfo device;
        device.SetSearchInfo(&record, false);
        EXPECT_EQ(device.GetP2pId(), c.shown ? QString::fromUtf8(c.id) : QString()) << c.id;
    }

    struct ChannelCase
    {
        int8_t second;
        int32_t number;
        int count;
    };
    // A positive second-channel count replaces nChannelNumber, and 0 or a negative count falls
    // back to it; for example {1, 16} gives 1 and {-128, 4} gives 4.
    const ChannelCase channels[] = {
        {0, 16, 16}, {-1, 16, 16}, {-128, 4, 4}, {1, 16, 1}, {127, 8, 127}};
    for (const ChannelCase& c : channels) {
        SearchDevRsp record = MakeRecord("1.1.1.1");
        record.chSecondChannels = c.second;
        record.nChannelNumber = c.number;
        DeviceInfo device;
        device.SetSearchInfo(&record, false);
        EXPECT_EQ(device.GetChannelCount(), c.count) << int(c.second) << " " << c.number;
    }

    // Modes 0 to 4 each have their own text number; every other mode, here 5, -1 and 100, falls
    // back to text 55.
    const int modeTexts[][2] = {{0, 56},  {1, 57}, {2, 58},  {3, 188},
                                {4, 187}, {5, 55}, {-1, 55}, {100, 55}};
    for (const auto& mode : modeTexts) {
        SearchDevRsp record = MakeRecord("1.1.1.1");
        record.nNetworkMode = mode[0];
        DeviceInfo device;
        device.SetSearchInfo(&record, false);
        EXPECT_EQ(device.GetNetworkModeText(), NumberedText(mode[1])) << mode[0];
    }
}

TEST_F(DeviceInfoTest, VersionMatchIsExactAndCaseSensitive)
{
    struct Case
    {
        const char* entered;
        const char* device;
        int text;  // -1: empty
    };
    // The match gives text 146 only for identical strings and 147 for any difference, case or a
    // trailing space included. When either side is empty there is no text at all.
    const Case cases[] = {
        {"V1.2.3", "V1.2.3", 146},  {"V1.2.3", "v1.2.3", 147}, {"V1.2.3", "V1.2.4", 147},
        {"", "V1.2.3", -1},         {"V1.2.3", "", -1},        {"", "", -1},
        {"V1.2.3 ", "V1.2.3", 147},
    };
    for (const Case& c : cases) {
        auto device = MakeDevice("1.1.1.1");
        device->SetEnteredVersion(QString::fromLatin1(c.entered));
        device->SetDeviceVersionText(QString::fromLatin1(c.device));
        EXPECT_EQ(device->GetMatchText(), c.text < 0 ? QString() : NumberedText(c.text))
            << c.entered << " / " << c.device;
    }
}

TEST_F(DeviceInfoTest, StatusTextsByStatus)
{
    // Each row is a status and its expected text number; statuses 20 and 42 share text 140.
    const int texts[][2] = {
        {0, 15},   {1, 16},   {2, 17},   {3, 18},   {4, 19},   {5, 20},   {6, 21},   {7, 22},
        {8, 23},   {9, 24},   {10, 25},  {11, 26},  {13, 28},  {14, 29},  {15, 30},  {16, 121},
        {17, 122}, {18, 123}, {19, 124}, {20, 140}, {21, 141}, {22, 162}, {23, 163}, {24, 186},
        {25, 201}, {26, 202}, {27, 203}, {28, 204}, {29, 205}, {30, 206}, {31, 76},  {32, 225},
        {33, 75},  {34, 226}, {35, 230}, {36, 231}, {37, 232}, {38, 233}, {39, 237}, {40, 248},
        {41, 247}, {42, 140}, {43, 245}, {44, 78},  {45, 249}, {46, 77},  {47, 246}, {48, 250},
        {49, 251}, {50, 252}, {51, 253}, {52, 254}, {53, 255}, {54, 256}, {55, 257}, {56, 258},
        {57, 304}, {58, 305}, {59, 306}, {60, 308}, {61, 318},
    };
    DeviceInfo device;
    for (const auto& row : texts) {
        device.SetStatus(row[0]);
        EXPECT_EQ(device.GetStatusText(), NumberedText(row[1])) << "status " << row[0];
    }
    // Negative statuses and those beyond the table, here 63 and 1000, give no text.
    for (int status : {-1, -2, 63, 1000}) {
        device.SetStatus(status);
        EXPECT_TRUE(device.GetStatusText().isEmpty()) << "status " << status;
    }
    // Upgrade progress: text 27 immediately followed by the value.
    device.SetStatus(StatusUpgradeProgress);
    device.SetProgress(57);
    // The expected string is the fixture's rendering of text 27 with the progress 57 appended
    // directly, with no separator.
    EXPECT_EQ(device.GetStatusText(), QStringLiteral("T2757"));
}

TEST_F(DeviceInfoTest, NetworkParamsFallBackToTheRecord)
{
    struct Case
    {
        bool kqNetRoad;
        const char* ip;
        uint16_t mediaPort, httpPort;
        const char *gateway, *netmask, *dns1, *dns2;
        // expected
        const char* newIp;
        uint16_t newMediaPort;
        int newHttpPort;
        const char *newGateway, *newNetmask, *newDns1, *newDns2;
    };
    const Case cases[] = {
        {false, "", 0, 0, "", "", "", "", "10.0.0.5", 9000, 80, "192.168.1.1", "255.255.255.0",
         "8.8.8.8", "8.8.4.4"},
        {true, "", 0, 0, "", "", "", "", "10.0.0.5", 9000, 80, "192.168.1.1", "255.255.255.0",
         "8.8.8.8", "8.8.4.4"},
        {false, "10.0.0.9", 9100, 8080, "10.0.0.1", "255.0.0.0", "1.1.1.1", "1.0.0.1", "10.0.0.9",
         9100, 8080, "10.0.0.1", "255.0.0.0", "1.1.1.1", "1.0.0.1"},
        {true, "10.0.0.9", 9100, 8080, "10.0.0.1", "255.0.0.0", "1.1.1.1", "1.0.0.1", "10.0.0.9",
         9100, 8080, "10.0.0.1", "255.0.0.0", "1.1.1.1", "1.0.0.1"},
        // an empty DNS 1 with a given DNS 2 keeps the current DNS 1
        {false, "", 0, 0, "", "", "", "9.9.9.9", "10.0.0.5", 9000, 80, "192.168.1.1",
         "255.255.255.0", "8.8.8.8", "9.9.9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kqNetRoad ? "network SDK road, " : "HTTP road, ") + c.newIp);
        // The road is switched before the device is made, since the HTTP port goes to a different
        // member on each road.
        if (c.kqNetRoad) {
            device_test::UseKQNetRoad();
        } else {
            device_test::UseHttpRoad();
        }
        auto device = MakeDevice("10.0.0.5");
        device->SetNetworkParams(QString::fromLatin1(c.ip), c.mediaPort, c.httpPort,
                                 QString::fromLatin1(c.gateway), QString::fromLatin1(c.netmask), 0,
                                 QString::fromLatin1(c.dns1), QString::fromLatin1(c.dns2));
        EXPECT_EQ(device->NewIp(), QString::fromLatin1(c.newIp));
        EXPECT_EQ(device->NewMediaPort(), c.newMediaPort);
        // The HTTP port goes to the member of the road in use; the other one stays 0.
        EXPECT_EQ(device->NewHttpPort(), c.kqNetRoad ? c.newHttpPort : 0);
        EXPECT_EQ(device->NewHttpPortHttpRoad(), c.kqNetRoad ? 0 : c.newHttpPort);
        EXPECT_EQ(device->NewGateway(), QString::fromLatin1(c.newGateway));
        EXPECT_EQ(device->NewNetmask(), QString::fromLatin1(c.newNetmask));
        EXPECT_EQ(device->NewNetworkMode(), 0) << "the mode is taken unchanged";
        EXPECT_EQ(device->NewDns1(), QString::fromLatin1(c.newDns1));
        EXPECT_EQ(device->NewDns2(), QString::fromLatin1(c.newDns2));
    }
}

TEST_F(DeviceInfoTest, DeviceInfoNetworkLeavesTheDnsServers)
{
    auto device = MakeDevice("10.0.0.5");
    // Mode 2 and the DNS pair are stored first, so the next call can be seen to change the mode
    // but not the DNS servers.
    device->SetNetworkParams("", 0, 0, "", "", 2, "1.1.1.1", "2.2.2.2");
    // Zero ports fall back to the record's 9000 and 80. The HTTP port lands in the HTTP-road
    // member because SetUp chose that road.
    device->SetDeviceInfoNetwork("10.0.0.7", 0, 0, "", "", 0);
    EXPECT_EQ(device->NewIp(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(device->NewMediaPort(), 9000);
    EXPECT_EQ(device->NewHttpPortHttpRoad(), 80);
    EXPECT_EQ(device->NewNetworkMode(), 0);
    EXPECT_EQ(device->NewDns1(), QStringLiteral("1.1.1.1"));
    EXPECT_EQ(device->NewDns2(), QStringLiteral("2.2.2.2"));
}

TEST_F(DeviceInfoTest, OperationParamsOnTheNetworkSdkRoadMapTextsToNumbers)
{
    device_test::UseKQNetRoad();
    struct Case
    {
        const char* resolution;
        const char* codec;
        const char* frameRate;
        int resolutionIndex;  // expected after a first call that set 11 ("640*480") and 1
        int codecIndex;
        int frameRate_;
    };
    // Known texts map to fixed indices, for example 1920*1080 to 21 and H265 to 1. Matching is
    // exact, so lowercase, 'x', trailing spaces or units leave the indices of the first call (11
    // and 1). A frame rate that is not a plain number reads as 0.
    const Case cases[] = {
        {"1920*1080", "H264", "25", 21, 0, 25},
        {"2048*1536", "H265", "30", 15, 1, 30},
        {"4096*3072", "MJPEG", "0", 71, 2, 0},
        {"176*144", "H264+", "1", 0, 3, 1},
        {"3000*3000", "H265+", "12", 64, 4, 12},
        {"1920x1080", "h264", "abc", 11, 1, 0},  // unknown texts keep the previous numbers
        {"", "", "", 11, 1, 0},
        {"1920*1080 ", "H264 ", "25fps", 11, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " / " + c.codec + " / " + c.frameRate);
        DeviceInfo device;
        // This first call sets the earlier values that unmatched texts keep.
        device.SetOperationParams("u", "p", "n", "c", "", "H265", "640*480", 0, 0, 0, 0);
        device.SetOperationParams("admin", "secret", "new", "confirm",
                                  QString::fromLatin1(c.frameRate), QString::fromLatin1(c.codec),
                                  QString::fromLatin1(c.resolution), 2, 3, 4096, 1);
        EXPECT_EQ(device.StreamResolutionIndex(), c.resolutionIndex);
        EXPECT_EQ(device.StreamCodecIndex(), c.codecIndex);
        EXPECT_EQ(device.StreamFrameRate(), c.frameRate_);
        // On this road the raw resolution text is stored as given, whether it matched or not.
        EXPECT_EQ(device.StreamResolutionTextNet(), QString::fromLatin1(c.resolution));
        EXPECT_EQ(device.StreamKind(), 2);
        EXPECT_EQ(device.StreamBitrateLevel(), 3);
        EXPECT_EQ(device.StreamBitrate(), 4096);
        EXPECT_EQ(device.StreamBitrateMode(), 1);
        EXPECT_EQ(device.LoginUser(), QStringLiteral("admin"));
        EXPECT_EQ(device.LoginPassword(), QStringLiteral("secret"));
        EXPECT_EQ(device.NewPassword(), QStringLiteral("new"));
        EXPECT_EQ(device.ConfirmPassword(), QStringLiteral("confirm"));
        EXPECT_TRUE(device.StreamResolutionText().isEmpty()) << "HTTP road texts untouched";
        EXPECT_TRUE(device.StreamCodecText().isEmpty());
    }
}

TEST_F(DeviceInfoTest, OperationParamsOnTheHttpRoadKeepTheTexts)
{
    for (int edition : {0, 43, 44}) {
        SCOPED_TRACE(edition);
        // Editions 43 and 44 take the HTTP road whatever the protocol.
        device_test::UseEdition(edition, edition == 0 ? 0 : -1);
        DeviceInfo device;
        device.SetOperationParams("admin", "pw", "", "", "25", "H265", "1920*1080", 1, 7, 2048, 1);
        // On the HTTP road the texts are kept as given, and the index, frame rate and level
        // members stay at their 0 defaults.
        EXPECT_EQ(device.StreamResolutionText(), QStringLiteral("1920*1080"));
        EXPECT_EQ(device.StreamFrameRateText(), QStringLiteral("25"));
        EXPECT_EQ(device.StreamCodecText(), QStringLiteral("H265"));
        EXPECT_EQ(device.StreamBitrate(), 2048);
        EXPECT_EQ(device.StreamKind(), 1);
        EXPECT_EQ(device.StreamBitrateMode(), 1);
        EXPECT_EQ(device.StreamBitrateLevel(), 0) << "the level is not stored";
        EXPECT_EQ(device.StreamResolutionIndex(), 0);
        EXPECT_EQ(device.StreamCodecIndex(), 0);
        EXPECT_EQ(device.StreamFrameRate(), 0);
    }
}

// What the page setters do beyond storing: the reset kind follows the last group setter, a
// null parameter block keeps the stored one, and the rename setter sets the login as well and
// keeps the name as Latin-1 bytes.
TEST_F(DeviceInfoTest, StoredInputsKeepTheirOrder)
{
    DeviceInfo device;
    // ResetKind becomes 0 after the media setter and 1 after the HTTP setter; each setter also
    // stores its booleans in argument order.
    device.SetMediaResetItems(true, false, false, true, false, false, false, true, false, false,
                              true);
    EXPECT_EQ(device.ResetKind(), 0);
    EXPECT_EQ(device.MediaResetGroups(),
              (std::array<bool, 11>{true, false, false, true, false, false, false, true, false,
                                    false, true}));
    device.SetHttpResetItems(false, true, false, false, true, false, false, false, true);
    EXPECT_EQ(device.ResetKind(), 1);
    EXPECT_EQ(device.HttpResetGroups(),
              (std::array<bool, 9>{false, true, false, false, true, false, false, false, true}));
    device.SetMediaResetItems(false, false, false, false, false, false, false, false, false, false,
                              true);
    EXPECT_EQ(device.ResetKind(), 0) << "the last setter decides";

    // The block holds i * 7, wrapping in uint8_t, so a shifted or partial copy would fail the
    // memcmp.
    std::vector<uint8_t> block(DeviceInfo::kParamBlockSize);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = uint8_t(i * 7);
    }
    device.SetParamBlock(block.data());
    EXPECT_EQ(0, std::memcmp(device.GetParamBlock().data(), block.data(), block.size()));
    device.SetParamBlock(nullptr);
    EXPECT_EQ(0, std::memcmp(device.GetParamBlock().data(), block.data(), block.size()));

    device.SetDeviceNameTexts(QStringLiteral("root"), QStringLiteral("pw"),
                              QString::fromUtf8("Caf\xC3\xA9 \xE6\x91\x84"), QStringLiteral("IPC"));
    EXPECT_EQ(device.LoginUser(), QStringLiteral("root"));
    EXPECT_EQ(device.LoginPassword(), QStringLiteral("pw"));
    // é becomes its Latin-1 byte 0xE9, while the three-byte character after the space has no
    // Latin-1 byte and becomes '?'.
    EXPECT_EQ(device.NewDeviceName(), std::string("Caf\xE9 ?"));  // Latin-1 bytes
    EXPECT_EQ(device.NewDeviceType(), std::string("IPC"));
}

TEST_F(DeviceInfoTest, EachTableKindKeepsItsOwnStateAndSlots)
{
    DeviceInfo device;
    QStandardItemModel model(4, 4);
    // Kinds get alternating check states (2 and 0) and distinct model cells (row kind % 4, column
    // kind / 4), so any mix-up between kinds would show.
    for (int kind = 0; kind < TableKindCount; ++kind) {
        device.SetCheckState(DeviceTableKind(kind), kind % 2 == 0 ? 2 : 0);
        device.SetStatusCell(DeviceTableKind(kind), model.index(kind % 4, kind / 4));
    }
    for (int kind = 0; kind < TableKindCount; ++kind) {
        EXPECT_EQ(device.CheckState(DeviceTableKind(kind)), kind % 2 == 0 ? 2 : 0) << kind;
        EXPECT_EQ(device.StatusCell(DeviceTableKind(kind)), model.index(kind % 4, kind / 4))
            << kind;
    }
    // Out-of-range kinds are ignored and read as empty.
    device.SetCheckState(DeviceTableKind(-1), 2);
    device.SetCheckState(TableKindCount, 2);
    EXPECT_EQ(device.CheckState(TableKindCount), 0);
    EXPECT_FALSE(device.StatusCell(DeviceTableKind(99)).isValid());

    struct Page : DeviceBatchObserver
    {
        void OnDeviceFinished(DeviceInfo*, bool) override {}
    } pages[TableKindCount];
    // Kinds 0, 5 and 6 have no observer slot: SetObserver returns false for them and Observer
    // reads null.
    const bool hasSlot[TableKindCount] = {false, true, true, true, true, false, false,
                                          true,  true, true, true, true, true,  true};
    for (int kind = 0; kind < TableKindCount; ++kind) {
        EXPECT_EQ(device.SetObserver(DeviceTableKind(kind), &pages[kind]), hasSlot[kind]) << kind;
    }
    for (int kind = 0; kind < TableKindCount; ++kind) {
        EXPECT_EQ(device.Observer(DeviceTableKind(kind)), hasSlot[kind] ? &pages[kind] : nullptr)
            << kind;
    }
    struct Search : DeviceSearchObserver
    {
        void OnDeviceFinished(DeviceInfo*, bool, bool) override {}
    } search;
    // The search observer has its own single slot, apart from the per-kind ones.
    device.SetSearchObserver(&search);
    EXPECT_EQ(device.SearchObserver(), &search);
}

TEST(QStringToLatin1BufferTest, CutsSoThatTheTerminatorFits)
{
    struct Case
    {
        QString text;
        int size;
        QByteArray expected;  // bytes before the terminator
    };
    // Size counts the terminator, so at most size - 1 characters are copied. Both 300 and 259
    // characters into 260 give 259 bytes, size 1 gives an empty string, and characters outside
    // Latin-1 become '?'.
    const Case cases[] = {
        {QString(300, QLatin1Char('a')), 260, QByteArray(259, 'a')},
        {QString(259, QLatin1Char('b')), 260, QByteArray(259, 'b')},
        {QStringLiteral("10.0.0.1"), 260, "10.0.0.1"},
        {QStringLiteral("abc"), 1, ""},
        {QString::fromUtf8("\xC3\xA9\xE6\x91\x84"), 16, "\xE9?"},
        {QString(), 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Eight extra 'x' bytes past size reveal any write beyond the limit.
        std::vector<char> buffer(std::size_t(c.size) + 8, 'x');
        EXPECT_EQ(QStringToLatin1Buffer(c.text, buffer.data(), c.size), buffer.data());
        EXPECT_EQ(QByteArray(buffer.data()), c.expected);
        EXPECT_EQ(buffer[std::size_t(c.expected.size())], '\0');
        EXPECT_EQ(buffer[std::size_t(c.size)], 'x') << "wrote past size";
    }
    char untouched[4] = {'x', 'x', 'x', 'x'};
    // Size 0 writes nothing, not even a terminator, and returns the buffer; a null buffer returns
    // null.
    EXPECT_EQ(QStringToLatin1Buffer(QStringLiteral("abc"), untouched, 0), untouched);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(QStringToLatin1Buffer(QStringLiteral("abc"), nullptr, 8), nullptr);
}

TEST_F(DeviceInfoTest, RecordCallbacksCopyOneFixedSizeRecordEach)
{
    DeviceInfo device;
    // The 2000 bytes cover the largest record, 1696 bytes of OSD, at every offset used. Byte i
    // holds i mod 256, so the start offset of each copy can be checked.
    std::vector<uint8_t> data(2000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i);
    }
    // Each stream, OSD or user call appends one copy of 132, 1696 or 272 bytes, and the parameter
    // header reads back through LastParamHeader as 48 bytes.
    DeviceInfo::OnStreamRecord(data.data(), &device);
    DeviceInfo::OnStreamRecord(data.data() + 1, &device);
    DeviceInfo::OnOsdRecord(data.data(), &device);
    DeviceInfo::OnUserRecord(data.data() + 3, &device);
    DeviceInfo::OnParamHeader(data.data() + 5, &device);
    // Null arguments are ignored.
    DeviceInfo::OnStreamRecord(nullptr, &device);
    DeviceInfo::OnOsdRecord(data.data(), nullptr);

    ASSERT_EQ(device.StreamRecords().size(), 2u);
    EXPECT_EQ(0, std::memcmp(device.StreamRecords()[1].data(), data.data() + 1, 132));
    ASSERT_EQ(device.OsdRecords().size(), 1u);
    EXPECT_EQ(0, std::memcmp(device.OsdRecords()[0].data(), data.data(), 1696));
    ASSERT_EQ(device.UserRecords().size(), 1u);
    EXPECT_EQ(0, std::memcmp(device.UserRecords()[0].data(), data.data() + 3, 272));
    EXPECT_EQ(0, std::memcmp(device.LastParamHeader().data(), data.data() + 5, 48));
}

}  // namespace
