// Texts written into the found-device record's fixed fields: a text too long for its field is
// cut on a UTF-8 character boundary, so a reader never meets half a character.

#include "sdk/common/SearchDevRsp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two-, three- and four-byte characters: U+00E9, U+4E2D, U+1F600.
const std::string kTwo = "\xC3\xA9";
const std::string kThree = "\xE4\xB8\xAD";
const std::string kFour = "\xF0\x9F\x98\x80";

std::string FieldText(const char (&field)[36])
{
    return std::string(field, RecordTextLength(field));
}

struct CutCase
{
    const char* name;
    std::string text;
    std::string expected;
};

// `before` filler bytes, then the character, then filler: the 35-byte limit falls before,
// inside or after the character.
std::string Around(std::size_t before, const std::string& character)
{
    return std::string(before, 'a') + character + std::string(10, 'z');
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(RecordText, LongNamesAreCutOnACharacterBoundary)
{
    const CutCase cases[] = {
        {"two-byte, cut before", Around(35, kTwo), std::string(35, 'a')},
        {"two-byte, cut inside", Around(34, kTwo), std::string(34, 'a')},
        {"two-byte, cut after", Around(33, kTwo), std::string(33, 'a') + kTwo},
        {"three-byte, cut before", Around(35, kThree), std::string(35, 'a')},
        {"three-byte, cut after its first byte", Around(34, kThree), std::string(34, 'a')},
        {"three-byte, cut after its second byte", Around(33, kThree), std::string(33, 'a')},
        {"three-byte, cut after", Around(32, kThree), std::string(32, 'a') + kThree},
        {"four-byte, cut before", Around(35, kFour), std::string(35, 'a')},
        {"four-byte, cut after its first byte", Around(34, kFour), std::string(34, 'a')},
        {"four-byte, cut after its second byte", Around(33, kFour), std::string(33, 'a')},
        {"four-byte, cut after its third byte", Around(32, kFour), std::string(32, 'a')},
        {"four-byte, cut after", Around(31, kFour), std::string(31, 'a') + kFour},
        // Twelve three-byte characters are 36 bytes: eleven fit.
        {"only three-byte characters", Repeat(kThree, 12), Repeat(kThree, 11)},
        {"fits exactly, nothing cut", std::string(33, 'a') + kTwo, std::string(33, 'a') + kTwo},
        {"short text kept whole", "cam " + kFour, "cam " + kFour},
        // Bytes that are not UTF-8 are cut where they fall: nothing valid is lost to them.
        {"stray continuation bytes", std::string(40, '\x80'), std::string(35, '\x80')},
        {"Latin-1 byte before the cut", std::string(34, 'a') + "\xE9" + "bcd",
         std::string(34, 'a') + "\xE9"},
        {"lead byte whose character ended", std::string(33, 'a') + kTwo + "\xA9\xA9",
         std::string(33, 'a') + kTwo},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDevRsp record;
        std::memset(&record, 0x5A, sizeof record);
        SetRecordText(record.szDeviceName, c.text.data(), c.text.size());
        EXPECT_EQ(FieldText(record.szDeviceName), c.expected);
        // Terminated, and every byte after the text zero.
        for (std::size_t i = c.expected.size(); i < sizeof record.szDeviceName; ++i) {
            ASSERT_EQ(record.szDeviceName[i], '\0') << "byte " << i;
        }
        // The neighbouring field is untouched.
        EXPECT_EQ(static_cast<unsigned char>(record.szMacAddr[0]), 0x5A);
    }
}

TEST(RecordText, EveryFieldWidthCutsOnABoundary)
{
    // A 16-byte field holds 15 bytes: a three-byte character starting at byte 14 is left out.
    SearchDevRsp record{};
    const std::string text = std::string(14, '1') + kThree;
    SetRecordText(record.szIp, text.c_str());
    EXPECT_EQ(std::string(record.szIp), std::string(14, '1'));
}

}  // namespace
