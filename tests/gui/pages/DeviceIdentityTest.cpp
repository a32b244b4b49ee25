// The pure tables of the device information page: the address that follows another (and the
// stepped range built from it), the bytes of the identity parameter record and the checks of the
// identity rows before anything is sent.

#include "pages/deviceinfo/DeviceIdentity.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One row of the NextIp table: name becomes the test's suffix, and next is compared as a whole
// string with what NextIp returns for address.
struct NextIpCase
{
    const char* name;
    QString address;
    QString next;  // empty: none follows
};

class NextIpTest : public ::testing::TestWithParam<NextIpCase>
{
};

TEST_P(NextIpTest, FollowsOrRefuses)
{
    // NextIp signals refusal with an empty string, so each refused case in the table lists "" as
    // its next.
    EXPECT_EQ(NextIp(GetParam().address), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextIpTest,
    ::testing::Values(
        NextIpCase{"last_part", "192.168.1.1", "192.168.1.2"},
        NextIpCase{"through_255", "192.168.1.254", "192.168.1.255"},
        NextIpCase{"carry", "192.168.1.255", "192.168.2.0"},
        NextIpCase{"carry_twice", "10.0.255.255", "10.1.0.0"},
        NextIpCase{"carry_to_first", "9.255.255.255", "10.0.0.0"},
        NextIpCase{"zero", "0.0.0.0", "0.0.0.1"}, NextIpCase{"last_address", "255.255.255.255", ""},
        NextIpCase{"leading_zero_first", "01.2.3.4", ""},
        NextIpCase{"leading_zero_last", "1.2.3.04", ""}, NextIpCase{"three_parts", "1.2.3", ""},
        NextIpCase{"five_parts", "1.2.3.4.5", ""}, NextIpCase{"empty_part", "1..2.3", ""},
        NextIpCase{"part_above_255", "256.1.1.1", ""},
        NextIpCase{"trailing_letter", "10.0.0.1x", ""}, NextIpCase{"blank", " 1.2.3.4", ""},
        NextIpCase{"empty", "", ""},
        NextIpCase{"not_latin1", QStringLiteral("1.2.3.4") + QChar(0x4E00), ""},
        // 260 bytes and more are not looked at (with a valid address at their end).
        NextIpCase{"long_text", QString(256, QLatin1Char('1')) + "1.2.3.4", ""},
        NextIpCase{"text_of_260", QString(253, QLatin1Char('0')) + "1.2.3.4", ""}),
    [](const ::testing::TestParamInfo<NextIpCase>& info) { return info.param.name; });

TEST(SteppedAddressesTest, RangeInTheOrderGivenOrNothing)
{
    EXPECT_EQ(SteppedAddresses("192.168.1.254", 3),
              (QStringList{"192.168.1.254", "192.168.1.255", "192.168.2.0"}));
    EXPECT_EQ(SteppedAddresses("255.255.255.254", 2),
              (QStringList{"255.255.255.254", "255.255.255.255"}));
    EXPECT_EQ(SteppedAddresses("255.255.255.255", 1), QStringList{"255.255.255.255"});
    // A range that would run past the last address is given to none of the devices.
    EXPECT_TRUE(SteppedAddresses("255.255.255.254", 3).isEmpty());
    // Starting at the last address, count 2 needs one address beyond it, so the whole range is
    // refused rather than cut short.
    EXPECT_TRUE(SteppedAddresses("255.255.255.255", 2).isEmpty());
    // A start that NextIp refuses gives nothing, even when count is 1 and no step is taken.
    EXPECT_TRUE(SteppedAddresses("10.0.0.1x", 1).isEmpty());
    // A count of 0 gives an empty list and no addresses.
    EXPECT_TRUE(SteppedAddresses("10.0.0.1", 0).isEmpty());
}

// ---- The identity record ----

using Block = uint8_t[sizeof(DeviceIdentityBlock)];

// Reads four bytes of the block as a little-endian unsigned value, lowest byte first. For example,
// bytes 08 04 00 00 give 0x408, which is 1032. offset + 3 must lie inside the block.
uint32_t Word(const Block& block, std::size_t offset)
{
    return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 |
           uint32_t(block[offset + 2]) << 16 | uint32_t(block[offset + 3]) << 24;
}

// Whether every byte in [from, to) is zero.
bool Zero(const Block& block, std::size_t from, std::size_t to)
{
    // An empty range (from == to) is all zero and returns true.
    for (std::size_t i = from; i < to; ++i) {
        if (block[i] != 0) {
            return false;
        }
    }
    return true;
}

// The block is filled with 0xAA first, so any byte that BuildIdentityBlock does not write still
// reads 0xAA and fails the Zero checks. The test therefore proves every byte of the block is
// written.
TEST(IdentityBlockTest, DeviceNameAloneSetsOnlyItsFieldAndBit)
{
    IdentityValues values;
    values.deviceName = QStringLiteral("Gate-7");
    Block block;
    std::memset(block, 0xAA, sizeof block);
    ASSERT_TRUE(BuildIdentityBlock(values, block));
    EXPECT_EQ(Word(block, 0), 1032u);
    EXPECT_EQ(Word(block, 4), 0x20u);
    // Bytes 8 to 167 hold the fields before the device name; here they must be cleared, not left
    // at 0xAA.
    EXPECT_TRUE(Zero(block, 8, 168));
    EXPECT_EQ(std::memcmp(block + 168, "Gate-7", 6), 0);
    // "Gate-7" takes six bytes, from 168 up to 174. Everything after it must be zero, which covers
    // both the terminator and the rest of the block.
    EXPECT_TRUE(Zero(block, 174, sizeof block));
}

TEST(IdentityBlockTest, EveryFieldAtItsOffsetWithItsBit)
{
    IdentityValues values;
    values.mainBoardName = QStringLiteral("KQ-DM-A");
    values.productType = QStringLiteral("P");
    values.deviceType = QStringLiteral("D");
    values.deviceName = QStringLiteral("N");
    values.customType = QStringLiteral("C");
    // -2 is written as an eight-byte two's-complement value, which is why the expected bytes at
    // 232 are FE followed by seven FF.
    values.functionCode = -2;
    Block block;
    ASSERT_TRUE(BuildIdentityBlock(values, block));
    // 0x02 and 0x04 are never set.
    EXPECT_EQ(Word(block, 4), 0x01u | 0x08u | 0x10u | 0x20u | 0x40u | 0x80u);
    // The compare length is one more than the text, so it also checks the NUL that ends the
    // literal. "KQ-DM-A" has 7 characters plus the NUL, and "P" has 1 plus the NUL.
    EXPECT_EQ(std::memcmp(block + 16, "KQ-DM-A", 8), 0);
    EXPECT_EQ(std::memcmp(block + 72, "P", 2), 0);
    EXPECT_EQ(std::memcmp(block + 136, "D", 2), 0);
    EXPECT_EQ(std::memcmp(block + 168, "N", 2), 0);
    EXPECT_EQ(std::memcmp(block + 200, "C", 2), 0);
    const uint8_t minusTwo[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(block + 232, minusTwo, 8), 0);
    // The function code ends at 240, and nothing after it may be written.
    EXPECT_TRUE(Zero(block, 240, sizeof block));
}

TEST(IdentityBlockTest, FunctionCodeIsLittleEndianInt64)
{
    IdentityValues values;
    values.functionCode = 0x0102030405060708LL;
    Block block;
    ASSERT_TRUE(BuildIdentityBlock(values, block));
    // With only the function code given, 0x80 is the only bit set in the word at 4.
    EXPECT_EQ(Word(block, 4), 0x80u);
    const uint8_t expected[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(block + 232, expected, 8), 0);
    // No text field is written at all, so every byte from 8 up to the function code at 232 stays
    // zero.
    EXPECT_TRUE(Zero(block, 8, 232));
}

// field chooses which text the case fills in; fits is the answer expected from both
// IdentityTextFits and BuildIdentityBlock.
struct FitCase
{
    const char* name;
    IdentityText field;
    QString text;
    bool fits;
};

class IdentityFitTest : public ::testing::TestWithParam<FitCase>
{
};

// A text fills its field up to the byte before the last, never beyond and never cut.
TEST_P(IdentityFitTest, WholeOrRefused)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(IdentityTextFits(c.field, c.text), c.fits);
    IdentityValues values;
    // Puts the text into the member that matches field, so that BuildIdentityBlock sees the same
    // input that IdentityTextFits judged.
    switch (c.field) {
    case IdentityText::MainBoardName: values.mainBoardName = c.text; break;
    case IdentityText::ProductType: values.productType = c.text; break;
    case IdentityText::DeviceType: values.deviceType = c.text; break;
    case IdentityText::DeviceName: values.deviceName = c.text; break;
    case IdentityText::CustomType: values.customType = c.text; break;
    }
    Block block;
    std::memset(block, 0xAA, sizeof block);
    // A refused text makes the whole build fail. block[0] still being 0xAA shows that nothing was
    // written before the refusal.
    ASSERT_EQ(BuildIdentityBlock(values, block), c.fits);
    if (!c.fits) {
        EXPECT_EQ(block[0], 0xAA);  // untouched
        return;
    }
    const QByteArray bytes = c.text.toUtf8();
    // These offsets are indexed by int(c.field). This holds only while the IdentityText values run
    // from 0 in the order main board name, product type, device type, device name, custom type.
    const std::size_t offsets[] = {16, 72, 136, 168, 200};
    const std::size_t offset = offsets[int(c.field)];
    EXPECT_EQ(std::memcmp(block + offset, bytes.constData(), std::size_t(bytes.size())), 0);
    // The byte right after the text must be its terminating zero.
    EXPECT_EQ(block[offset + std::size_t(bytes.size())], 0);
}

