// The start tag scan of answer bodies: where a tag ends as the SOAP engine reads it, what it
// counts and what it skips, and the same verdict however the body arrives in pieces.

#include "onvif/onvif_client/start_tag_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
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
        // The readers end these in different places: the rest counts as one tag.
        {"a -- inside a comment", "<!-- -- -->" + std::string(20, 't'), false},
        {"a ? inside an instruction", "<?pi a?b ?>" + std::string(20, 't'), false},
        {"a comment's -- before --->", "<!-- a --->" + std::string(40, 't'), true},
        {"an instruction's ? before ?\?>", "<?pi a ?\?>" + std::string(40, 't'), true},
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

namespace {

struct CountRow
{
    const char* name;
    std::string body;
    nvc::AnswerCounts counts;
};

void ExpectCounts(const nvc::AnswerCounts& got, const nvc::AnswerCounts& want, const char* how)
{
    EXPECT_EQ(got.attributes, want.attributes) << how;
    EXPECT_EQ(got.attributeNames, want.attributeNames) << how;
    EXPECT_EQ(got.idElements, want.idElements) << how;
    EXPECT_EQ(got.nameWalks, want.nameWalks) << how;
    EXPECT_EQ(got.detailElements, want.detailElements) << how;
    EXPECT_EQ(got.laterBodyElements, want.laterBodyElements) << how;
    EXPECT_EQ(got.declarations, want.declarations) << how;
}

// The counts of `body`, fed at once, byte by byte and cut in two at every point.
void ExpectCountsHoweverItArrives(const std::string& body, const nvc::AnswerCounts& want)
{
    nvc::StartTagScan whole;
    EXPECT_TRUE(whole.Feed(body.data(), body.size()));
    ExpectCounts(whole.Counts(), want, "whole");
    nvc::StartTagScan bytes;
    for (char c : body) {
        bytes.Feed(&c, 1);
    }
    ExpectCounts(bytes.Counts(), want, "byte by byte");
    for (size_t cut = 1; cut < body.size(); ++cut) {
        nvc::StartTagScan halves;
        halves.Feed(body.data(), cut);
        halves.Feed(body.data() + cut, body.size() - cut);
        ExpectCounts(halves.Counts(), want, ("cut at " + std::to_string(cut)).c_str());
    }
}

// Walks: for each tag (end tags too) and each attribute, the names met before it.
TEST(StartTagScan, CountsTheAnswersAttributesNamesAndIdsHoweverItArrives)
{
    const CountRow rows[] = {
        {"every form of attribute", "<a b=\"1\" c='2' d=3 e f = \"4\">t</a>", {5, 5, 0, 15}},
        {"names met again are one name",
         "<a b=\"1\" c=\"2\"/><x b=\"3\"/><y c=\"4\" b=\"5\"/>",
         {5, 2, 0, 11}},
        {"namespace declarations are attributes",
         "<a xmlns:p=\"u\" xmlns=\"v\" p:b=\"1\">",
         {3, 3, 0, 3, 0, 0, 2}},
        {"an id, a prefixed id, an element with two",
         "<a id=\"1\"/><b p:id=\"2\"/><c id=\"3\" q:id=\"4\"/>",
         {4, 3, 3, 8}},
        {"names that only look like an id", "<a idx=\"1\" pid=\"2\" id:x=\"3\"/>", {3, 3, 0, 3}},
        {"a value without a name has an empty one", "<a b=\"1\" =\"2\" =\"3\">", {3, 2, 0, 3}},
        {"nothing outside tags, nor in end tags",
         "<!-- <a b=\"1\"> --><![CDATA[<a c=\"1\">]]>"
         "<?x d=\"1\"?>b=\"1\" id=\"2\"</a>",
         {0, 0, 0, 0}},
        {"a > in a value does not end the names", "<a b=\"x>y\" c=\"1\"/>", {2, 2, 0, 1}},
        {"an entity in a value", "<a b=\"&quot;c=&quot;\" d=\"1\"/>", {2, 2, 0, 1}},
        // A name counts once per 1,023 bytes.
        {"a name longer than the engine keeps",
         "<a " + std::string(1023, 'n') + "m=\"1\">",
         {2, 2, 0, 1}},
    };
    for (const CountRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectCountsHoweverItArrives(row.body, row.counts);
    }
}

// A SOAP 1.2 envelope whose header holds `header` and whose body holds `body`; no attributes.
std::string Soap(const std::string& header, const std::string& body)
{
    return "<?xml version=\"1.0\"?><e:Envelope><e:Header>" + header + "</e:Header><e:Body>" + body +
           "</e:Body></e:Envelope>";
}

// A fault whose Detail holds `detail`.
std::string Fault(const std::string& detail)
{
    return "<e:Fault><e:Code><e:Value>e:Sender</e:Value></e:Code><e:Reason><e:Text>no</e:Text>"
           "</e:Reason><e:Detail>" +
           detail + "</e:Detail></e:Fault>";
}

// `count` empty elements.
std::string Elements(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "<z:i/>";
    }
    return body;
}

