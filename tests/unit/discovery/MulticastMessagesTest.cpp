// The discovery messages on the wire: exact request bytes, and what a reader must accept.

#include "DeviceReplyBuilder.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/multicast.pb.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

using kq_test::FromHex;
using kq_test::ToHex;

namespace {

// Turns a hex literal into raw bytes for parsing and for byte comparison.
std::string Bytes(const std::string& hex)
{
    const auto raw = FromHex(hex);
    return std::string(raw.begin(), raw.end());
}

}  // namespace

// Pins the whole request byte for byte: the prefix, the key text built from the fixed requester
// key, and the remaining fields in writing order. Any change to field order or content breaks the
// match.
TEST(SearchRequest, IsTheExact54ByteDatagram)
{
    const auto key = kq_discovery_test::FixedRequesterKey();
    const std::string keyText = kq_discovery::KeyTextFor(key.PublicKey());
    const std::string datagram = kq_discovery::BuildSearchRequest(keyText);

    const std::string expected =
        "11aa"
        "1221b0de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"
        "1a0f"
        "10c801"
        "1a07" +
        ToHex(std::string("default")) + "220100";
    EXPECT_EQ(datagram.size(), 54u);
    EXPECT_EQ(ToHex(datagram), expected);
}

// A key of 31 zero bytes followed by 0x01 checks that the key text has a fixed width. Zeros are
// kept rather than trimmed, and the text starts with the same leading byte.
TEST(SearchRequest, KeyWithZeroBytesStillGives33ByteKeyText)
{
    kq_crypto::X25519Key key{};
    key[31] = 0x01;  // leading and inner zeros
    const std::string keyText = kq_discovery::KeyTextFor(key);
    ASSERT_EQ(keyText.size(), 33u);
    EXPECT_EQ(static_cast<uint8_t>(keyText[0]), 0xB0);
    const std::string datagram = kq_discovery::BuildSearchRequest(keyText);
    EXPECT_EQ(datagram.size(), 54u);
    // The key text starts after the first four bytes of the request and runs for its full 33
    // bytes.
    EXPECT_EQ(datagram.substr(4, 33), keyText);
}

// Proto3 default values serialise to nothing. Parsing zero bytes succeeds and leaves no oneof
// member chosen.
TEST(Messages, DefaultsWriteNothingAndEmptyInputHasNoBody)
{
    EXPECT_EQ(multicast::DeviceInfo().SerializeAsString(), "");
    multicast::DecReply reply;
    EXPECT_TRUE(reply.ParseFromArray("", 0));
    EXPECT_EQ(reply.body_case(), multicast::DecReply::BODY_NOT_SET);
}

TEST(Messages, TwoByteKeysAreRead)
{
    // Fields 16 to 25, 100 and 101 of the device description have two-byte keys.
    const std::string wire = Bytes("8201"
                                   "03"
                                   "676777"  // 16 gateway "ggw"
                                   "8a01"
                                   "01"
                                   "31"  // 17 dns1 "1"
                                   "9201"
                                   "01"
                                   "32"  // 18 dns2 "2"
                                   "9801"
                                   "50"  // 19 web_port 80
                                   "a201"
                                   "01"
                                   "78"  // 20 data_20 "x"
                                   "a801"
                                   "01"  // 21 dhcp
                                   "b001"
                                   "01"
                                   "b801"
                                   "01"
                                   "c001"
                                   "01"  // 22 to 24
                                   "ca01"
                                   "01"
                                   "79"  // 25 data_25 "y"
                                   "a006"
                                   "a846"  // 100 media_port 9000
                                   "a806"
                                   "07");  // 101 value_101 7
    multicast::DeviceInfo info;
    ASSERT_TRUE(info.ParseFromString(wire));
    EXPECT_EQ(info.gateway(), "ggw");
    EXPECT_EQ(info.dns1(), "1");
    EXPECT_EQ(info.dns2(), "2");
    EXPECT_EQ(info.web_port(), 80u);
    EXPECT_EQ(info.data_20(), "x");
    EXPECT_TRUE(info.dhcp() && info.flag_22() && info.flag_23() && info.flag_24());
    EXPECT_EQ(info.data_25(), "y");
    EXPECT_EQ(info.media_port(), 9000u);
    EXPECT_EQ(info.value_101(), 7u);
    EXPECT_EQ(info.SerializeAsString(), wire);  // written back in the same order
}

TEST(Messages, EveryDeviceFieldSurvivesARoundTrip)
{
    // Parsing the serialised FullDeviceInfo(3) and writing it again must give identical bytes. The
    // enum field and the highest-numbered field are also read back directly.
    const multicast::DeviceInfo info = kq_discovery_test::FullDeviceInfo(3);
    multicast::DeviceInfo back;
    ASSERT_TRUE(back.ParseFromString(info.SerializeAsString()));
    EXPECT_EQ(back.SerializeAsString(), info.SerializeAsString());
    EXPECT_EQ(back.device_type_id(), multicast::NVR);
    EXPECT_EQ(back.value_101(), 101u);
}

