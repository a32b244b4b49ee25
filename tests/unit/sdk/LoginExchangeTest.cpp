// The login texts of the SDK wrapper: what a login document may ask for, how the device's
// answer is judged, and the reply the caller receives.

#include "sdk/kqsdkwrapper/LoginExchange.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

namespace kqsdkwrapper {
namespace {

// Reads text as JSON through a JsonCpp CharReader. Text that does not parse fails the current
// test, but the possibly null root is still returned, so the caller's own expectations go on to
// report which keys differ.
Json::Value Parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << text;
    return root;
}

// Passes the text's data pointer and length, so the document need not end in a NUL. An empty
// optional means the document was refused.
std::optional<LoginRequest> ParseDocument(const std::string& text)
{
    return ParseLoginDocument(text.data(), text.size());
}

TEST(LoginDocumentTest, ReadsTheDocumentTheProgramWrites)
{
    // Holds every key the program writes. The password, which has a blank and an escaped quote,
    // must come back unescaped as p w"x.
    const auto request = ParseDocument(
        R"({"ip or id":"192.168.1.10","user":"admin","password":"p w\"x","ddns id server addr":"",)"
        R"("p2p type":"ip","oem type":"default","protocol":"auto","port":8080})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->host, "192.168.1.10");
    EXPECT_EQ(request->port, 8080);
    EXPECT_EQ(request->user, "admin");
    EXPECT_EQ(request->password, "p w\"x");
    // Accepts a host name as well as a dotted address, and takes ddns, p2p, oem and protocol as
    // optional. An empty password passes here, while an empty user is refused in the bad documents
    // below.
    EXPECT_TRUE(
        ParseDocument(R"({"ip or id":"cam-7.site.example","user":"a","password":"","port":80})"));
}

TEST(LoginDocumentTest, OnlyAutoMayGoOverHttps)
{
    const std::string head = R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":80)";
    // Both "auto" and a missing protocol key allow HTTPS, and "http" forbids it. A protocol of
    // "https" is refused outright in BadLoginDocumentTest.
    EXPECT_TRUE(ParseDocument(head + R"(,"protocol":"auto"})")->httpsAllowed);
    EXPECT_TRUE(ParseDocument(head + "}")->httpsAllowed);
    EXPECT_FALSE(ParseDocument(head + R"(,"protocol":"http"})")->httpsAllowed);
}

TEST(HttpsRedirectTest, OnlyAnHttpsUrlOnTheSameHostIsTaken)
{
    // Each row gives the answer's status, its Location text and the host the login went to. The
    // last field is the port to retry on over HTTPS, or nullopt when the redirect is not taken.
    const struct
    {
        long status;
        const char* location;
        const char* host;
        std::optional<int> port;
    } cases[] = {
        {301, " https://10.0.0.5:8443/API/Web/Login\r\n", "10.0.0.5", 8443},
        {302, "https://10.0.0.5/", "10.0.0.5", 443},
        {303, "https://10.0.0.5:", "10.0.0.5", 443},
        {307, "HTTPS://CAM.example/x", "cam.example", 443},
        {308, "https://10.0.0.5?a=b", "10.0.0.5", 443},
        // Not a redirect, or not one that may be taken.
        {200, "https://10.0.0.5/", "10.0.0.5", std::nullopt},
        {304, "https://10.0.0.5/", "10.0.0.5", std::nullopt},
        {301, "", "10.0.0.5", std::nullopt},
        {301, "http://10.0.0.5:8080/", "10.0.0.5", std::nullopt},
        {301, "/API/Web/Login", "10.0.0.5", std::nullopt},
        {301, "//10.0.0.5/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.6/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.55/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5.evil.example/", "10.0.0.5", std::nullopt},
        {301, "https://admin@10.0.0.5/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5@evil.example/", "10.0.0.5", std::nullopt},
        {301, "https://[::1]:443/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5:0/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5:65536/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5:443x/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5:-1/", "10.0.0.5", std::nullopt},
        {301, "https://10.0.0.5:0000443/", "10.0.0.5", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the status and location, so a failing row can be found in the output.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        EXPECT_EQ(HttpsRedirectPort(c.status, c.location, c.host), c.port);
    }
}

class BadLoginDocumentTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BadLoginDocumentTest, IsRefused)
{
    // Every parameter below is a document that must give an empty optional.
    EXPECT_FALSE(ParseDocument(GetParam()));
}

// Refused documents include empty text, text that is not JSON, a top-level array and a long run of
// nested arrays. Hosts are refused when missing, empty, carrying a path, user, port or leading
// dash, made of three parts, or holding an octet above 255. Also refused are ports 0 and 65536, a
// port given as a string, an empty user, a missing password, a p2p type other than ip, and
// protocol https.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadLoginDocumentTest,
    ::testing::Values(
        "", "not json", "[]",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
        R"({"user":"a","password":"b","port":80})",
        R"({"ip or id":"","user":"a","password":"b","port":80})",
        R"({"ip or id":"10.0.0.1/evil?x=","user":"a","password":"b","port":80})",
        R"({"ip or id":"user@10.0.0.1","user":"a","password":"b","port":80})",
        R"({"ip or id":"10.0.0.1:81","user":"a","password":"b","port":80})",
        R"({"ip or id":"10.0.0","user":"a","password":"b","port":80})",
        R"({"ip or id":"10.0.0.256","user":"a","password":"b","port":80})",
        R"({"ip or id":"-x","user":"a","password":"b","port":80})",
        R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":0})",
        R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":65536})",
        R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":"80"})",
        R"({"ip or id":"10.0.0.1","user":"","password":"b","port":80})",
        R"({"ip or id":"10.0.0.1","user":"a","port":80})",
        R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":80,"p2p type":"p2p"})",
        R"({"ip or id":"10.0.0.1","user":"a","password":"b","port":80,"protocol":"https"})"));

