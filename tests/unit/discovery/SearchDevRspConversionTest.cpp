// Found-device records from multicast replies and from address-range search texts.

#include "base/discovery/SearchDevRspConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kq_discovery;

namespace {

// Builds the string from the field's first RecordTextLength characters, so comparisons see only
// the text before the terminator and never the zero padding behind it.
template <std::size_t N>
std::string Text(const char (&field)[N])
{
    return std::string(field, RecordTextLength(field));
}

// Bytes after a text's terminator must be zero: the record is a format.
template <std::size_t N>
bool TailIsZero(const char (&field)[N])
{
    // Starts at the terminator itself, so the terminator and every padding byte after it must be
    // zero.
    for (std::size_t i = RecordTextLength(field); i < N; ++i) {
        if (field[i] != 0) {
            return false;
        }
    }
    // A text that fills all N bytes has no terminator; the loop then runs over nothing, and this
    // check is what turns that case into false.
    return RecordTextLength(field) < N;
}

// Checks the twelve text fields listed here; the tests check numeric fields one by one.
bool AllTailsZero(const SearchDevRsp& r)
{
    return TailIsZero(r.szIp) && TailIsZero(r.szHostName) && TailIsZero(r.szNetmask) &&
           TailIsZero(r.szGateway) && TailIsZero(r.szDns1) && TailIsZero(r.szDns2) &&
           TailIsZero(r.szDeviceType) && TailIsZero(r.szDeviceVersion) &&
           TailIsZero(r.szDeviceName) && TailIsZero(r.szMacAddr) && TailIsZero(r.szP2pId) &&
           TailIsZero(r.szManufacture);
}

// The record is soiled before the conversion, so a field the conversion leaves unwritten keeps
// 0x5A bytes and cannot pass as zero or as an empty text.
SearchDevRsp FromJson(const std::string& text, bool* ok = nullptr)
{
    SearchDevRsp rsp;
    std::memset(&rsp, 0x5A, sizeof rsp);  // whatever was there before must not survive
    // The text goes in by pointer and length, so texts with embedded zeros or no terminator reach
    // the parser whole.
    const bool parsed = SearchDevRspFromRangeJson(text.data(), text.size(), rsp);
    if (ok != nullptr) {
        *ok = parsed;
    }
    return rsp;
}

}  // namespace

