// HttpClient against the simulated device over real sockets: request framing, connection
// reuse, reply handling, faults, HTTPS, and the refusal of unsafe requests.

#include "access/HttpClient.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace http_test;
using namespace std::chrono_literals;

namespace {

// Every test on this fixture starts with the shared simulator running and reset, so HttpLog()
// holds only the requests that test sent.
class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against a simulator
        // that never started.
        ASSERT_TRUE(Simulator().IsRunning());
        ResetSimulator();
    }

    // Fills a client with the session that Config registers for "dev"; the https flag only picks
    // the default port of request texts that name none, as the SplitUrl rows show.
    static void GiveLoginData(HttpClient& client, bool https = false)
    {
        client.SetCookie(kCookie);
        client.SetToken(kToken);
        client.SetHttps(https);
        client.SetHost(kDeviceIp);
    }
};

// One SplitUrl row: the request text, the client's HTTPS flag, the expected result and the four
// expected outputs, where "keep" means the output must stay as it was.
struct SplitCase
{
    const char* request;
    bool https;
    bool ok;
    const char* host;
    const char* port;
    const char* path;
    const char* body;
};

TEST(HttpClientSplitUrl, CutsRequestTextsIntoTheirParts)
{
    const SplitCase cases[] = {
        {"http://10.0.0.5:8080/API/Test/Frame", false, true, "10.0.0.5", "8080", "/API/Test/Frame",
         ""},
        {"http://10.0.0.5/API/A{\"x\":1}", false, true, "10.0.0.5", "80", "/API/A", "{\"x\":1}"},
        // The client's flag decides the default port, not the scheme in the text.
        {"http://10.0.0.5/API/A", true, true, "10.0.0.5", "443", "/API/A", ""},
        {"https://10.0.0.5/API/A", false, true, "10.0.0.5", "80", "/API/A", ""},
        // The writer's line feed and anything after the last brace fall away.
        {"http://h:1/p{\"a\":{\"b\":2}}\ntrailing", false, true, "h", "1", "/p",
         "{\"a\":{\"b\":2}}"},
        // A brace without its closing partner: the body runs to the end.
        {"http://h/p{\"a\":", false, true, "h", "80", "/p", "{\"a\":"},
        {"http://h", false, true, "h", "80", "/", ""},
        {"http://h:99", false, true, "h", "99", "/", ""},
        {"ftp://h/p{\"a\":1}", false, false, "keep", "keep", "keep", "{\"a\":1}"},
        {"", false, false, "keep", "keep", "keep", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.request);
        // A fresh client per row, so one row's HTTPS flag cannot carry into the next.
        HttpClient client;
        client.SetHttps(c.https);
        // Every output starts as "keep" so the row can tell an untouched output from a written
        // one.
        std::string host = "keep";
        std::string port = "keep";
        std::string path = "keep";
        std::string body = "keep";
        EXPECT_EQ(client.SplitUrl(c.request, host, port, path, body), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(body, c.body);
    }
}

TEST(HttpClientDefaults, ProductTimeLimitsAreTenSecondsAMinuteWithoutAByteAndTenForAnAnswer)
{
    // The defaults are shared by every client made later, so limits an earlier test injected are
    // cleared before the product values are checked.
    HttpClient::ResetDefaultTimeouts();
    HttpClient client;
    // Connect and total limits are 10 s; lowSpeedBytes 1 over lowSpeedTime 60 s ends a transfer
    // that moves less than one byte per second for a minute; uploadAnswer is the 600 s answer
    // deadline of an upload.
    EXPECT_EQ(client.Timeouts().connect, 10000ms);
    EXPECT_EQ(client.Timeouts().total, 10000ms);
    EXPECT_EQ(client.Timeouts().lowSpeedBytes, 1);
    EXPECT_EQ(client.Timeouts().lowSpeedTime, 60s);
    EXPECT_EQ(client.Timeouts().uploadAnswer, 600s);
    // Before any request the status is 0 and the reply text is empty.
    EXPECT_EQ(client.HttpStatus(), 0);
    EXPECT_TRUE(client.LastResponse().empty());

    // Injected limits reach every client made afterwards, the upload's bounds included.
    HttpClient::SetDefaultTimeouts({1500ms, 2500ms, 7, 3s, 4s});
    HttpClient shortened;
    EXPECT_EQ(shortened.Timeouts().connect, 1500ms);
    EXPECT_EQ(shortened.Timeouts().total, 2500ms);
    EXPECT_EQ(shortened.Timeouts().lowSpeedBytes, 7);
    EXPECT_EQ(shortened.Timeouts().lowSpeedTime, 3s);
    EXPECT_EQ(shortened.Timeouts().uploadAnswer, 4s);
    // Restores the product limits so later tests in this program do not inherit the shortened
    // ones.
    HttpClient::ResetDefaultTimeouts();
    EXPECT_EQ(HttpClient().Timeouts().lowSpeedTime, 60s);
    EXPECT_EQ(HttpClient().Timeouts().uploadAnswer, 600s);
}

TEST_F(HttpClientTest, PostSendsTheExactHeaderListAndBody)
{
    HttpClient client;
    GiveLoginData(client);
    const std::string document = "{\"version\":\"1.0\",\"data\":{\"a\":[1,2]}}";
    // RequestTo appends the document, here with a trailing line feed that SplitUrl drops, so
    // Content-Length below counts only the document.
    ASSERT_TRUE(client.PostJson(RequestTo("/API/Test/Frame", document + "\n")));
    EXPECT_EQ(client.HttpStatus(), 200);
    EXPECT_EQ(client.LastResponse(), "{\"result\":\"success\",\"data\":{}}");
    // Neither the ":80" that RequestTo writes into the text nor the body shows in LastUrl.
    EXPECT_EQ(client.LastUrl(), std::string("http://") + kDeviceIp + "/API/Test/Frame");

    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 1u);
    const Json::Value& entry = log[0];
    EXPECT_EQ(entry["method"].asString(), "POST");
    EXPECT_EQ(entry["target"].asString(), "/API/Test/Frame");
    EXPECT_EQ(entry["version"].asString(), "HTTP/1.1");
    // libcurl writes the Host line first, wherever it stands in the list it was given.
    const std::vector<std::string> expected = {
        std::string("Host: ") + kDeviceIp,
        "Accept: */*",
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
        "Content-Length: " + std::to_string(document.size()),
        "Connection: Keep-Alive",
        "Cache-Control: no-cache",
        "Content-Type: application/json",
        "X-Requested-With: XMLHttpRequest",
        "Accept-Encoding: gzip,deflate",
        std::string("X-csrftoken: ") + kToken,
        std::string("Cookie: ") + kCookie,
    };
    // Compared as one ordered list: a missing, extra or moved header fails, not only a wrong
    // value.
    EXPECT_EQ(HeaderLines(entry), expected);
    // BodyBytes turns the log's UTF-8 text back into the raw bytes that went over the wire.
    EXPECT_EQ(BodyBytes(entry), document);
}

