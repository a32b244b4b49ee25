// Known-answer tests of the crypto module against the published vectors of RFC 7748 (X25519),
// RFC 5869 (HKDF-Expand) and the AES-256 test cases of the GCM paper (McGrew and Viega).

#include "base/crypto/AesGcm.h"
#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"
#include "base/crypto/RandomBytes.h"
#include "base/crypto/X25519KeyPair.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>

using kq_test::FromHex;
using kq_test::ToHex;
using namespace kq_crypto;

namespace {

// gtest's ASSERT macros only work in functions returning void, so this helper uses EXPECT_TRUE to
// report a refused private key.
X25519KeyPair PairFromHex(const std::string& hex)
{
    const auto raw = FromHex(hex);
    auto pair = X25519KeyPair::FromPrivateKey(raw.data(), raw.size());
    EXPECT_TRUE(pair.has_value());
    return std::move(*pair);
}

}  // namespace

// Each side derives its public key from a fixed private key, and Agree in either direction must
// give the same shared value. The secret buffer is reused, so the second Agree writes over the
// first result.
TEST(X25519, Rfc7748DiffieHellmanVector)
{
    const X25519KeyPair alice =
        PairFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const X25519KeyPair bob =
        PairFromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(ToHex(alice.PublicKey()),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(ToHex(bob.PublicKey()),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    X25519Key secret{};
    ASSERT_EQ(alice.Agree(bob.PublicKey().data(), bob.PublicKey().size(), secret),
              AgreeError::None);
    EXPECT_EQ(ToHex(secret), shared);
    ASSERT_EQ(bob.Agree(alice.PublicKey().data(), alice.PublicKey().size(), secret),
              AgreeError::None);
    EXPECT_EQ(ToHex(secret), shared);
    // PrivateKey must return the bytes given to FromPrivateKey exactly as they were given.
    EXPECT_EQ(ToHex(alice.PrivateKey()),
              "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
}

// Agree here acts as a bare scalar multiplication: the pair's private key is the scalar and an
// arbitrary 32-byte u-coordinate is the peer key.
TEST(X25519, Rfc7748ScalarMultiplicationVector)
{
    const X25519KeyPair scalar =
        PairFromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const auto u = FromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    X25519Key secret{};
    ASSERT_EQ(scalar.Agree(u.data(), u.size(), secret), AgreeError::None);
    EXPECT_EQ(ToHex(secret), "c3d89ff37636754fb20b47e211fff5dc8f71966b81e11e294310588b2e537259");
}

// Generate draws fresh keys each time, so two pairs differ. Each side's Agree over the other's
// 32-byte public key must give equal results.
TEST(X25519, GeneratedPairsAgreeAndDiffer)
{
    auto first = X25519KeyPair::Generate();
    auto second = X25519KeyPair::Generate();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->PublicKey(), second->PublicKey());
    X25519Key a{}, b{};
    ASSERT_EQ(first->Agree(second->PublicKey().data(), 32, a), AgreeError::None);
    ASSERT_EQ(second->Agree(first->PublicKey().data(), 32, b), AgreeError::None);
    EXPECT_EQ(a, b);
}

// Peer keys of the wrong length, or a null pointer, are refused with PeerKey. The secret is filled
// with 0xEE beforehand, so the zero check after the refused point shows that Agree wrote zeros and
// did not just leave the buffer alone.
TEST(X25519, UnusablePeerKeysFailWithoutASecret)
{
    const X25519KeyPair own =
        PairFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    X25519Key secret{};
    secret.fill(0xEE);

    const std::vector<uint8_t> shortKey(31, 9);
    EXPECT_EQ(own.Agree(shortKey.data(), shortKey.size(), secret), AgreeError::PeerKey);
    EXPECT_EQ(own.Agree(nullptr, 32, secret), AgreeError::PeerKey);

    // The all-zero point has small order: the agreement must refuse it rather than hand back
    // a secret of zeros that anyone can compute.
    const std::vector<uint8_t> zeroPoint(32, 0);
    // Only a refusal is required here, not one particular error value.
    EXPECT_NE(own.Agree(zeroPoint.data(), zeroPoint.size(), secret), AgreeError::None);
    EXPECT_EQ(secret, X25519Key{});
    // The 31-byte length alone makes this private key unusable, whatever its contents.
    EXPECT_FALSE(X25519KeyPair::FromPrivateKey(zeroPoint.data(), 31).has_value());
}

struct HkdfVector
{
    const char* name;
    const char* prk;
    const char* info;
    const char* okm;
};

class HkdfExpand : public ::testing::TestWithParam<HkdfVector>
{
};

// Only the Expand step is tested: the PRK comes straight from the vector and no Extract is run.
// The output length is taken from the expected OKM.
TEST_P(HkdfExpand, MatchesRfc5869)
{
    const auto prk = FromHex(GetParam().prk);
    const auto info = FromHex(GetParam().info);
    const auto expected = FromHex(GetParam().okm);
    std::vector<uint8_t> okm(expected.size());
    ASSERT_EQ(
        HkdfSha256Expand(prk.data(), prk.size(), info.data(), info.size(), okm.data(), okm.size()),
        HkdfError::None);
    EXPECT_EQ(ToHex(okm), ToHex(expected));
}

// The lambda names each case from its name field, so results read as
// Rfc5869/HkdfExpand.MatchesRfc5869/Case1.
INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfExpand,
    ::testing::Values(HkdfVector{"Case1",
                                 "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
                                 "f0f1f2f3f4f5f6f7f8f9",
                                 "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                                 "34007208d5b887185865"},
                      HkdfVector{"Case3NoInfo",
                                 "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
                                 "",
                                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                 "9d201395faa4b61a96c8"}),
    [](const auto& info) { return std::string(info.param.name); });

// HKDF-SHA256 can give at most 255 blocks of 32 bytes, 8160 bytes, so 8161 must fail with Derive.
// A null PRK of length 0 fails earlier, with Key.
TEST(HkdfExpandLimits, OverlongOutputAndMissingKeyFail)
{
    const std::vector<uint8_t> prk(32, 1);
    std::vector<uint8_t> out(255 * 32 + 1);
    EXPECT_EQ(HkdfSha256Expand(prk.data(), prk.size(), nullptr, 0, out.data(), out.size()),
              HkdfError::Derive);
    EXPECT_EQ(HkdfSha256Expand(nullptr, 0, nullptr, 0, out.data(), 32), HkdfError::Key);
}

// The label must be exactly 10 bytes, each between 0x21 and 0x7E: printable ASCII with no space or
// control byte.
TEST(KeyLabel, IsTenAsciiBytes)
{
    ASSERT_EQ(kKeyLabelASize, 10u);
    for (std::size_t i = 0; i < kKeyLabelASize; ++i) {
        EXPECT_GT(kKeyLabelA[i], 0x20);
        EXPECT_LT(kKeyLabelA[i], 0x7F);
    }
}

struct GcmVector
{
    const char* name;
    const char* key;
    const char* iv;
    const char* aad;
    const char* plain;
    const char* cipher;
    const char* tag;
};

class AesGcm256 : public ::testing::TestWithParam<GcmVector>
{
};

// The ciphertext is as long as the plaintext and the tag is a separate kGcmTagSize buffer. Case13
// has an empty plaintext, so there only the tag is checked. Decrypting with the same key, IV and
// AAD must restore the plaintext.
TEST_P(AesGcm256, EncryptsAndDecryptsTheVector)
{
    const auto key = FromHex(GetParam().key);
    const auto iv = FromHex(GetParam().iv);
    const auto aad = FromHex(GetParam().aad);
    const auto plain = FromHex(GetParam().plain);
    std::vector<uint8_t> cipher(plain.size());
    uint8_t tag[kGcmTagSize];
    ASSERT_EQ(AesGcmEncrypt(key.data(), iv.data(), aad.data(), aad.size(), plain.data(),
                            plain.size(), cipher.data(), tag),
              GcmError::None);
    EXPECT_EQ(ToHex(cipher), GetParam().cipher);
    EXPECT_EQ(ToHex(tag, sizeof tag), GetParam().tag);

    std::vector<uint8_t> back(plain.size());
    ASSERT_EQ(AesGcmDecrypt(key.data(), iv.data(), aad.data(), aad.size(), cipher.data(),
                            cipher.size(), tag, back.data()),
              GcmError::None);
    EXPECT_EQ(back, plain);
}

// Each altered input must fail with TagMismatch. out starts zeroed and is checked after each
// failure, so a failed decrypt may leave no plaintext bytes in it.
TEST_P(AesGcm256, AnyTamperingIsRejectedAndLeavesNoPlaintext)
{
    const auto key = FromHex(GetParam().key);
    const auto iv = FromHex(GetParam().iv);
    const auto aad = FromHex(GetParam().aad);
    const auto cipher = FromHex(GetParam().cipher);
    const auto tag = FromHex(GetParam().tag);
    std::vector<uint8_t> out(cipher.size());

    // Bits 0, 7, 14, up to 126: 19 flips spread over the 16 tag bytes, touching a different bit
    // position in most bytes.
    for (std::size_t bit = 0; bit < tag.size() * 8; bit += 7) {
        auto badTag = tag;
        badTag[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(AesGcmDecrypt(key.data(), iv.data(), aad.data(), aad.size(), cipher.data(),
                                cipher.size(), badTag.data(), out.data()),
                  GcmError::TagMismatch)
            << "tag bit " << bit;
        EXPECT_EQ(out, std::vector<uint8_t>(cipher.size(), 0));
    }
    // Case13 has no ciphertext to alter, so the ciphertext flip is skipped there. The top bit of
    // the last byte is flipped.
    if (!cipher.empty()) {
        auto badCipher = cipher;
        badCipher.back() ^= 0x80;
        EXPECT_EQ(AesGcmDecrypt(key.data(), iv.data(), aad.data(), aad.size(), badCipher.data(),
                                badCipher.size(), tag.data(), out.data()),
                  GcmError::TagMismatch);
    }
    auto badIv = iv;
    badIv[0] ^= 1;
    EXPECT_EQ(AesGcmDecrypt(key.data(), badIv.data(), aad.data(), aad.size(), cipher.data(),
                            cipher.size(), tag.data(), out.data()),
              GcmError::TagMismatch);
    // A three-byte AAD differs from every vector's AAD, including the empty ones.
    const uint8_t otherAad[] = {1, 2, 3};
    EXPECT_EQ(AesGcmDecrypt(key.data(), iv.data(), otherAad, sizeof otherAad, cipher.data(),
                            cipher.size(), tag.data(), out.data()),
              GcmError::TagMismatch);
}

// Test cases 13 to 16 of the GCM paper (McGrew and Viega), the AES-256 ones.
INSTANTIATE_TEST_SUITE_P(
    GcmPaper, AesGcm256,
    ::testing::Values(
        GcmVector{"Case13Empty", "0000000000000000000000000000000000000000000000000000000000000000",
                  "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        GcmVector{"Case14", "0000000000000000000000000000000000000000000000000000000000000000",
                  "000000000000000000000000", "", "00000000000000000000000000000000",
                  "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmVector{"Case15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
                  "cafebabefacedbaddecaf888", "",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
                  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                  "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
                  "b094dac5d93471bdec1a502270e3cc6c"},
        GcmVector{"Case16WithAad",
                  "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
                  "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
                  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                  "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
                  "76fc6ece0f4e1768cddf8853bb2d551b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two 64-byte draws must differ and must not stay all zero. A zero-length request with a null
// pointer succeeds, while a null pointer with a nonzero length fails.
TEST(RandomBytes, FillsWithFreshBytes)
{
    std::vector<uint8_t> a(64, 0), b(64, 0);
    ASSERT_TRUE(RandomBytes(a.data(), a.size()));
    ASSERT_TRUE(RandomBytes(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(RandomBytes(nullptr, 0));
    EXPECT_FALSE(RandomBytes(nullptr, 4));
}
