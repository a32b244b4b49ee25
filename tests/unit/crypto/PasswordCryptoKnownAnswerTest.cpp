// Known-answer tests of the password protection's primitives: base64 against RFC 4648 section
// 10, PBKDF2-HMAC-SHA256 against the published "password"/"salt" vectors, and the password
// block's key and IV derivation from a fixed shared secret.

#include "base/crypto/AesGcm.h"
#include "base/crypto/Base64.h"
#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"
#include "base/crypto/PasswordSeal.h"
#include "base/crypto/Pbkdf2.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kq_test::FromHex;
using kq_test::ToHex;
using namespace kq_crypto;

namespace {

struct Base64Vector
{
    const char* bytes;
    const char* text;
};

class Base64Rfc4648 : public ::testing::TestWithParam<Base64Vector>
{
};

// The raw bytes are held in a std::string, and Base64Decode returns an optional that is empty when
// the text is refused.
TEST_P(Base64Rfc4648, EncodesAndDecodes)
{
    const std::string bytes = GetParam().bytes;
    EXPECT_EQ(Base64Encode(bytes), GetParam().text);
    const auto decoded = Base64Decode(std::string(GetParam().text));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes);
}

// The seven inputs cover every input length mod 3: 0 needs no padding, 1 needs "==" and 2 needs
// "=".
INSTANTIATE_TEST_SUITE_P(Section10, Base64Rfc4648,
                         ::testing::Values(Base64Vector{"", ""}, Base64Vector{"f", "Zg=="},
                                           Base64Vector{"fo", "Zm8="}, Base64Vector{"foo", "Zm9v"},
                                           Base64Vector{"foob", "Zm9vYg=="},
                                           Base64Vector{"fooba", "Zm9vYmE="},
                                           Base64Vector{"foobar", "Zm9vYmFy"}));

// 3 * 256 = 768 bytes contain every byte value three times and encode to 768 / 3 * 4 = 1024
// characters. No line breaks may be inserted, however long the output.
TEST(Base64, LongInputStaysOnOneLineAndRoundTripsEveryByte)
{
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i) {
        bytes += char(i & 0xFF);
    }
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(text.substr(text.size() - 4), "/f7/");
    EXPECT_EQ(Base64Decode(text), bytes);
}

// 769 bytes gives an empty result, while 768 encoded in the previous test. 1364 characters are 341
// groups, 1023 bytes, and are accepted, so the decode limit lies between 1023 and 1026 bytes.
TEST(Base64, BoundsAndNullInput)
{
    EXPECT_EQ(Base64Encode(std::string(769, 'x')), "");
    EXPECT_EQ(Base64Encode(nullptr, 3), "");
    EXPECT_FALSE(Base64Decode(nullptr, 4).has_value());
    // 1028 characters would decode to 771 bytes: within bounds; 1368 characters to 1026: not.
    EXPECT_TRUE(Base64Decode(std::string(1028, 'A')).has_value());
    EXPECT_FALSE(Base64Decode(std::string(1368, 'A')).has_value());
    EXPECT_EQ(Base64Decode(std::string(1364, 'A'))->size(), 1023u);
}

// Only one text per byte string is accepted: exact padding, the standard alphabet, no whitespace,
// no byte above 0x7F, and zero bits left over.
TEST(Base64, RefusesEverythingButCanonicalText)
{
    const char* const bad[] = {
        "Zg",          // no padding
        "Zg=",         // short padding
        "Zm9v\nYmFy",  // line break
        "Zm9v YmFy",   // blank
        "Zm9=Zm9v",    // padding inside
        "Z===",        // three padding characters
        "====",
        "Zh==",      // unused bits set: "Zg==" is the one text of "f"
        "Zm9=",      // unused bits set
        "Zm9v-_==",  // URL-safe alphabet
        "Zm\x80v",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(Base64Decode(std::string(text)).has_value()) << text;
    }
    // The length 9 keeps the embedded NUL in the string, so the decoder must refuse it instead of
    // stopping there.
    const std::string withZero("Zm9v\0Ymk=", 9);
    EXPECT_FALSE(Base64Decode(withZero).has_value());
}

