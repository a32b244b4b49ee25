// Reply decryption: a healthy reply gives its device; every damaged or foreign reply gives none,
// with the debug line the program has always written.

#include "DebugCapture.h"
#include "DeviceReplyBuilder.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/DiscoveryProtocol.h"
#include "base/discovery/ReplyDecryptor.h"

#include <gtest/gtest.h>

using namespace kq_discovery;
using namespace kq_discovery_test;

namespace {

// Each test gets a decryptor with a fresh key and a generated device key pair. Encrypt seals a
// plaintext for the decryptor's key as that device would.
class ReplyDecryptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_decryptor.NewKey());
        m_device = kq_crypto::X25519KeyPair::Generate();
        ASSERT_TRUE(m_device.has_value());
    }

    std::string DeviceKeyText() const { return KeyTextFor(m_device->PublicKey()); }

    std::string Encrypt(const std::string& plaintext) const
    {
        return EncryptPayload(m_decryptor.KeyText(), *m_device, plaintext);
    }

    ReplyDecryptor m_decryptor;
    std::optional<kq_crypto::X25519KeyPair> m_device;
};

// Compares every record field with the description it was built from.
void ExpectSameDevice(const MulticastDeviceRecord& r, const multicast::DeviceInfo& info)
{
    EXPECT_EQ(r.deviceType, info.device_type());
    EXPECT_EQ(r.deviceVersion, info.device_version());
    EXPECT_EQ(r.deviceName, info.device_name());
    EXPECT_EQ(r.macAddr, info.mac_addr());
    EXPECT_EQ(r.hostName, info.host_name());
    EXPECT_EQ(r.manufacture, info.manufacture());
    EXPECT_EQ(r.p2pId, info.p2p_id());
    EXPECT_EQ(r.ip, info.ip());
    EXPECT_EQ(r.netmask, info.netmask());
    EXPECT_EQ(r.gateway, info.gateway());
    EXPECT_EQ(r.dns1, info.dns1());
    EXPECT_EQ(r.dns2, info.dns2());
    EXPECT_EQ(r.data20, info.data_20());
    EXPECT_EQ(r.data25, info.data_25());
    EXPECT_EQ(r.channelNumber, info.channel_number());
    EXPECT_EQ(r.value9, info.value_9());
    EXPECT_EQ(r.deviceTypeId, info.device_type_id());
    EXPECT_EQ(r.webPort, info.web_port());
    EXPECT_EQ(r.mediaPort, info.media_port());
    EXPECT_EQ(r.dhcp, info.dhcp());
    EXPECT_EQ(r.flag22, info.flag_22());
    EXPECT_EQ(r.flag23, info.flag_23());
    EXPECT_EQ(r.flag24, info.flag_24());
    EXPECT_EQ(r.activated, info.activated());
    EXPECT_EQ(r.flag11, info.flag_11());
    EXPECT_EQ(r.flag12, info.flag_12());
}

TEST_F(ReplyDecryptorTest, HealthyReplyGivesEveryField)
{
    const auto info = FullDeviceInfo(7);
    const auto record = m_decryptor.Decrypt(DeviceKeyText(), Encrypt(SearchResultPlaintext(info)));
    ASSERT_TRUE(record.has_value());
    ExpectSameDevice(*record, info);
}

// The key is read only from the bytes after the first one, up to the key's length. A changed first
// byte and trailing text must still decrypt.
TEST_F(ReplyDecryptorTest, OnlyTheBytesAfterTheLeadingByteAreTheKey)
{
    const auto info = FullDeviceInfo(1);
    std::string keyText = DeviceKeyText();
    keyText[0] = 0x00;            // the leading byte is not examined
    keyText += "trailing bytes";  // nor is anything after the key
    EXPECT_TRUE(m_decryptor.Decrypt(keyText, Encrypt(SearchResultPlaintext(info))).has_value());
}