struct AnswerCase
{
    const char* name;
    long status;
    std::string body;
    std::vector<std::string> cookies;
    LoginOutcome::Kind kind;
    std::string cookie;
    std::string token;
    int deviceType;
};

class DeviceAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(DeviceAnswerTest, IsJudged)
{
    const AnswerCase& c = GetParam();
    // All four fields are compared, so refused and closed answers must leave the cookie and token
    // empty and the device type 0.
    const LoginOutcome outcome =
        JudgeDeviceAnswer(c.status, c.body.data(), c.body.size(), c.cookies);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.cookie, c.cookie);
    EXPECT_EQ(outcome.token, c.token);
    EXPECT_EQ(outcome.deviceType, c.deviceType);
}

using K = LoginOutcome::Kind;
// Cookies are trimmed, cut at their first ';' and joined with "; ". For example, " session=abc;
// Path=/; HttpOnly" and "lang=en" become "session=abc; lang=en". Statuses 401 and 403 are Refused
// whatever the body, as is a 200 whose result is not "success". A body that is not a JSON object
// or is nested too deep, status 500 and status 0 all give Closed. The last argument names each
// instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeviceAnswerTest,
    ::testing::Values(
        AnswerCase{"Success",
                   200,
                   R"({"result":"success","data":{"token":"t1","device_type":4}})",
                   {" session=abc; Path=/; HttpOnly", "lang=en"},
                   K::Success,
                   "session=abc; lang=en",
                   "t1",
                   4},
        AnswerCase{"SuccessWithoutData", 200, R"({"result":"success"})", {}, K::Success, "", "", 0},
        AnswerCase{"UnsafeCookieAndTokenDropped",
                   200,
                   "{\"result\":\"success\",\"data\":{\"token\":\"t\\r\\nX: 1\"}}",
                   {"a=\x01", "=nameless", "novalue", "ok=1"},
                   K::Success,
                   "ok=1",
                   "",
                   0},
        AnswerCase{"Unauthorised", 401, "", {}, K::Refused, "", "", 0},
        AnswerCase{"Forbidden", 403, "{}", {}, K::Refused, "", "", 0},
        AnswerCase{
            "DeviceSaysNo", 200, R"({"result":"account_locked"})", {}, K::Refused, "", "", 0},
        AnswerCase{"NotJson", 200, "<html>", {}, K::Closed, "", "", 0},
        AnswerCase{"JsonButNotAnObject", 200, "[1]", {}, K::Closed, "", "", 0},
        AnswerCase{"ServerError", 500, R"({"result":"success"})", {}, K::Closed, "", "", 0},
        AnswerCase{"NoAnswer", 0, "", {}, K::Closed, "", "", 0},
        AnswerCase{"DeepNesting",
                   200,
                   std::string(100, '[') + std::string(100, ']'),
                   {},
                   K::Closed,
                   "",
                   "",
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginReplyTest, CarriesTheKeysTheProgramReads)
{
    LoginOutcome success;
    success.kind = K::Success;
    success.cookie = "session=abc";
    success.token = "t1";
    const Json::Value reply = Parse(MakeReply(success, true, 443));
    EXPECT_EQ(reply["status"].asString(), "success");
    EXPECT_EQ(reply["info"]["cookie"].asString(), "session=abc");
    EXPECT_EQ(reply["info"]["token"].asString(), "t1");
    // Checked as a JSON boolean: a string "true" would not pass.
    EXPECT_TRUE(reply["info"]["isHttps"].isBool());
    EXPECT_TRUE(reply["info"]["isHttps"].asBool());
    EXPECT_EQ(reply["info"]["port"].asInt(), 443);

    LoginOutcome refused;
    refused.kind = K::Refused;
    EXPECT_EQ(Parse(MakeReply(refused, false, 80))["status"].asString(), "login_failed_or_block");
    // A default-constructed outcome is reported as "close".
    EXPECT_EQ(Parse(MakeReply(LoginOutcome{}, false, 80))["status"].asString(), "close");
}

}  // namespace
}  // namespace kqsdkwrapper