// A reader must accept a repeated enum both as one length-delimited packed run and as separate
// tagged values, and both must yield the same three values.
TEST(Messages, RepeatedEnumsReadPackedAndUnpackedAlike)
{
    multicast::Multicast_SearchDeviceRequest packed, unpacked;
    ASSERT_TRUE(packed.ParseFromString(Bytes("2203000102")));
    ASSERT_TRUE(unpacked.ParseFromString(Bytes("200020012002")));
    ASSERT_EQ(packed.device_types_size(), 3);
    ASSERT_EQ(unpacked.device_types_size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(packed.device_types(i), unpacked.device_types(i));
    }
    // Written packed.
    EXPECT_EQ(ToHex(unpacked.SerializeAsString()), "2203000102");

    // The same acceptance check applied to a second message's repeated enum, where the second
    // value must read as SPECIAL.
    multicast::DeviceInfoLimit_StringRule rule;
    ASSERT_TRUE(rule.ParseFromString(Bytes("20032004")));
    ASSERT_EQ(rule.char_classes_size(), 2);
    EXPECT_EQ(rule.char_classes(1), multicast::DeviceInfoLimit_StringRule::SPECIAL);
}

TEST(Messages, UnknownFieldsAndEnumValuesAreKept)
{
    // device_type_id 7 (no such name), then undeclared fields 50 (varint) and 60 (bytes).
    const std::string wire = Bytes("5007"
                                   "900305"
                                   "e20302abcd");
    multicast::DeviceInfo info;
    ASSERT_TRUE(info.ParseFromString(wire));
    // Proto3 enums keep an unnamed number as it is, and unknown fields are kept and written out
    // again. So the bytes round-trip exactly.
    EXPECT_EQ(info.device_type_id(), 7);
    EXPECT_EQ(ToHex(info.SerializeAsString()), ToHex(wire));
}

// Enums are int32 on the wire, so -1 is sign-extended to 64 bits and needs all ten varint bytes.
TEST(Messages, NegativeEnumIsWrittenAsTenByteVarint)
{
    multicast::DeviceInfo info;
    info.set_device_type_id(static_cast<multicast::DeviceType>(-1));
    EXPECT_EQ(ToHex(info.SerializeAsString()), "50ffffffffffffffffff01");
}

TEST(Messages, InvalidUtf8FailsOnlyInStringFields)
{
    // manufactures is a string: invalid UTF-8 fails the whole message.
    const std::string badRequest = Bytes("1a03"
                                         "1a01ff");
    multicast::Multicast message;
    EXPECT_FALSE(message.ParseFromString(badRequest));
    // The same bytes in a bytes field parse.
    const std::string badBytes = Bytes("0a01ff");
    // A bytes field takes any octet, so the same 0xFF parses here. Each ParseFromString clears the
    // message first.
    EXPECT_TRUE(message.ParseFromString(badBytes));
    EXPECT_EQ(message.data_1(0), "\xff");
}

// Tag zero is invalid, so parsing fails. A field read before it stays set, and the field after it
// is never read.
TEST(Messages, FieldKeyZeroStopsParsingKeepingEarlierFields)
{
    const std::string wire = Bytes("0a0141"
                                   "00"
                                   "1a0142");
    multicast::DeviceInfo info;
    EXPECT_FALSE(info.ParseFromString(wire));
    EXPECT_EQ(info.device_type(), "A");
    EXPECT_EQ(info.device_name(), "");
}

struct DatagramCase
{
    const char* name;
    std::string bytes;
    kq_discovery::ReplyDatagram::Kind kind;
};

class ReplyDatagrams : public ::testing::TestWithParam<DatagramCase>
{
};

// ParseReplyDatagram sorts raw bytes into a Kind. Each table row pairs a datagram shape with the
// Kind it must get.
TEST_P(ReplyDatagrams, AreSortedByWhatTheyHold)
{
    const std::string& bytes = GetParam().bytes;
    const auto result = kq_discovery::ParseReplyDatagram(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(result.kind, GetParam().kind);
}

using Kind = kq_discovery::ReplyDatagram::Kind;

// Fewer than two bytes, or a wrong second byte, give UnknownPrefix. A correct prefix without a
// usable reply body gives WrongFormat. A reply body carrying a key, even an empty one, gives
// Reply, and bytes after it do not change that.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyDatagrams,
    ::testing::Values(DatagramCase{"Empty", "", Kind::UnknownPrefix},
                      DatagramCase{"OneByte", Bytes("11"), Kind::UnknownPrefix},
                      DatagramCase{"WrongSecondByte", Bytes("11ab2a00"), Kind::UnknownPrefix},
                      DatagramCase{"PrefixOnly", Bytes("11aa"), Kind::WrongFormat},
                      DatagramCase{"SearchRequestBody", Bytes("11aa1a0310c801"), Kind::WrongFormat},
                      DatagramCase{"ReplyWithoutKey", Bytes("11aa2a030a0101"), Kind::WrongFormat},
                      DatagramCase{"ReplyWithEmptyKey", Bytes("11aa2a021200"), Kind::Reply},
                      DatagramCase{"ReplyThenGarbage",
                                   Bytes("11aa2a0512014b0a00"
                                         "ff"),
                                   Kind::Reply},
                      DatagramCase{"Garbage", Bytes("11aaffffffffffffffffffffff"),
                                   Kind::WrongFormat}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed requester key is used as the device key here. The parsed key must equal the key text
// built from it, and the payload must come back unchanged.
TEST(ReplyDatagram, CarriesKeyAndPayloadBytes)
{
    const auto device = kq_discovery_test::FixedRequesterKey();
    // The explicit length of 10 keeps the leading NUL bytes, which a plain char* constructor would
    // cut off.
    const std::string payload("\x00\x01\x02payload", 10);
    const std::string datagram = kq_discovery_test::ReplyDatagramBytes(device, payload);
    const auto result = kq_discovery::ParseReplyDatagram(
        reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
    ASSERT_EQ(result.kind, Kind::Reply);
    EXPECT_EQ(result.encryptedPayload, payload);
    EXPECT_EQ(result.publicKey, kq_discovery::KeyTextFor(device.PublicKey()));
}
