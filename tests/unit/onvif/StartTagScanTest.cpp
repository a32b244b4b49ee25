// The start tag scan of answer bodies: where a tag ends as the SOAP engine reads it, what it
// counts and what it skips, and the same verdict however the body arrives in pieces.

#include "onvif/onvif_client/start_tag_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether the body is taken whole, fed at once, byte by byte, and cut in two at every point.
bool Accepted(const std::string& body, size_t limit)
{
    nvc::StartTagScan whole(limit);
    const bool accepted = whole.Feed(body.data(), body.size());

    nvc::StartTagScan bytes(limit);
    for (char c : body) {
        bytes.Feed(&c, 1);
    }
    EXPECT_EQ(!bytes.Refused(), accepted) << "byte by byte";
    for (size_t cut = 1; cut < body.size(); ++cut) {
        nvc::StartTagScan halves(limit);
        halves.Feed(body.data(), cut);
        halves.Feed(body.data() + cut, body.size() - cut);
        EXPECT_EQ(!halves.Refused(), accepted) << "cut at " << cut;
    }
    return accepted;
}

struct Row
{
    const char* name;
    std::string body;
    bool accepted;
};

// A tag of at most 16 bytes is taken.
constexpr size_t kSmall = 16;

TEST(StartTagScan, EndsATagWhereTheEngineDoes)
{
    const Row rows[] = {
        {"tag of the limit's length", "<a bbbbbbbbbbbb>", true},
        {"one byte longer", "<a bbbbbbbbbbbbb>", false},
        {"text between tags is not counted", "<a>" + std::string(100, 't') + "</a>", true},
        {"blanks inside the tag are counted", "<a" + std::string(20, ' ') + ">", false},
        {"a > in double quotes does not end it", "<a b=\"x>yyyyyyyyyyyyy\">", false},
        {"a > in single quotes does not end it", "<a b='x\">yyyyyyyyyyy'>", false},
        {"the other quote does not close a value", "<a b='\"'>" + std::string(40, 't'), true},
        {"a short quoted > is taken", "<a b=\"x>y\"/>" + std::string(40, 't'), true},
        // The engine reads up to seven bytes after & as the entity, a quote among them.
        {"a quote inside an entity does not close", "<a b=\"&a\"c;>yyyyyyyyyyy\">", false},
        {"an entity ends at its ;", "<a b=\"&#34;\">" + std::string(40, 't'), true},
        // After an unquoted value the engine reads on past >.
        {"an unquoted value's > does not end it", "<a b=1>cccccccccccc>", false},
        {"a > right after = does not end it", "<a b=>cccccccccccccc>", false},
        // After / the next byte that is not blank ends the tag, whatever it is.
        {"/ ends at the next byte", "<a / x" + std::string(40, 'y'), true},
        {"an end tag", "<a></a   " + std::string(40, 'y'), true},
        // Which no well-formed answer has: the rest counts as the tag.
        {"< inside a value", "<a b=\"<\">" + std::string(20, 't'), false},
        {"< as an attribute's name", "<a <>" + std::string(20, 't'), false},
        {"a declaration counts as a tag", "<!DOCTYPE xxxxxxxxxxxxxx>", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Accepted(row.body, kSmall), row.accepted) << row.name;
    }
}

TEST(StartTagScan, SkipsCommentsCdataAndInstructionsOnlyWhereEveryReaderDoes)
{
    const std::string longTag = "<a bbbbbbbbbbbbbbbbbbbbbbbbbbbb>";
    const Row rows[] = {
        {"a tag inside a comment", "<!-- " + longTag + " \"' -->", true},
        {"a tag inside CDATA", "<![CDATA[ " + longTag + " ]]]>", true},
        {"a tag inside an instruction", "<?pi " + longTag + " ?>", true},
        {"the tag after a CDATA section", "<![CDATA[ x ]]>" + longTag, false},
        // One reader ends a comment at the first > after its first "--", another at "-->":
        // what follows the first is a tag to one of them.
        {"a tag after a comment's first -- and >", "<!-- -- > " + longTag + " -->", false},
        {"a tag after an instruction's first ? and >", "<? ? > " + longTag + " ?>", false},
        // The engine skips markup after "<" and blanks; the text reader takes it as a tag.
        {"a blank before !", "< !-- " + longTag + " -->", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Accepted(row.body, kSmall), row.accepted) << row.name;
    }
}

std::string Envelope(const std::string& attributes)
{
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"urn:env\"" + attributes +
           "><env:Body><x/></env:Body></env:Envelope>";
}

TEST(StartTagScan, TheClientsLimitIsSixtyFourKiB)
{
    std::string storm;
    for (int i = 0; storm.size() < 190 * 1000; ++i) {
        storm += " a" + std::to_string(i) + "=\"\"";
    }
    // Just under the limit, with a > in a quoted value.
    const std::string quoted =
        " b=\"x>y\" c=\"" + std::string(nvc::kMaxStartTagBytes - 100, 'v') + "\"";
    nvc::StartTagScan scan;
    const std::string stormed = Envelope(storm);
    EXPECT_FALSE(scan.Feed(stormed.data(), stormed.size()));
    scan.Reset();
    const std::string taken = Envelope(quoted);
    EXPECT_TRUE(scan.Feed(taken.data(), taken.size()));
}

TEST(StartTagScan, StaysRefusedUntilReset)
{
    nvc::StartTagScan scan(kSmall);
    const std::string body = "<a bbbbbbbbbbbbbbbbbbbb>";
    EXPECT_FALSE(scan.Feed(body.data(), body.size()));
    EXPECT_FALSE(scan.Feed("<a/>", 4));
    EXPECT_TRUE(scan.Refused());
    scan.Reset();
    EXPECT_TRUE(scan.Feed("<a/>", 4));
}

}  // namespace
