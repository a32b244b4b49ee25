// The text rule of the HTTP road's parameter file: UTF-8 as RFC 3629 has it, checked as bytes
// come in pieces of any size, and the byte-order mark that is no part of the text.

#include "access/ParamFileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct ParamTextCase
{
    const char* name;
    std::string bytes;
    bool text;
};

const ParamTextCase kTextCases[] = {
    {"empty file", "", true},
    {"ASCII with controls and a zero byte", std::string("a\tb\r\n\x7F\0z", 8), true},
    {"byte-order mark only", "\xEF\xBB\xBF", true},
    {"byte-order mark, then text", "\xEF\xBB\xBF<config/>", true},
    {"two-byte: U+0080 and U+07FF", "\xC2\x80\xDF\xBF", true},
    {"three-byte: U+0800, U+D7FF, U+E000, U+FFFF",
     "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", true},
    {"four-byte: U+10000 and U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
    {"a mark inside the text is a character",
     "a\xEF\xBB\xBF"
     "b",
     true},
    {"Latin-1",
     "Entr\xE9"
     "e caf\xE9",
     false},
    {"overlong two-byte (C0, C1)", "\xC0\xAF", false},
    {"overlong C1", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x80\xAF", false},
    {"overlong three-byte, last of them", "\xE0\x9F\xBF", false},
    {"overlong four-byte", "\xF0\x80\x80\xAF", false},
    {"overlong four-byte, last of them", "\xF0\x8F\xBF\xBF", false},
    {"surrogate U+D800", "\xED\xA0\x80", false},
    {"surrogate U+DFFF", "\xED\xBF\xBF", false},
    {"a surrogate pair written as two", "\xED\xA0\xBD\xED\xB2\xA9", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead F5", "\xF5\x80\x80\x80", false},
    {"byte FF", "ok\xFF", false},
    {"a stray continuation byte", "a\x80", false},
    {"a lead byte followed by ASCII",
     "\xC3"
     "a",
     false},
    {"a three-byte sequence cut after two",
     "\xE2\x82"
     "a",
     false},
    {"cut at the end: two-byte", "abc\xC3", false},
    {"cut at the end: three-byte", "abc\xE2\x82", false},
    {"cut at the end: four-byte", "abc\xF0\x9F\x93", false},
    {"a mark cut at the end", "\xEF\xBB", false},
};

// The bytes fed in pieces of `piece` bytes (the last one shorter).
bool FedInPieces(const std::string& bytes, std::size_t piece)
{
    Utf8Check check;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        check.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    return check.IsWhole();
}

// Each case whole, byte by byte, and split at every place (a character split across pieces,
// a sequence cut at a piece's end that the next piece completes or not).
TEST(ParamFileText, Utf8AsItComesInPieces)
{
    for (const ParamTextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsParamFileText(c.bytes.data(), c.bytes.size()), c.text);
        EXPECT_EQ(FedInPieces(c.bytes, 1), c.text);
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            Utf8Check check;
            check.Feed(c.bytes.data(), split);
            check.Feed(c.bytes.data() + split, c.bytes.size() - split);
            EXPECT_EQ(check.IsWhole(), c.text) << "split at " << split;
        }
    }
}

// A piece that ends inside a character is not whole text until the next piece completes it;
// once a fault is seen, nothing that follows mends it.
TEST(ParamFileText, OpenCharacterAndFaultAcrossPieces)
{
    Utf8Check check;
    EXPECT_TRUE(check.Feed("\xE7\x9B", 2));
    EXPECT_FALSE(check.IsWhole());
    EXPECT_TRUE(check.Feed("\xB8", 1));
    EXPECT_TRUE(check.IsWhole());

    EXPECT_FALSE(check.Feed("\xE7\x9B", 2) && check.Feed("(", 1));
    EXPECT_FALSE(check.Feed("plain text", 10));
    EXPECT_FALSE(check.IsWhole());
}

TEST(ParamFileText, TextBeginsAfterALeadingByteOrderMark)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::size_t offset;
    } cases[] = {
        {"empty", "", 0},
        {"mark only", "\xEF\xBB\xBF", 3},
        {"mark and text", "\xEF\xBB\xBF{}", 3},
        {"text only", "{}", 0},
        {"half a mark", "\xEF\xBB", 0},
        {"a mark after the start", " \xEF\xBB\xBF", 0},
        {"two marks: the second is text", "\xEF\xBB\xBF\xEF\xBB\xBF", 3},
        {"UTF-16 mark", "\xFF\xFE<", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParamTextOffset(c.bytes.data(), c.bytes.size()), c.offset);
    }
}

}  // namespace