TEST_F(HttpClientTest, RequestWithoutDocumentHasEmptyBodyAndEmptyLoginHeaders)
{
    SetReply("/API/Login/Range", Json::Value(Json::objectValue));
    HttpClient client;
    // Only the host is set: with no cookie or token, those two headers still go out, empty, as the
    // last two lines.
    client.SetHost(kDeviceIp);
    ASSERT_TRUE(client.PostJson(RequestTo("/API/Login/Range")));
    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 1u);
    const std::vector<std::string> lines = HeaderLines(log[0]);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length: 0"), lines.end());
    // Checked before indexing size() - 2, which on a shorter list would wrap around and read far
    // out of range.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "X-csrftoken: ");
    EXPECT_EQ(lines.back(), "Cookie: ");
    EXPECT_EQ(log[0]["body_size"].asInt(), 0);
}

TEST_F(HttpClientTest, TwoPostsOnOneClientShareOneConnection)
{
    HttpClient client;
    GiveLoginData(client);
    ASSERT_TRUE(client.PostJson(RequestTo("/API/A/Get", "{}")));
    ASSERT_TRUE(client.PostJson(RequestTo("/API/B/Get", "{}")));
    HttpClient second;
    GiveLoginData(second);
    ASSERT_TRUE(second.PostJson(RequestTo("/API/C/Get", "{}")));

    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 3u);
    // Equal connection fields for the two posts of one client, a different one for the second
    // client: it opened its own connection.
    EXPECT_EQ(log[0]["connection"], log[1]["connection"]);
    EXPECT_NE(log[1]["connection"], log[2]["connection"]);
}