TEST(FromMulticast, CopiesAndMapsEveryField)
{
    MulticastDeviceRecord r;
    r.deviceType = "IPC-T1";
    r.deviceVersion = "V5.1.0";
    r.deviceName = "Gate";
    r.macAddr = "00:1a:2b:3c:4d:5e";
    r.hostName = "gate-cam";
    r.manufacture = "Maker";
    r.p2pId = "P2P42";
    r.ip = "192.168.001.010";
    r.netmask = "255.255.255.000";
    r.gateway = " 192.168.1.1";
    r.dns1 = "8.8.8.8";
    r.dns2 = "1.1.1.1";
    r.channelNumber = 16;
    r.deviceTypeId = 1;
    r.webPort = 8080;
    r.mediaPort = 9000;
    r.dhcp = false;
    r.activated = true;

    const SearchDevRsp rsp = SearchDevRspFromMulticast(r);
    EXPECT_EQ(Text(rsp.szDeviceType), "IPC-T1");
    EXPECT_EQ(Text(rsp.szDeviceVersion), "V5.1.0");
    EXPECT_EQ(Text(rsp.szDeviceName), "Gate");
    EXPECT_EQ(Text(rsp.szMacAddr), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(Text(rsp.szHostName), "gate-cam");
    EXPECT_EQ(Text(rsp.szManufacture), "Maker");
    EXPECT_EQ(Text(rsp.szP2pId), "P2P42");
    // A text that reads as four numbers is printed again, so the leading zeros of 001 and 010
    // vanish; the gateway's leading space is dropped the same way.
    EXPECT_EQ(Text(rsp.szIp), "192.168.1.10");
    EXPECT_EQ(Text(rsp.szNetmask), "255.255.255.0");
    EXPECT_EQ(Text(rsp.szGateway), "192.168.1.1");
    EXPECT_EQ(Text(rsp.szDns1), "8.8.8.8");
    EXPECT_EQ(Text(rsp.szDns2), "1.1.1.1");
    EXPECT_EQ(rsp.nChannelNumber, 16);
    EXPECT_EQ(rsp.ullDeviceType, 1u);
    EXPECT_EQ(rsp.nWebPort, 8080);
    EXPECT_EQ(rsp.nMediaPort, 9000);
    // dhcp false gives mode 2, the value the range text gives for "static"; activated true gives
    // first-login 0.
    EXPECT_EQ(rsp.nNetworkMode, 2);
    EXPECT_EQ(rsp.byIsFirstLogin, 0);
    // Never filled from a multicast reply.
    EXPECT_EQ(rsp.nDeviceId, 0);
    EXPECT_EQ(rsp.wRtspPort, 0);
    // OR-ing the seven byte fields checks that all of them are zero in one expectation.
    EXPECT_EQ(rsp.byVersion | rsp.byNetInterface | rsp.byInputPinCount | rsp.byOutputPinCount |
                  rsp.bySupportTwoWayTalk | rsp.byMonth | rsp.byDay,
              0);
    EXPECT_EQ(rsp.chSecondChannels, 0);
    EXPECT_EQ(rsp.wYear, 0);
    EXPECT_TRUE(AllTailsZero(rsp));
}

TEST(FromMulticast, DhcpAndNotActivated)
{
    MulticastDeviceRecord r;
    r.dhcp = true;
    r.activated = false;
    const SearchDevRsp rsp = SearchDevRspFromMulticast(r);
    // dhcp true gives mode 0, the same value as the range text "dhcp", and a device that is not
    // activated reports first login 1.
    EXPECT_EQ(rsp.nNetworkMode, 0);
    EXPECT_EQ(rsp.byIsFirstLogin, 1);
}

TEST(FromMulticast, AddressTexts)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Each input goes into ip, netmask and gateway, and all three must come out alike. A text that
    // reads as four numbers is reprinted in plain decimal. A space after a dot still reads, but a
    // space before one does not. Any other text is copied as it came. Either way the result stops
    // at 15 characters or at an embedded zero.
    const Case cases[] = {
        {"192.168.001.010", "192.168.1.10"},
        {"fe80::1", "fe80::1"},
        {"fe80::1234:5678:9abc:def0", "fe80::1234:5678"},  // kept as it came, cut to 15
        {"10.0.0.1xyz", "10.0.0.1"},                       // four numbers read: printed again
        {"10.0.0", "10.0.0"},
        {"10. 0. 0. 7", "10.0.0.7"},
        {"10 .0.0.7", "10 .0.0.7"},
        {"-1.2.3.4", "-1.2.3.4"},
        {"99999999999.1.1.1", "2147483647.1.1."},  // clamped, then cut to 15
        {std::string("1.2.3.4\0junk", 12), "1.2.3.4"},
        {"", ""},
    };
    for (const Case& c : cases) {
        MulticastDeviceRecord r;
        r.ip = c.in;
        r.netmask = c.in;
        r.gateway = c.in;
        const SearchDevRsp rsp = SearchDevRspFromMulticast(r);
        EXPECT_EQ(Text(rsp.szIp), c.out) << c.in;
        EXPECT_EQ(Text(rsp.szNetmask), c.out) << c.in;
        EXPECT_EQ(Text(rsp.szGateway), c.out) << c.in;
        EXPECT_TRUE(AllTailsZero(rsp)) << c.in;
    }
}

TEST(FromMulticast, LongAndOddTextsStayInsideTheirFields)
{
    MulticastDeviceRecord r;
    // Each text is cut to one less than its field, so a terminator always fits: 27 for the type,
    // 35 for the name, 37 for the p2p id; 36 name characters are one too many.
    r.deviceType = std::string(200, 'T');
    r.deviceName = std::string(36, 'N');
    r.macAddr = std::string("AB\0CD", 5);
    // Bytes above 0x7F are copied as they are, with no character check.
    r.p2pId = std::string(1000, '\xff');
    const SearchDevRsp rsp = SearchDevRspFromMulticast(r);
    EXPECT_EQ(Text(rsp.szDeviceType), std::string(27, 'T'));
    EXPECT_EQ(Text(rsp.szDeviceName), std::string(35, 'N'));
    EXPECT_EQ(Text(rsp.szMacAddr), "AB");
    EXPECT_EQ(Text(rsp.szP2pId), std::string(37, '\xff'));
    EXPECT_TRUE(AllTailsZero(rsp));
    EXPECT_EQ(rsp.nMediaPort, 0);  // the field after a full text is untouched
}

