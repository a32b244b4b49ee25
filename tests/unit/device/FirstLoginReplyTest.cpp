// The reader of the first-login query's reply: the digit one separator after the key, and a
// device treated as set up whenever the body does not say otherwise.

#include "access/FirstLoginReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

struct ReplyCase
{
    const char* name;
    std::string body;
    int flag;
};

class FirstLoginReplyTest : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(FirstLoginReplyTest, ReadsTheDigitAfterTheKey)
{
    const ReplyCase& c = GetParam();
    // A copy of exactly the body's bytes, so a read past its end is seen by AddressSanitizer.
    const std::unique_ptr<char[]> bytes(new char[c.body.size()]);
    std::copy(c.body.begin(), c.body.end(), bytes.get());
    EXPECT_EQ(ReadFirstLoginFlag(bytes.get(), c.body.size()), c.flag);
}

const ReplyCase kCases[] = {
    {"NewDevice", "FirstLoginFlag=1\r\n", 1},
    {"SetUpDevice", "FirstLoginFlag=0\r\n", 0},
    {"AnySeparator", "FirstLoginFlag:1", 1},
    {"AfterOtherLines", "MediaPort=9000\r\nFirstLoginFlag=1\r\n", 1},
    {"OtherDigit", "FirstLoginFlag=7", 7},
    {"OnlyTheFirstDigitCounts", "FirstLoginFlag=10", 1},
    {"FirstKeyCounts", "FirstLoginFlag=0FirstLoginFlag=1", 0},
    {"MissingKey", "MediaPort=9000\r\nHttpPort=80\r\n", 0},
    {"EmptyBody", "", 0},
    {"EndsAtTheKey", "MediaPort=9000\r\nFirstLoginFlag", 0},
    {"EndsAtTheSeparator", "MediaPort=9000\r\nFirstLoginFlag=", 0},
    {"NotADigit", "FirstLoginFlag=yes", 0},
    {"BlankValue", "FirstLoginFlag= 1", 0},
    {"KeyIsCaseSensitive", "firstloginflag=1", 0},
    {"CutKey", "FirstLoginFla=1", 0},
    {"ZeroByteBeforeTheKey", std::string("x\0FirstLoginFlag=1", 18), 1},
    {"ZeroByteAsValue", std::string("FirstLoginFlag=\0", 16), 0},
};

INSTANTIATE_TEST_SUITE_P(Bodies, FirstLoginReplyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FirstLoginReply, NullBodyReadsAsSetUp)
{
    EXPECT_EQ(ReadFirstLoginFlag(nullptr, 0), 0);
}

}  // namespace
