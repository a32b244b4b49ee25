// Reading device and SDK replies: wrong types read as missing, nothing throws.

#include "access/JsonBounds.h"
#include "access/JsonReply.h"
#include "access/SdkLogin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ParseJsonObject takes only text whose top level is a JSON object. An empty string, plain words,
// an array, a string, a number, a cut-off member and null are all refused. The pointer-and-length
// form is then given a null pointer with a length of 5 and must return false.
TEST(JsonReply, OnlyJsonObjectsAreReplies)
{
    const char* const refused[] = {"", "not json", "[1,2]", "\"text\"", "42", "{\"a\":", "null"};
    for (const char* text : refused) {
        Json::Value root;
        EXPECT_FALSE(ParseJsonObject(std::string(text), root)) << text;
    }
    Json::Value root;
    EXPECT_TRUE(ParseJsonObject(std::string("{\"result\":\"success\"}"), root));
    EXPECT_TRUE(IsSuccessResult(root));
    EXPECT_FALSE(ParseJsonObject(nullptr, 5, root));
}

TEST(JsonReply, DeepNestingFailsWithoutThrowing)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    Json::Value root;
    EXPECT_NO_THROW(EXPECT_FALSE(ParseJsonObject(deep, root)));
    const std::string deepObject = "{\"a\":" + deep + "}";
    EXPECT_NO_THROW(EXPECT_FALSE(ParseJsonObject(deepObject, root)));
}

// {"a":[0,0,...]} with `zeros` elements: zeros + 2 values (the object, the array, the zeros).
std::string ArrayOfZeros(std::size_t zeros)
{
    // For example, ArrayOfZeros(3) gives {"a":[0,0,0]}, which is 5 values: the object, the array
    // and three zeros.
    std::string text = "{\"a\":[";
    for (std::size_t i = 0; i < zeros; ++i) {
        text += i == 0 ? "0" : ",0";
    }
    return text + "]}";
}