TEST(FromMulticast, DeviceTypeIsZeroExtended)
{
    MulticastDeviceRecord r;
    // -1 comes out as 0xFFFFFFFF rather than all 64 bits set: the id is widened as an unsigned
    // 32-bit value.
    r.deviceTypeId = -1;
    r.channelNumber = 0xFFFFFFFFu;
    const SearchDevRsp rsp = SearchDevRspFromMulticast(r);
    // The channel count keeps the same 32 bits in a signed field, so 0xFFFFFFFF reads back as -1.
    EXPECT_EQ(rsp.ullDeviceType, 0xFFFFFFFFull);
    EXPECT_EQ(rsp.nChannelNumber, -1);
}

TEST(FromRangeJson, ReadsEveryKey)
{
    bool ok = false;
    const SearchDevRsp rsp = FromJson(R"({
        "ip": "10.1.2.3", "host name": "h", "netmask": "255.0.0.0", "gateway": "10.0.0.1",
        "dns1": "10.0.0.53", "dns2": "10.0.0.54", "media port": 9000, "web port": 80,
        "network mode": "static", "device type": "NVR-8", "device type ull": 18446744073709551615,
        "device version": "V2", "device id": 77, "device name": "Rack", "mac addr": "aa:bb",
        "channel number": 8, "version": 3, "net interface": 2, "p2p id": "P1",
        "manufacture": "M", "rtsp port": 554, "is first login": 1, "input pin count": 4,
        "output pin count": 2, "support two way talk": 1})",
                                      &ok);
    // The field checks mean nothing if the text did not parse, so the test stops here on failure.
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(rsp.szIp), "10.1.2.3");
    EXPECT_EQ(Text(rsp.szHostName), "h");
    EXPECT_EQ(Text(rsp.szNetmask), "255.0.0.0");
    EXPECT_EQ(Text(rsp.szGateway), "10.0.0.1");
    EXPECT_EQ(Text(rsp.szDns1), "10.0.0.53");
    EXPECT_EQ(Text(rsp.szDns2), "10.0.0.54");
    EXPECT_EQ(rsp.nMediaPort, 9000);
    EXPECT_EQ(rsp.nWebPort, 80);
    EXPECT_EQ(rsp.nNetworkMode, 2);
    EXPECT_EQ(Text(rsp.szDeviceType), "NVR-8");
    // The largest 64-bit value survives exactly, so this key is not read through a double or a
    // 32-bit integer.
    EXPECT_EQ(rsp.ullDeviceType, 18446744073709551615ull);
    EXPECT_EQ(Text(rsp.szDeviceVersion), "V2");
    EXPECT_EQ(rsp.nDeviceId, 77);
    EXPECT_EQ(Text(rsp.szDeviceName), "Rack");
    EXPECT_EQ(Text(rsp.szMacAddr), "aa:bb");
    EXPECT_EQ(rsp.nChannelNumber, 8);
    EXPECT_EQ(rsp.byVersion, 3);
    EXPECT_EQ(rsp.byNetInterface, 2);
    EXPECT_EQ(Text(rsp.szP2pId), "P1");
    EXPECT_EQ(Text(rsp.szManufacture), "M");
    EXPECT_EQ(rsp.wRtspPort, 554);
    EXPECT_EQ(rsp.byIsFirstLogin, 1);
    EXPECT_EQ(rsp.byInputPinCount, 4);
    EXPECT_EQ(rsp.byOutputPinCount, 2);
    EXPECT_EQ(rsp.bySupportTwoWayTalk, 1);
    // No key fills these four fields, yet they were soiled with 0x5A; the conversion clears the
    // whole record before it reads.
    EXPECT_EQ(rsp.chSecondChannels, 0);
    EXPECT_EQ(rsp.wYear, 0);
    EXPECT_EQ(rsp.byMonth, 0);
    EXPECT_EQ(rsp.byDay, 0);
    EXPECT_TRUE(AllTailsZero(rsp));
}

TEST(FromRangeJson, NetworkModeTexts)
{
    // Only the exact lowercase texts map to 0 to 4. Another case, a number or a missing key all
    // give 5.
    const std::pair<const char*, int> cases[] = {
        {R"({"network mode":"static"})", 2},
        {R"({"network mode":"dhcp"})", 0},
        {R"({"network mode":"pppoe"})", 1},
        {R"({"network mode":"3g"})", 3},
        {R"({"network mode":"wifi"})", 4},
        {R"({"network mode":"Static"})", 5},
        {R"({"network mode":"DHCP"})", 5},
        {R"({"network mode":2})", 5},
        {R"({})", 5},
    };
    for (const auto& [json, mode] : cases) {
        EXPECT_EQ(FromJson(json).nNetworkMode, mode) << json;
    }
}