// A search result without a description still yields a record, and all of its fields equal the
// proto defaults.
TEST_F(ReplyDecryptorTest, SearchResultWithoutDescriptionGivesAnEmptyRecord)
{
    multicast::DecReply reply;
    reply.mutable_search_device();
    const auto record = m_decryptor.Decrypt(DeviceKeyText(), Encrypt(reply.SerializeAsString()));
    ASSERT_TRUE(record.has_value());
    ExpectSameDevice(*record, multicast::DeviceInfo());
}

// Without NewKey the decryptor has no key of its own, so any reply fails and logs the decrypt
// error line.
TEST(ReplyDecryptorNoKey, ReplyBeforeAnyRequestIsADecryptError)
{
    DebugCapture capture;
    ReplyDecryptor decryptor;
    EXPECT_FALSE(decryptor.Decrypt(std::string(33, 'k'), std::string(64, 'p')).has_value());
    EXPECT_TRUE(capture.Contains("Decrypt error"));
}

// Every case must give no record. Only the empty payload is checked for its log line, because the
// other cases may fail at different steps.
TEST_F(ReplyDecryptorTest, DamagedRepliesGiveNoDevice)
{
    const std::string good = Encrypt(SearchResultPlaintext(FullDeviceInfo(2)));
    const std::string key = DeviceKeyText();

    auto flipped = [](std::string s, std::size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    const auto other = kq_crypto::X25519KeyPair::Generate();
    ReplyDecryptor stranger;
    ASSERT_TRUE(stranger.NewKey());

    struct Case
    {
        const char* name;
        std::string key;
        std::string payload;
        const char* line;  // expected debug line, or null
    };
    // The cases cut the key or the payload short, flip single bits, encrypt an empty plaintext, or
    // pair the payload with the wrong key on either side. The last case encrypts more than
    // kPlaintextBufferSize can hold.
    const Case cases[] = {
        {"empty payload", key, "", "Decrypt error"},
        {"key of 32 bytes", key.substr(0, 32), good, nullptr},
        {"payload of 28 bytes", key, good.substr(0, 28), nullptr},
        {"payload of 29 bytes: empty ciphertext", key, Encrypt(""), nullptr},
        {"tag bit flipped", key, flipped(good, good.size() - 1), nullptr},
        {"iv bit flipped", key, flipped(good, good.size() - 20), nullptr},
        {"ciphertext bit flipped", key, flipped(good, 1), nullptr},
        {"key of another device", KeyTextFor(other->PublicKey()), good, nullptr},
        {"encrypted for another requester", key,
         EncryptPayload(stranger.KeyText(), *m_device, SearchResultPlaintext(FullDeviceInfo(2))),
         nullptr},
        {"ciphertext longer than the plaintext buffer", key,
         Encrypt(std::string(kPlaintextBufferSize, '\0')), nullptr},
    };
    for (const Case& c : cases) {
        DebugCapture capture;
        EXPECT_FALSE(m_decryptor.Decrypt(c.key, c.payload).has_value()) << c.name;
        if (c.line != nullptr) {
            EXPECT_TRUE(capture.Contains(c.line)) << c.name;
        }
    }
}

// The reply must fail at the key agreement step and nowhere later.
TEST_F(ReplyDecryptorTest, SmallOrderPeerKeyEndsTheReplyAtKeyAgreement)
{
    DebugCapture capture;
    std::string zeroKey(33, '\0');
    EXPECT_FALSE(m_decryptor.Decrypt(zeroKey, Encrypt(SearchResultPlaintext(FullDeviceInfo(1))))
                     .has_value());
    // The agreement step names itself; no later step runs on a stale secret.
    const QStringList lines = capture.Lines();
    // Exactly one line proves that no later step ran after the agreement failed. Either of the two
    // agreement messages is accepted.
    ASSERT_EQ(lines.size(), 1) << lines.join("|").toStdString();
    EXPECT_TRUE(lines[0] == "Wrong peer" || lines[0] == "Derive output failed ")
        << lines[0].toStdString();
}

// Only a search-device body gives a record. A password result or a body holding only data_1 gives
// none.
TEST_F(ReplyDecryptorTest, OtherResultKindsGiveNoDevice)
{
    multicast::DecReply password;
    password.mutable_set_password()->set_result(multicast::DecReply_SetPassword::CHECK_ERROR);
    EXPECT_FALSE(
        m_decryptor.Decrypt(DeviceKeyText(), Encrypt(password.SerializeAsString())).has_value());
    multicast::DecReply dataOnly;
    dataOnly.set_data_1("just data");
    EXPECT_FALSE(
        m_decryptor.Decrypt(DeviceKeyText(), Encrypt(dataOnly.SerializeAsString())).has_value());
}

// The plaintext retry: junk of 1 to 31 bytes at offset 42.
class JunkAtOffset42 : public ::testing::TestWithParam<int>
{
};

// The 0xFF bytes inserted at offset 42 make the first parse fail, and the decoder's retry must
// still recover the fields written before the junk.
TEST_P(JunkAtOffset42, StillYieldsTheDevice)
{
    // Texts sized so that offset 42 falls on a field boundary of the description.
    multicast::DeviceInfo info;
    info.set_device_type("IPC-TYPE-X");                 // bytes 6 to 17
    info.set_device_version("V1.0.0.build-2024-0101");  // bytes 18 to 41
    info.set_device_name("Lobby camera");
    info.set_host_name("lobby-camera-01.example");
    info.set_manufacture("Maker of things and cameras");
    info.set_mac_addr("00:1a:2b:3c:4d:5e");
    info.set_ip("198.18.1.10");
    info.set_web_port(80);
    info.set_media_port(9000);
    std::string plain = SearchResultPlaintext(info);
    ASSERT_GT(plain.size(), 130u);  // two-byte lengths: the description starts at offset 6
    ASSERT_EQ(static_cast<uint8_t>(plain[42]), 0x1A);  // the device name's key
    const int junk = GetParam();
    // Inserting just before the device name's key splits the description right after the version.
    // That is why type and version are checked for every junk length.
    plain.insert(42, std::string(static_cast<std::size_t>(junk), '\xFF'));

    const auto record =
        DecodeReplyPlaintext(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    ASSERT_TRUE(record.has_value()) << junk;
    EXPECT_EQ(record->deviceType, "IPC-TYPE-X");
    EXPECT_EQ(record->deviceVersion, "V1.0.0.build-2024-0101");
    // When the junk is exactly kJunkMaxSize bytes, removing it restores the plaintext, so every
    // field must come back. Shorter junk may cost the fields after offset 42.
    if (junk == static_cast<int>(kJunkMaxSize)) {
        ExpectSameDevice(*record, info);  // exactly the junk removed: nothing lost
    }
}

// 1 and 31 are the ends of the junk range; 10 and 30 lie between them.
INSTANTIATE_TEST_SUITE_P(Lengths, JunkAtOffset42, ::testing::Values(1, 10, 30, 31));

// At 41 bytes there is no retry, so the failed parse gives nothing. At 42 bytes the retry runs and
// the partly read result is accepted.
TEST(DecodeReplyPlaintext, ShortUnparsablePlaintextGivesNoDevice)
{
    // A search result whose length runs past the end: 41 bytes, and it does not parse.
    std::string plain = "\x12\x7F";
    plain += std::string(39, '\x0A');
    ASSERT_EQ(plain.size(), 41u);
    EXPECT_FALSE(DecodeReplyPlaintext(reinterpret_cast<const uint8_t*>(plain.data()), plain.size())
                     .has_value());
    // The same fault with 42 bytes gets the retry, and the partly read result counts.
    plain += '\x0A';
    EXPECT_TRUE(DecodeReplyPlaintext(reinterpret_cast<const uint8_t*>(plain.data()), plain.size())
                    .has_value());
    // A null buffer of length zero yields no record.
    EXPECT_FALSE(DecodeReplyPlaintext(nullptr, 0).has_value());
}

}  // namespace