struct Pbkdf2Vector
{
    const char* password;
    const char* salt;
    int iterations;
    const char* derived;
};

class Pbkdf2Sha256 : public ::testing::TestWithParam<Pbkdf2Vector>
{
};

// Password and salt lengths come from strlen, and the output length from the expected value. The
// last vector asks for 40 bytes, so a second 32-byte block is derived.
TEST_P(Pbkdf2Sha256, MatchesPublishedVector)
{
    const Pbkdf2Vector& v = GetParam();
    const auto expected = FromHex(v.derived);
    std::vector<uint8_t> out(expected.size());
    ASSERT_TRUE(Pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(v.password),
                                 std::strlen(v.password), reinterpret_cast<const uint8_t*>(v.salt),
                                 std::strlen(v.salt), v.iterations, out.data(), out.size()));
    EXPECT_EQ(ToHex(out), ToHex(expected));
}

INSTANTIATE_TEST_SUITE_P(
    PasswordSalt, Pbkdf2Sha256,
    ::testing::Values(
        Pbkdf2Vector{"password", "salt", 1,
                     "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        Pbkdf2Vector{"password", "salt", 2,
                     "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        Pbkdf2Vector{"password", "salt", 4096,
                     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        Pbkdf2Vector{
            "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
            "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"}));

TEST(Pbkdf2, ShortOutputIsThePrefixAndBadCountsFail)
{
    // The authentication digest is as long as the salt: 16 bytes are the first half of 32.
    uint8_t out[16];
    ASSERT_TRUE(Pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>("password"), 8,
                                 reinterpret_cast<const uint8_t*>("salt"), 4, 1, out, sizeof out));
    EXPECT_EQ(ToHex(out, sizeof out), "120fb6cffcf8b32c43e7225256c4f837");
    // out is filled with 0xAA first, so the all-zero check after each refused count shows that a
    // failure clears the output.
    for (int iterations : {0, -1}) {
        std::memset(out, 0xAA, sizeof out);
        EXPECT_FALSE(Pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>("p"), 1,
                                      reinterpret_cast<const uint8_t*>("s"), 1, iterations, out,
                                      sizeof out));
        EXPECT_EQ(ToHex(out, sizeof out), std::string(32, '0'));
    }
}

// Label B must be 9 printable ASCII bytes and must not equal label A.
TEST(KeyLabelB, IsNineAsciiBytesAndDiffersFromLabelA)
{
    ASSERT_EQ(kKeyLabelBSize, 9u);
    for (std::size_t i = 0; i < kKeyLabelBSize; ++i) {
        EXPECT_GT(kKeyLabelB[i], 0x20);
        EXPECT_LT(kKeyLabelB[i], 0x7F);
    }
    EXPECT_NE(std::string(kKeyLabelA), std::string(kKeyLabelB));
}

// The secret bytes are i * 7 + 1: 1, 8, 15 and so on up to 218. The secret is used directly as the
// PRK, with no Extract step. The key is Expand over label A to 32 bytes, and the IV is Expand over
// label A followed by label B, to 12 bytes. Comparing against label B alone shows label A is part
// of the IV's info.
TEST(PasswordSeal, KeyAndIvComeFromLabelAAndLabelAFollowedByB)
{
    X25519Key secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = uint8_t(i * 7 + 1);
    }
    PasswordKey key{};
    PasswordIv iv{};
    ASSERT_TRUE(DerivePasswordKeyAndIv(secret, key, iv));

    uint8_t expectedKey[32];
    ASSERT_EQ(HkdfSha256Expand(secret.data(), secret.size(),
                               reinterpret_cast<const uint8_t*>(kKeyLabelA), kKeyLabelASize,
                               expectedKey, sizeof expectedKey),
              HkdfError::None);
    EXPECT_EQ(ToHex(key), ToHex(expectedKey, sizeof expectedKey));

    const std::string both = std::string(kKeyLabelA) + kKeyLabelB;
    uint8_t expectedIv[12];
    uint8_t labelBOnly[12];
    ASSERT_EQ(HkdfSha256Expand(secret.data(), secret.size(),
                               reinterpret_cast<const uint8_t*>(both.data()), both.size(),
                               expectedIv, sizeof expectedIv),
              HkdfError::None);
    ASSERT_EQ(HkdfSha256Expand(secret.data(), secret.size(),
                               reinterpret_cast<const uint8_t*>(kKeyLabelB), kKeyLabelBSize,
                               labelBOnly, sizeof labelBOnly),
              HkdfError::None);
    EXPECT_EQ(ToHex(iv), ToHex(expectedIv, sizeof expectedIv));
    EXPECT_NE(ToHex(iv), ToHex(labelBOnly, sizeof labelBOnly));
}