TEST_F(HttpClientTest, ReplyInOneByteChunksIsStoredIntact)
{
    Json::Value document;
    document["result"] = "success";
    for (int i = 0; i < 20; ++i) {
        // Non-ASCII bytes in each value end up split across reads when the reply arrives one byte
        // at a time.
        document["data"]["item" + std::to_string(i)] = "value \xC3\xA9 " + std::to_string(i * 7919);
    }
    SetReply("/API/Test/Reply", document);
    HttpClient whole;
    GiveLoginData(whole);
    ASSERT_TRUE(whole.PostJson(RequestTo("/API/Test/Reply", "{}")));
    // Makes sure the reply is long enough for one-byte chunks to mean hundreds of separate reads.
    ASSERT_GT(whole.LastResponse().size(), 400u);

    Json::Value faults;
    faults["http_one_byte_chunks"] = true;
    // Set only after the first request, so "whole" holds the unchunked reply to compare against.
    ASSERT_TRUE(Simulator().SetFaults("dev", faults));
    HttpClient chunked;
    GiveLoginData(chunked);
    ASSERT_TRUE(chunked.PostJson(RequestTo("/API/Test/Reply", "{}")));
    EXPECT_EQ(chunked.LastResponse(), whole.LastResponse());
    // Index 1 is the chunked request; the simulator names the fault it applied in the entry.
    EXPECT_EQ(HttpLog()[1]["fault"].asString(), "one_byte_chunks");
}

TEST_F(HttpClientTest, SlowReplyWithinTheLimitSucceeds)
{
    Json::Value faults;
    faults["http_delay"] = 0.3;
    ASSERT_TRUE(Simulator().SetFaults("dev", faults));
    HttpClient client;
    GiveLoginData(client);
    client.SetTimeouts({5000ms, 5000ms});
    EXPECT_TRUE(client.PostJson(RequestTo("/API/A/Get", "{}")));
    EXPECT_EQ(client.LastResponse(), "{\"result\":\"success\",\"data\":{}}");
}