TEST(FromRangeJson, MissingAndWrongTypedValuesCountAsMissing)
{
    bool ok = false;
    // Each value has the wrong JSON type for its key, or is out of range: a number for a text, a
    // text or a fraction for a port, a negative for the 64-bit type, 2^32 for the id, a bool for a
    // byte flag.
    const SearchDevRsp rsp = FromJson(
        R"({"ip": 17, "web port": "80", "media port": 1.5, "device type ull": -3,
            "device id": 4294967296, "mac addr": null, "device name": ["x"],
            "channel number": {"n": 1}, "is first login": true, "host name": "ok"})",
        &ok);
    // A wrongly typed value does not make the parse fail; that key counts as absent, and the
    // record is still reported as read.
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(rsp.szIp), "");
    EXPECT_EQ(rsp.nWebPort, 0);
    EXPECT_EQ(rsp.nMediaPort, 0);
    EXPECT_EQ(rsp.ullDeviceType, 0u);
    EXPECT_EQ(rsp.nDeviceId, 0);
    EXPECT_EQ(Text(rsp.szMacAddr), "");
    EXPECT_EQ(Text(rsp.szDeviceName), "");
    EXPECT_EQ(rsp.nChannelNumber, 0);
    EXPECT_EQ(rsp.byIsFirstLogin, 0);
    EXPECT_EQ(rsp.wRtspPort, 0);  // absent
    // A good key next to bad ones is still read.
    EXPECT_EQ(Text(rsp.szHostName), "ok");
    EXPECT_TRUE(AllTailsZero(rsp));
}

TEST(FromRangeJson, SmallFieldsTakeTheLowBits)
{
    const SearchDevRsp rsp =
        FromJson(R"({"rtsp port": 65536554, "version": 258, "is first login": -1})");
    // 65536554 is 1000 × 65536 + 554, so the low 16 bits give 554.
    EXPECT_EQ(rsp.wRtspPort, static_cast<uint16_t>(65536554 & 0xFFFF));
    // 258 is 256 + 2, so the byte keeps 2, and -1 keeps its low byte 0xFF.
    EXPECT_EQ(rsp.byVersion, 2);
    EXPECT_EQ(rsp.byIsFirstLogin, 0xFF);
}

TEST(FromRangeJson, LongTextsAreCutAndEmbeddedZerosEndThem)
{
    const std::string longName(500, 'n');
    const SearchDevRsp rsp =
        FromJson(R"({"device name": ")" + longName +
                 R"(", "mac addr": "ab\u0000cd", "ip": "1.2.3.4.5.6.7.8.9.10"})");
    EXPECT_EQ(Text(rsp.szDeviceName), std::string(35, 'n'));
    EXPECT_EQ(Text(rsp.szMacAddr), "ab");
    // Unlike the multicast reply, the range text's ip is not read as four numbers and reprinted;
    // it is only cut to 15 characters.
    EXPECT_EQ(Text(rsp.szIp), "1.2.3.4.5.6.7.8");
    EXPECT_TRUE(AllTailsZero(rsp));
}

TEST(FromRangeJson, TextsThatAreNotAnObjectEndTheSearch)
{
    // A text nested 1002 deep must come back as a failure like the other texts that are not an
    // object.
    const std::string deepNesting(1002, '[');
    for (const std::string& text :
         {std::string(), std::string("not json"), std::string("{\"ip\":"), std::string("[1,2,3]"),
          std::string("\"ip\""), std::string("42"), std::string("null"), deepNesting}) {
        // ok starts true, so only an explicit false written by the conversion passes.
        bool ok = true;
        const SearchDevRsp rsp = FromJson(text, &ok);
        EXPECT_FALSE(ok) << text.substr(0, 32);
        // Even when parsing fails, the soiled fields come back cleared, not left as they were.
        EXPECT_EQ(Text(rsp.szIp), "") << text.substr(0, 32);
        EXPECT_EQ(rsp.nWebPort, 0) << text.substr(0, 32);
    }
    SearchDevRsp rsp;
    // A null pointer with length zero is refused as well.
    EXPECT_FALSE(SearchDevRspFromRangeJson(nullptr, 0, rsp));
}