const QString kHan = QString(QChar(0x4E2D));  // three bytes of UTF-8

// The field sizes follow from the offsets: the board name has 72 - 16 = 56 bytes, so 55 characters
// fit. The product type has 136 - 72 = 64 bytes, so 63 fit. The device type, device name and
// custom type have 32 bytes each, so 31 fit and a 32-character name is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IdentityFitTest,
    ::testing::Values(
        FitCase{"board_55", IdentityText::MainBoardName, QString(55, 'A'), true},
        FitCase{"board_56", IdentityText::MainBoardName, QString(56, 'A'), false},
        FitCase{"board_80", IdentityText::MainBoardName, QString(80, 'A'), false},
        FitCase{"product_63", IdentityText::ProductType, QString(63, 'p'), true},
        FitCase{"product_64", IdentityText::ProductType, QString(64, 'p'), false},
        FitCase{"type_31", IdentityText::DeviceType, QString(31, 't'), true},
        FitCase{"name_32", IdentityText::DeviceName, QString(32, 'n'), false},
        FitCase{"custom_31", IdentityText::CustomType, QString(31, 'c'), true},
        // 28 + 3 bytes end exactly at the last byte before the terminator.
        FitCase{"multibyte_at_end", IdentityText::DeviceName, QString(28, 'n') + kHan, true},
        // 29 + 3 bytes would leave no room for it: refused, not cut inside the character.
        FitCase{"multibyte_across_end", IdentityText::DeviceName, QString(29, 'n') + kHan, false}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

// The first fault of the identity rows wins; each names its text and its row.
TEST(IdentityInputTest, GivesTheTextAndTheRowOfTheFirstFault)
{
    const QStringList prefixes = {"KQ-DM-", "KQ-CM-"};
    // This value is passed in and returned unchanged as the verdict text for every board-name
    // fault; the test checks only that it comes back.
    const int boardNameText = 105;
    // Rows: key id, board id, main board name, product type, device type, device name,
    // function code, custom type; a null text leaves the row unticked.
    using F = InputField;
    // Builds an IdentityInput by ticking each listed row with its text, in the order given. Rows
    // that are not listed stay unticked.
    auto rows = [](std::initializer_list<std::pair<InputField, QString>> ticked) {
        IdentityInput input;
        for (const auto& [row, text] : ticked) {
            input.Tick(row, text);
        }
        return input;
    };
    // The key-id cases compare the value, not the text length: 0x1FFFFFFFF needs 33 bits and is
    // refused, while sixteen hex digits with leading zeros still fit in 32 bits. An empty ticked
    // row wins over an earlier malformed key, and the board name is checked before the function
    // code.
    const struct
    {
        const char* name;
        IdentityInput input;
        InputVerdict expected;
    } cases[] = {
        {"nothing ticked", rows({}), {kIdentityRequiredText, InputField::None}},
        {"ticked but empty",
         rows({{F::DeviceName, ""}}),
         {kIdentityRequiredText, InputField::DeviceName}},
        {"all good",
         rows({{F::KeyId, "0x1AF"},
               {F::BoardId, "B1"},
               {F::MainBoardName, "KQ-DM-X"},
               {F::FunctionCode, "-42"},
               {F::CustomType, "c"}}),
         {}},
        {"untyped rows are not read", rows({{F::DeviceType, "t"}}), {}},
        {"board name without prefix",
         rows({{F::MainBoardName, "XX-DM-A"}}),
         {boardNameText, InputField::MainBoardName}},
        {"board name not ending upper-case",
         rows({{F::MainBoardName, "KQ-CM-a"}}),
         {boardNameText, InputField::MainBoardName}},
        {"function code not a number",
         rows({{F::FunctionCode, "12a"}}),
         {kFunctionCodeText, InputField::FunctionCode}},
        {"board id of 17",
         rows({{F::BoardId, QString(17, 'b')}}),
         {kBoardIdText, InputField::BoardId}},
        {"key id without 0x", rows({{F::KeyId, "1AF"}}), {kKeyIdText, InputField::KeyId}},
        {"key id not hexadecimal", rows({{F::KeyId, "0x1G"}}), {kKeyIdText, InputField::KeyId}},
        {"key id of 33 bits",
         rows({{F::KeyId, "0x1FFFFFFFF"}}),
         {kIdentityTooLongText, InputField::KeyId}},
        {"key id with leading zeros", rows({{F::KeyId, "0x00000000FFFFFFFF"}}), {}},
        {"board id of 16 characters but 32 bytes",
         rows({{F::BoardId, QString(16, QChar(0x00E9))}}),
         {kIdentityTooLongText, InputField::BoardId}},
        {"device name beyond its field",
         rows({{F::DeviceName, QString(32, 'n')}}),
         {kIdentityTooLongText, InputField::DeviceName}},
        {"empty row before a bad key",
         rows({{F::KeyId, "zz"}, {F::CustomType, ""}}),
         {kIdentityRequiredText, InputField::CustomType}},
        {"board name before function code",
         rows({{F::MainBoardName, "bad"}, {F::FunctionCode, "x"}}),
         {boardNameText, InputField::MainBoardName}},
    };
    for (const auto& c : cases) {
        const InputVerdict verdict = CheckIdentityInput(c.input, prefixes, boardNameText);
        // The case name is streamed into the failure message, so a failing row of the table names
        // itself.
        EXPECT_EQ(verdict.text, c.expected.text) << c.name;
        // The field is compared as int so that gtest can print both sides of the enum when they
        // differ.
        EXPECT_EQ(int(verdict.field), int(c.expected.field)) << c.name;
    }
}

}  // namespace