TEST_F(HttpClientTest, StalledReplyEndsWithTimedOutText)
{
    // Two ways to end a silent exchange: the 1 s total limit, or a 1 byte per 1 s low-speed bound
    // under a total limit of an hour, so only that bound can fire.
    const struct
    {
        const char* name;
        HttpTimeouts timeouts;
    } cases[] = {
        {"total limit", {1000ms, 1000ms, 1, 60s}},
        // A total limit far away: the low-speed bound ends the silent exchange.
        {"low-speed bound", {1000ms, 3600000ms, 1, 1s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value faults;
        faults["http_stall"] = true;
        // Set inside the loop because the previous row cleared the faults at its end.
        ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        HttpClient client;
        GiveLoginData(client);
        client.SetTimeouts(c.timeouts);
        EXPECT_FALSE(client.PostJson(RequestTo("/API/A/Get", "{}")));
        // On a time-out LastResponse holds this fixed text instead of a reply, and LastCurlResult
        // holds libcurl's CURLE_OPERATION_TIMEDOUT, 28.
        EXPECT_EQ(client.LastResponse(), "Connection timed out");
        EXPECT_EQ(client.LastCurlResult(), 28);

        // The same client goes on working once the device answers again.
        Simulator().ClearFaults("dev");
        // The same object sends again after a time-out and succeeds.
        EXPECT_TRUE(client.PostJson(RequestTo("/API/A/Get", "{}")));
    }
}

TEST_F(HttpClientTest, FailedExchangesReturnFalse)
{
    struct Case
    {
        const char* name;
        Json::Value faults;
        const char* token;
        int status;
    };
    Json::Value status500;
    status500["http_status"] = 500;
    Json::Value drop;
    drop["http_drop"] = true;
    const Case cases[] = {
        {"wrong token: 401", Json::Value(), "wrong", 401},
        {"server error", status500, kToken, 500},
        {"dropped connection", drop, kToken, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so a fault set by the previous row does not reach this one; the 401 row
        // sets none.
        Simulator().ClearFaults("dev");
        if (!c.faults.isNull()) {
            ASSERT_TRUE(Simulator().SetFaults("dev", c.faults));
        }
        HttpClient client;
        GiveLoginData(client);
        // Overrides the token GiveLoginData set; only the first row's "wrong" value makes the
        // device answer 401.
        client.SetToken(c.token);
        EXPECT_FALSE(client.PostJson(RequestTo("/API/A/Get", "{}")));
        // A reply that came back keeps its status even though PostJson fails; a dropped connection
        // leaves 0.
        EXPECT_EQ(client.HttpStatus(), c.status);
    }

    HttpClient refused;
    GiveLoginData(refused);
    // Port 1 on the device address: the connection is refused, no status is read and it stays 0.
    EXPECT_FALSE(refused.PostJson(std::string("http://") + kDeviceIp + ":1/API/A/Get{}"));
    EXPECT_EQ(refused.HttpStatus(), 0);
}

TEST_F(HttpClientTest, HttpsWorksAgainstTheSelfSignedDevice)
{
    HttpClient client;
    GiveLoginData(client, true);
    // No port in the text: the client's HTTPS flag picks 443.
    ASSERT_TRUE(client.PostJson(std::string("https://") + kDeviceIp + "/API/A/Get{}"));
    EXPECT_EQ(client.LastResponse(), "{\"result\":\"success\",\"data\":{}}");
    // The https scheme is kept in LastUrl, again without port or body.
    EXPECT_EQ(client.LastUrl(), std::string("https://") + kDeviceIp + "/API/A/Get");
    ASSERT_TRUE(client.PostJson(RequestTo("/API/B/Get", "{}", true)));
    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["scheme"].asString(), "https");
    // Equal connection fields show the TLS connection kept and reused for the second post.
    EXPECT_EQ(log[0]["connection"], log[1]["connection"]);
}

TEST_F(HttpClientTest, HttpsChecksTheHostNameAgainstTheCertificate)
{
    HttpClient client;
    GiveLoginData(client, true);
    // kUnnamedIp is the address the certificate leaves out (Config's cert_leaves_out), so host
    // name verification fails.
    EXPECT_FALSE(client.PostJson(std::string("https://") + kUnnamedIp + ":443/API/A/Get{}"));
    EXPECT_EQ(client.LastCurlResult(), 60);  // CURLE_PEER_FAILED_VERIFICATION
    // The failure comes in the TLS handshake, before any HTTP request, so the device logs nothing.
    EXPECT_EQ(HttpLog().size(), 0u);
}

TEST_F(HttpClientTest, RedirectIsNotFollowed)
{
    Json::Value redirect;
    redirect["status"] = 302;
    Json::Value location(Json::arrayValue);
    location.append("Location");
    location.append(std::string("http://") + kOtherIp + "/API/Collect");
    // Each header is a [name, value] pair; Location points at the "other" device.
    redirect["headers"].append(location);
    SetReply("/API/Test/Redirect", redirect);

    HttpClient client;
    GiveLoginData(client);
    EXPECT_FALSE(client.PostJson(RequestTo("/API/Test/Redirect", "{}")));
    // The 302 is kept as the status and the call fails instead of going on to the other host.
    EXPECT_EQ(client.HttpStatus(), 302);
    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 1u);
    // One entry, from "dev" only: the other host received nothing, neither cookie nor token.
    EXPECT_EQ(log[0]["device"].asString(), "dev");
}

TEST_F(HttpClientTest, UnsafeRequestPartsAreRefusedBeforeSending)
{
    struct Case
    {
        const char* name;
        std::string cookie;
        std::string token;
        std::string request;
    };
    const std::string good = RequestTo("/API/A/Get", "{}");
    // A CR LF or LF in a header value would end the header line and start a new one; a NUL, a user
    // part, a space in the path and a port above 65535 are refused too.
    const Case cases[] = {
        {"cookie with CR LF", std::string(kCookie) + "\r\nX-Injected: 1", kToken, good},
        {"token with LF", kCookie, std::string(kToken) + "\nX-Injected: 1", good},
        {"token with NUL", kCookie, std::string("a\0b", 3), good},
        {"user part in host", kCookie, kToken, std::string("http://x@") + kDeviceIp + "/API/A{}"},
        {"space in path", kCookie, kToken, std::string("http://") + kDeviceIp + "/API/A B{}"},
        {"port beyond range", kCookie, kToken,
         std::string("http://") + kDeviceIp + ":70000/API/A{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No host or HTTPS flag is set: the request text alone names the target.
        HttpClient client;
        client.SetCookie(c.cookie);
        client.SetToken(c.token);
        EXPECT_FALSE(client.PostJson(c.request));
        EXPECT_EQ(client.HttpStatus(), 0);
    }
    // An empty log after all rows shows that none of them reached the device.
    EXPECT_EQ(HttpLog().size(), 0u);
}

TEST_F(HttpClientTest, NonJsonReplyPassesTheTransportTestOnly)
{
    Json::Value faults;
    faults["http_non_json"] = true;
    ASSERT_TRUE(Simulator().SetFaults("dev", faults));
    HttpClient client;
    GiveLoginData(client);
    // True with an HTML reply: the result depends on the exchange, not on whether the reply parses
    // as JSON, and the text is stored unchanged.
    EXPECT_TRUE(client.PostJson(RequestTo("/API/A/Get", "{}")));
    EXPECT_EQ(client.LastResponse(), "<html><body>busy</body></html>");
}

}  // namespace