// The elements the engine matches against every name it knows: those of a fault's Detail and
// those of the Body after the answer, wherever a reader of the engine may take them to be.
TEST(StartTagScan, CountsTheElementsOfAFaultsDetailAndOfTheBodyAfterTheAnswer)
{
    const std::string answer = "<r:Answer><r:Item>1</r:Item><r:Item>2</r:Item></r:Answer>";
    const std::string three = "<z:a><z:b/></z:a><z:a/><z:a>t</z:a>";
    const CountRow rows[] = {
        {"an answer with a header", Soap("<h:A>1</h:A><h:B/>", answer), {}},
        {"a fault's Detail, its grandchildren aside", Soap("", Fault(three)), {0, 0, 0, 0, 3, 0}},
        {"a SOAP 1.1 detail",
         Soap("",
              "<e:Fault><faultcode>e:Client</faultcode><detail>" + three + "</detail></e:Fault>"),
         {0, 0, 0, 0, 3, 0}},
        {"elements after the answer and after the Body",
         Soap("", answer + three) + "<z:late/>",
         {0, 0, 0, 0, 0, 4}},
        {"a Detail and a Body deeper than the envelope's",
         Soap("<h:Body>" + three + "</h:Body>",
              "<r:Answer><r:Fault><r:Detail>" + three + "</r:Detail></r:Fault></r:Answer>"),
         {}},
        {"markup is no element",
         Soap("", answer + "<!-- <z:a/> --><![CDATA[<z:a/>]]><?p <z:a/>?>"),
         {}},
        // A reader that skips content takes "/>" in text as an end: the elements after are the
        // Body's to it.
        {"/> in text",
         Soap("", "<r:Answer><r:u>x/></r:u><r:p/><r:p/></r:Answer>"),
         {0, 0, 0, 0, 0, 2}},
        {"/> in a value",
         Soap("", "<r:Answer><r:u v=\"/>\"></r:u><r:p/></r:Answer>"),
         {1, 1, 0, 5, 0, 1}},
        // The element reader takes "/ >" as the tag's end, a skipping reader not.
        {"/ > in a Detail",
         Soap("", "<e:Fault><e:Detail><z:c><z:a/ ></z:c></e:Detail><z:x/><z:x/></e:Fault>"),
         {0, 0, 0, 0, 3, 0}},
        // The engine keeps 1,023 bytes of a tag's name: here up to "Detail".
        {"a name cut to Detail",
         Soap("", "<e:Fault><" + std::string(1016, 'p') + ":DetailXYZ>" + three + "</e:Detail>" +
                      "</e:Fault>"),
         {0, 0, 0, 0, 3, 0}},
        {"a name cut before Detail",
         Soap("", "<e:Fault><" + std::string(1017, 'p') + ":Detail>" + three + "</e:Detail>" +
                      "</e:Fault>"),
         {}},
        // Only a fault has a Detail: an answer's own, or one after the fault, starts nothing.
        {"a Detail in an answer, 20 elements after it",
         Soap("<h:Detail/>" + Elements(20),
              "<r:Answer><r:Detail>t</r:Detail>" + Elements(20) + "</r:Answer>"),
         {}},
        {"a Detail after the fault",
         Soap("", "<e:Fault><e:Code/></e:Fault><e:Detail>" + three + "</e:Detail>"),
         {0, 0, 0, 0, 0, 1}},
        {"a Detail in a fault deeper than the Body's",
         Soap("", "<r:Answer><r:Fault><r:Detail>" + three + "</r:Detail></r:Fault></r:Answer>"),
         {}},
        // The fault is open up to its end tag, whatever a "/>" in its text ends (to a reader that
        // skips content, its Detail is one of the Body's).
        {"/> in the fault's text before its Detail",
         Soap("", "<e:Fault><e:Reason>x/></e:Reason><e:Detail>" + three + "</e:Detail></e:Fault>"),
         {0, 0, 0, 0, 3, 1}},
    };
    for (const CountRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectCountsHoweverItArrives(row.body, row.counts);
    }
}