// An object whose member "a" holds arrays nested `depth` - 1 deep: `depth` levels in all.
std::string NestedArrays(std::size_t depth)
{
    // For example, NestedArrays(3) gives {"a":[[]]}: the object and two arrays, 3 levels.
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Each case is checked three ways. JsonWithinBounds reads the raw bytes, ParseJsonObject must
// agree with it, and a refused parse must leave root null.
TEST(JsonReply, ValuesBeyondTheBoundAreRefusedBeforeATreeIsBuilt)
{
    // Brackets, commas, quotes and comment marks inside strings open nothing; a whole
    // configuration text in one string is one value, however long.
    std::string longText;
    // longTextRead holds what the escapes decode to. The backslash-quote pair in the JSON text
    // reads as a quote, and backslash-n reads as a newline.
    std::string longTextRead;
    while (longText.size() < 3 * 1024 * 1024) {
        longText += "a,b[c]{d}\\\"e/*f//g\\n";
        longTextRead += "a,b[c]{d}\"e/*f//g\n";
    }
    const std::string configuration =
        "{\"result\":\"success\",\"data\":{\"param\":\"" + longText + "\"}}";
    // manyZeros has kMaxJsonValues + 2 values, two past the bound. The cases below cut pieces from
    // it.
    const std::string manyZeros = ArrayOfZeros(kMaxJsonValues);
    // ArrayOfZeros(kMaxJsonValues - 2) holds exactly kMaxJsonValues values, and the next size up
    // holds one too many. substr(5) drops the leading {"a": and the length size - 6 also drops the
    // final }, so only the bare array is spliced in.
    const struct
    {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"values at the bound", ArrayOfZeros(kMaxJsonValues - 2), true},
        {"one value over the bound", ArrayOfZeros(kMaxJsonValues - 1), false},
        {"depth at the bound", NestedArrays(kMaxJsonDepth), true},
        {"one level too deep", NestedArrays(kMaxJsonDepth + 1), false},
        {"one long configuration text", configuration, true},
        // Nothing in a string hides values from the count: not a quote, not a comment mark.
        {"comment marks in strings",
         "{\"x\":\"/*\",\"a\":" + manyZeros.substr(5, manyZeros.size() - 6) + ",\"y\":\"*/\"}",
         false},
        {"escaped quote", "{\"x\":\"\\\"\",\"a\":" + manyZeros.substr(5), false},
        // Behind a comment jsoncpp takes any token for a comma, which hides values from the
        // count: a reply with a comment (which JSON has not) is refused.
        {"comment as a comma", "{\"a\":0 /**/ 7 \"b\":1}", false},
        {"comment hiding a quote", "/* \" */" + ArrayOfZeros(4), false},
        {"line comment", "{\"a\":0 // note\n}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonWithinBounds(c.text.data(), c.text.size()), c.parses);
        Json::Value root;
        EXPECT_EQ(ParseJsonObject(c.text, root), c.parses);
        // A parse that succeeds must leave a non-null tree, and a refused one must leave root
        // untouched.
        EXPECT_EQ(root.isNull(), !c.parses);
    }
    Json::Value root;
    ASSERT_TRUE(ParseJsonObject(configuration, root));
    // The 3 MiB string comes back whole, with its escapes decoded, so length alone never refuses a
    // reply.
    EXPECT_EQ(root["data"]["param"].asString(), longTextRead);
}

// Each member holds the wrong type for its reader. "result" is 1, not a string, so the reply is no
// success. The number under "s" reads as "", the string "true" reads as false, the string "7"
// reads as 0, and 1e30 reads as 0. JsonMember on an array, or on a missing member, gives null even
// when chained.
TEST(JsonReply, WrongTypesReadAsMissing)
{
    Json::Value root;
    ASSERT_TRUE(ParseJsonObject(
        std::string(
            "{\"result\":1,\"s\":5,\"b\":\"true\",\"i\":\"7\",\"big\":1e30,\"o\":[1],\"ok\":\"x\"}"),
        root));
    EXPECT_FALSE(IsSuccessResult(root));
    EXPECT_EQ(JsonString(root, "s"), "");
    EXPECT_FALSE(JsonBool(root, "b"));
    EXPECT_EQ(JsonInt(root, "i"), 0);
    EXPECT_EQ(JsonInt(root, "big"), 0);
    EXPECT_TRUE(JsonMember(root["o"], "x").isNull());
    EXPECT_TRUE(JsonMember(JsonMember(root, "missing"), "deeper").isNull());
    EXPECT_EQ(JsonString(root, "ok"), "x");
}

// The edition alone picks "oem type": 43 and 44 give Q71, 8 gives Q44, and 0 and 20 give
// "default". The password holds a quote, so the document must escape it for the parse to give it
// back. "port" must be an int, and exactly 8 members are expected.
TEST(SdkLoginDocument, CarriesTheLoginAndTheEditionsOemType)
{
    struct Case
    {
        int edition;
        const char* oem;
    };
    for (const Case& c : {Case{43, "Q71"}, Case{44, "Q71"}, Case{8, "Q44"}, Case{0, "default"},
                          Case{20, "default"}}) {
        Json::Value document;
        ASSERT_TRUE(ParseJsonObject(
            MakeSdkLoginDocument("10.1.1.20", "admin", "p\"w", 8080, c.edition), document));
        EXPECT_EQ(document["oem type"].asString(), c.oem);
        EXPECT_EQ(document["ip or id"].asString(), "10.1.1.20");
        EXPECT_EQ(document["user"].asString(), "admin");
        EXPECT_EQ(document["password"].asString(), "p\"w");
        EXPECT_EQ(document["ddns id server addr"].asString(), "");
        EXPECT_EQ(document["p2p type"].asString(), "ip");
        EXPECT_EQ(document["protocol"].asString(), "auto");
        ASSERT_TRUE(document["port"].isInt());
        EXPECT_EQ(document["port"].asInt(), 8080);
        EXPECT_EQ(document.size(), 8u);
    }
}

// The status string alone decides the outcome. "success" gives Success, "login_failed_or_block"
// gives Refused and "close" gives Closed. Any other string, or a status that is not a string,
// gives Other. A reply that is not an object, or a null pointer, gives Unreadable.
TEST(SdkLoginReply, StatusDecidesAndWrongTypesReadAsMissing)
{
    SdkLoginReply ok = ReadSdkLoginReply(
        "{\"status\":\"success\",\"info\":{\"cookie\":\"c\",\"token\":\"t\",\"isHttps\":true,\"port\":443}}");
    EXPECT_EQ(ok.status, SdkLoginReply::Success);
    EXPECT_EQ(ok.cookie, "c");
    EXPECT_EQ(ok.token, "t");
    EXPECT_TRUE(ok.https);
    EXPECT_EQ(ok.port, 443);

    // Both spellings of the HTTPS member are read; "isHttps" wins when both are there.
    EXPECT_TRUE(ReadSdkLoginReply("{\"status\":\"success\",\"info\":{\"is_https\":true}}").https);
    EXPECT_FALSE(
        ReadSdkLoginReply("{\"status\":\"success\",\"info\":{\"isHttps\":false,\"is_https\":true}}")
            .https);

    // Every info member here has the wrong type, or in the case of port 70000 an unusable value.
    // Each reads as empty, false or 0, while the status still counts as Success.
    SdkLoginReply odd = ReadSdkLoginReply(
        "{\"status\":\"success\",\"info\":{\"cookie\":7,\"token\":[],\"isHttps\":\"yes\",\"port\":70000}}");
    EXPECT_EQ(odd.status, SdkLoginReply::Success);
    EXPECT_EQ(odd.cookie, "");
    EXPECT_EQ(odd.token, "");
    EXPECT_FALSE(odd.https);
    EXPECT_EQ(odd.port, 0);

    // An "info" that is not an object does not change a successful status.
    EXPECT_EQ(ReadSdkLoginReply("{\"status\":\"success\",\"info\":5}").status,
              SdkLoginReply::Success);
    EXPECT_EQ(ReadSdkLoginReply("{\"status\":\"login_failed_or_block\"}").status,
              SdkLoginReply::Refused);
    EXPECT_EQ(ReadSdkLoginReply("{\"status\":\"close\"}").status, SdkLoginReply::Closed);
    EXPECT_EQ(ReadSdkLoginReply("{\"status\":\"busy\"}").status, SdkLoginReply::Other);
    EXPECT_EQ(ReadSdkLoginReply("{\"status\":true}").status, SdkLoginReply::Other);
    EXPECT_EQ(ReadSdkLoginReply("[\"status\",\"success\"]").status, SdkLoginReply::Unreadable);
    EXPECT_EQ(ReadSdkLoginReply("<html>").status, SdkLoginReply::Unreadable);
    EXPECT_EQ(ReadSdkLoginReply(nullptr).status, SdkLoginReply::Unreadable);
}

}  // namespace
