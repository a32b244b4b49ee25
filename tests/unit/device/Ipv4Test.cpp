/*
 * Tests ParseIPv4 and IpBytesToText. ParseIPv4 has a form that reads terminated text and a form
 * that reads a pointer and a length. Both return 1 and fill four bytes only for strict dotted
 * decimal, and return 0 otherwise. The table also checks that a failed parse leaves the output
 * alone. IpBytesToText writes dotted decimal only when the text and its terminator fit the given
 * size, and returns the destination or null. A random round trip checks each function against the
 * other.
 */
#include "access/Ipv4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

struct ParseCase
{
    const char* text;
    bool accepted;
    // Read only when accepted is true; the empty braces zero it for the rejected cases.
    uint8_t bytes[4];
};

const ParseCase kParseCases[] = {
    {"0.0.0.0", true, {0, 0, 0, 0}},
    {"255.255.255.255", true, {255, 255, 255, 255}},
    {"192.168.1.10", true, {192, 168, 1, 10}},
    {"10.0.0.2", true, {10, 0, 0, 2}},
    {"1.20.100.0", true, {1, 20, 100, 0}},
    {"256.1.1.1", false, {}},
    {"1.1.1.256", false, {}},
    {"1000.1.1.1", false, {}},
    {"99999999999999999999.1.1.1", false, {}},  // checked after every digit: no overflow
    {"01.2.3.4", false, {}},
    {"1.2.3.04", false, {}},
    {"00.1.2.3", false, {}},
    {"1.2.3", false, {}},
    {"1.2.3.4.", false, {}},
    {".1.2.3.4", false, {}},
    {"1..2.3", false, {}},
    {"1.2..3.4", false, {}},
    {"1.2.3.4.5", false, {}},
    {" 1.2.3.4", false, {}},
    {"1.2.3.4 ", false, {}},
    {"1.2. 3.4", false, {}},
    {"", false, {}},
    {".", false, {}},
    {"1.2.3.a", false, {}},
    {"+1.2.3.4", false, {}},
    {"-1.2.3.4", false, {}},
    {"0x1.2.3.4", false, {}},
    {"1.2.3.4\n", false, {}},
    {"1,2,3,4", false, {}},
    {"::1", false, {}},
    {"localhost", false, {}},
};

TEST(ParseIPv4Test, AcceptsOnlyStrictDottedDecimal)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // Marker bytes show any write made by a failed parse.
        uint8_t out[4] = {0xAA, 0xBB, 0xCC, 0xDD};
        const int result = ParseIPv4(c.text, out);
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(0, std::memcmp(out, c.bytes, 4));
        } else {
            const uint8_t untouched[4] = {0xAA, 0xBB, 0xCC, 0xDD};
            EXPECT_EQ(0, std::memcmp(out, untouched, 4)) << "out written on failure";
        }
    }
}

TEST(ParseIPv4Test, NullArgumentsFail)
{
    uint8_t out[4] = {};
    EXPECT_EQ(0, ParseIPv4(nullptr, out));
    EXPECT_EQ(0, ParseIPv4("1.2.3.4", nullptr));
    // The length form also refuses a null text, even with a nonzero length.
    EXPECT_EQ(0, ParseIPv4(nullptr, 7, out));
}

TEST(ParseIPv4Test, BufferFormReadsExactlyItsLength)
{
    uint8_t out[4] = {};
    // A field filled to its last byte, no terminator: the length bounds the read.
    const char field[7] = {'1', '.', '2', '.', '3', '.', '4'};
    // sizeof field is 7, exactly the text, with no terminator in the array.
    EXPECT_EQ(1, ParseIPv4(field, sizeof field, out));
    const uint8_t expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(out, expected, 4));

    // Shorter length: the trailing part is cut off, leaving a trailing dot.
    EXPECT_EQ(0, ParseIPv4(field, 6, out));
    // A zero byte inside the length is an invalid character, not an end.
    const char withZero[9] = {'1', '.', '2', '.', '3', '.', '4', '\0', '5'};
    EXPECT_EQ(0, ParseIPv4(withZero, sizeof withZero, out));
    // A zero length is empty text and is rejected.
    EXPECT_EQ(0, ParseIPv4(field, 0, out));
}

TEST(IpBytesToTextTest, WritesDottedDecimalWhenItFits)
{
    struct Case
    {
        uint8_t bytes[4];
        std::size_t size;
        const char* expected;  // null: does not fit
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, 16, "255.255.255.255"},
        {{255, 255, 255, 255}, 15, nullptr},
        {{0, 0, 0, 0}, 8, "0.0.0.0"},
        {{0, 0, 0, 0}, 7, nullptr},
        {{10, 0, 0, 2}, 16, "10.0.0.2"},
        {{1, 2, 3, 4}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "(too small)");
        char destination[32];
        // Filling with 'x' lets the refused cases prove that not even the first byte was written.
        std::memset(destination, 'x', sizeof destination);
        char* result = IpBytesToText(c.bytes, destination, c.size);
        if (c.expected) {
            EXPECT_EQ(result, destination);
            EXPECT_STREQ(destination, c.expected);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(destination[0], 'x') << "written although it does not fit";
        }
    }
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(nullptr, IpBytesToText(bytes, nullptr, 16));
}

TEST(IpBytesToTextTest, RoundTripsThroughParse)
{
    // A fixed seed keeps the 2000 random addresses the same on every run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 2000; ++i) {
        const uint8_t bytes[4] = {uint8_t(byte(random)), uint8_t(byte(random)),
                                  uint8_t(byte(random)), uint8_t(byte(random))};
        char text[16];
        ASSERT_NE(nullptr, IpBytesToText(bytes, text, sizeof text));
        uint8_t parsed[4] = {};
        ASSERT_EQ(1, ParseIPv4(text, parsed)) << text;
        EXPECT_EQ(0, std::memcmp(bytes, parsed, 4)) << text;
    }
}

}  // namespace