// The sealed block is the ciphertext, as long as the password, then the 12-byte IV, then the
// 16-byte tag: 28 bytes more than the password. The device agrees with peerPublicKey, derives the
// same key and IV, and decrypts with no AAD. The 0xE9 byte shows that bytes above 0x7F pass
// through unchanged.
TEST(PasswordSeal, DeviceOpensTheBlockWithItsPrivateKey)
{
    auto device = X25519KeyPair::Generate();
    ASSERT_TRUE(device.has_value());
    const std::string password = "Adm1n\xE9!";
    SealedPassword sealed;
    ASSERT_EQ(SealPassword(device->PublicKey().data(), 32,
                           reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                           sealed),
              SealError::None);
    ASSERT_EQ(sealed.sealed.size(), password.size() + 28);

    X25519Key secret{};
    ASSERT_EQ(device->Agree(sealed.peerPublicKey.data(), 32, secret), AgreeError::None);
    PasswordKey key{};
    PasswordIv iv{};
    ASSERT_TRUE(DerivePasswordKeyAndIv(secret, key, iv));
    const uint8_t* sentIv = sealed.sealed.data() + password.size();
    EXPECT_EQ(ToHex(sentIv, 12), ToHex(iv));
    std::string plain(password.size(), '\0');
    ASSERT_EQ(AesGcmDecrypt(key.data(), iv.data(), nullptr, 0, sealed.sealed.data(),
                            password.size(), sentIv + 12, reinterpret_cast<uint8_t*>(&plain[0])),
              GcmError::None);
    EXPECT_EQ(plain, password);
}

// An empty password leaves no ciphertext, only the 12-byte IV and the 16-byte tag.
TEST(PasswordSeal, EmptyPasswordGivesIvAndTagOnly)
{
    auto device = X25519KeyPair::Generate();
    ASSERT_TRUE(device.has_value());
    SealedPassword sealed;
    ASSERT_EQ(SealPassword(device->PublicKey().data(), 32, nullptr, 0, sealed), SealError::None);
    EXPECT_EQ(sealed.sealed.size(), 28u);
}

// A device key must be 32 bytes, non-null, and give a usable agreement. sealed stays empty after
// these refusals, so a failed seal leaves no partial block.
TEST(PasswordSeal, RefusesDeviceKeysThatAreNot32UsableBytes)
{
    auto device = X25519KeyPair::Generate();
    ASSERT_TRUE(device.has_value());
    const uint8_t plain[] = {'p'};
    SealedPassword sealed;
    EXPECT_EQ(SealPassword(device->PublicKey().data(), 31, plain, 1, sealed), SealError::DeviceKey);
    EXPECT_EQ(SealPassword(nullptr, 32, plain, 1, sealed), SealError::DeviceKey);
    // The all-zero point gives an all-zero secret, which OpenSSL refuses.
    const uint8_t zero[32] = {};
    EXPECT_EQ(SealPassword(zero, 32, plain, 1, sealed), SealError::DeviceKey);
    EXPECT_TRUE(sealed.sealed.empty());
}

}  // namespace