// The namespace declarations in scope at each element: those of its own start tag and of the
// elements around it, up to the end tag that closes each in plain nesting.
TEST(StartTagScan, CountsTheNamespaceDeclarationsInScopeHoweverItArrives)
{
    const CountRow rows[] = {
        {"every element declaring its own",
         "<a xmlns=\"u\"><b xmlns=\"u\"><c xmlns=\"u\">t</c></b><d xmlns=\"u\"/></a>",
         {4, 1, 0, 9, 0, 0, 3}},
        {"an end tag ends its element's",
         "<a xmlns:p=\"u\" xmlns:q=\"v\"></a><b xmlns:r=\"w\"/>",
         {3, 3, 0, 7, 0, 0, 2}},
        {"a /> in text ends none",
         "<a xmlns:p=\"u\">t/><b xmlns:q=\"v\"/></a>",
         {2, 2, 0, 4, 0, 0, 2}},
        {"only xmlns and xmlns: declare, and only in a start tag",
         "<a xmlnsx=\"u\" p:xmlns=\"v\"></a xmlns:q=\"w\">",
         {2, 2, 0, 3, 0, 0, 0}},
    };
    for (const CountRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectCountsHoweverItArrives(row.body, row.counts);
    }
}

// `count` tags, each carrying the attributes `attributes`.
std::string Tags(int count, const std::string& attributes)
{
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "<t" + attributes + "/>";
    }
    return body;
}

TEST(StartTagScan, RefusesTheAnswerOnceACountPassesItsBound)
{
    using Refusal = nvc::StartTagScan::Refusal;
    constexpr size_t kAny = SIZE_MAX;
    const nvc::AnswerCounts attributes{20, kAny, kAny, kAny};
    const nvc::AnswerCounts names{kAny, 4, kAny, kAny};
    const nvc::AnswerCounts ids{kAny, kAny, 3, kAny};
    const nvc::AnswerCounts walks{kAny, kAny, kAny, 32};
    const nvc::AnswerCounts detail{kAny, kAny, kAny, kAny, 2, kAny};
    const nvc::AnswerCounts later{kAny, kAny, kAny, kAny, kAny, 2};
    const nvc::AnswerCounts declarations{kAny, kAny, kAny, kAny, kAny, kAny, 3};
    const std::string threeDeep = "<a xmlns:p=\"1\"><b xmlns:q=\"2\"><c xmlns:r=\"3\"/><d";
    const std::string fourAttributes = " a=\"1\" b=\"2\" c=\"3\" d=\"4\"";
    // The first two tags and their attributes walk 0, 0, 1 and 1 names; then each tag and each
    // of its two attributes walks two: 5 x 6.
    const std::string thirtyTwoWalks = "<t a=\"1\"/><t b=\"2\"/>" + Tags(5, " a=\"1\" b=\"2\"");
    const struct
    {
        const char* name;
        nvc::AnswerCounts bounds;
        std::string body;
        Refusal why;
    } rows[] = {
        {"attributes at the bound", attributes, Tags(5, fourAttributes), Refusal::None},
        {"one attribute more", attributes, Tags(5, fourAttributes) + "<t a=\"1\"/>",
         Refusal::Attributes},
        {"names at the bound", names, "<t a=\"1\" b=\"2\"/><u c=\"3\" d=\"4\" a=\"5\"/>",
         Refusal::None},
        {"one name more", names, "<t a=\"1\" b=\"2\"/><u c=\"3\" d=\"4\" e=\"5\"/>",
         Refusal::AttributeNames},
        {"elements with an id at the bound", ids, Tags(3, " id=\"x\""), Refusal::None},
        {"one element with an id more", ids, Tags(4, " id=\"x\""), Refusal::IdElements},
        {"walks at the bound", walks, thirtyTwoWalks, Refusal::None},
        {"one walk more", walks, thirtyTwoWalks + "<t/>", Refusal::NameWalks},
        {"Detail elements at the bound", detail, Soap("", Fault("<a/><b/>")), Refusal::None},
        {"one Detail element more", detail, Soap("", Fault("<a/><b/><c/>")),
         Refusal::DetailElements},
        {"Body elements after the answer at the bound", later, Soap("", "<r/><a/><b/>"),
         Refusal::None},
        {"one Body element more", later, Soap("", "<r/><a/><b/><c/>"), Refusal::LaterBodyElements},
        {"declarations in scope at the bound", declarations, threeDeep + " xmlns:s=\"4\"/>",
         Refusal::None},
        {"one declaration in scope more", declarations,
         threeDeep + "/><e xmlns:s=\"4\" xmlns:t=\"5\"/>", Refusal::Declarations},
        {"a long tag", nvc::kMaxAnswerCounts, "<t" + std::string(70000, ' ') + "/>",
         Refusal::LongTag},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nvc::StartTagScan scan(nvc::kMaxStartTagBytes, row.bounds);
        EXPECT_EQ(scan.Feed(row.body.data(), row.body.size()), row.why == Refusal::None);
        EXPECT_EQ(scan.Why(), row.why);
        EXPECT_EQ(scan.Refused(), row.why != Refusal::None);
        // A new answer counts from nothing.
        scan.Reset();
        EXPECT_TRUE(scan.Feed("<t a=\"1\"/>", 10));
        EXPECT_EQ(scan.Counts().attributes, 1u);
    }
}

}  // namespace
