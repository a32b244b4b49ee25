// HttpClient::PostFile against the simulated device: what arrives, the rate cap, progress, and
// its two bounds: the body must keep moving until the device has taken it, and then the answer,
// which a device gives only after it has written the file, must come within its deadline.

#include "access/HttpClient.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"
#include "tests/support/Digests.h"
#include "tests/support/TcpSendBuffers.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace http_test;
using kq_test::Sha256Hex;
using namespace std::chrono_literals;

namespace {

// Collects the progress events posted to it.
class ProgressSink : public QObject
{
public:
    std::vector<int> percents;
    std::vector<int> codes;

protected:
    void customEvent(QEvent* event) override
    {
        if (int(event->type()) == UpgradeEventType) {
            const auto* upgrade = static_cast<QUpgradeEvent*>(event);
            codes.push_back(upgrade->Code());
            percents.push_back(upgrade->Value());
            EXPECT_EQ(upgrade->Extra(), -1);
        }
    }
};

// The client's progress, posted to the sink as the device posts it to itself.
void ReportProgressTo(HttpClient& client, ProgressSink* sink)
{
    client.SetProgressCallback([sink](int percent) {
        auto* event = new QUpgradeEvent(UpgradeEventType, 394);
        event->SetValue(percent);
        QCoreApplication::postEvent(sink, event);
    });
}

std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(12345);
    std::string data(size, '\0');
    for (char& c : data) {
        c = char(random() & 0xFF);
    }
    return data;
}

Json::Value Uploads()
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = "dev";
    return Simulator().Call(command)["state"]["uploads"];
}

class HttpUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        ASSERT_TRUE(Simulator().IsRunning());
        ResetSimulator();
    }

    static void GiveLoginData(HttpClient& client, bool https = false)
    {
        client.SetCookie(kCookie);
        client.SetToken(kToken);
        client.SetHttps(https);
        client.SetHost(kDeviceIp);
    }

    // Uploads `data` to "dev" within these bounds (no rate cap unless given), its progress
    // reported to the sink.
    static bool Upload(HttpClient& client, const HttpTimeouts& timeouts, const std::string& data,
                       ProgressSink& sink, int rateFactor = 0)
    {
        GiveLoginData(client);
        client.SetTimeouts(timeouts);
        ReportProgressTo(client, &sink);
        return client.PostFile(std::string("http://") + kDeviceIp + ":80" + kUploadPath,
                               kUpgradeToken, data, int(data.size()), rateFactor);
    }

    // What a bound that ran out leaves: a time-out, and no answer of the device.
    static void ExpectTimedOutUnanswered(const HttpClient& client)
    {
        EXPECT_EQ(client.LastCurlResult(), 28);
        EXPECT_EQ(client.LastResponse(), HttpClient::kTimedOutText);
        EXPECT_EQ(client.HttpStatus(), 0) << "the device never answered";
    }
};

TEST_F(HttpUploadTest, DeviceReceivesIdenticalBytesAtTheCappedRateWithRisingProgress)
{
    const int rateFactor = 1;  // 512 KiB/s
    const std::string data = RandomBytes(1024 * 1024);
    ProgressSink sink;
    HttpClient client;
    GiveLoginData(client);
    ReportProgressTo(client, &sink);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.PostFile(std::string("http://") + kDeviceIp + ":80" + kUploadPath,
                                kUpgradeToken, data, int(data.size()), rateFactor));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    kq_test::DeliverPostedEvents();

    const Json::Value uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["size"].asUInt64(), data.size());
    EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(data));

    // Only the lower bound: a busy machine may be slower, never faster than the cap.
    const double rate = rateFactor * 524288.0;
    EXPECT_GE(elapsed, 0.9 * double(data.size()) / rate);

    ASSERT_FALSE(sink.percents.empty());
    for (std::size_t i = 1; i < sink.percents.size(); ++i) {
        EXPECT_LE(sink.percents[i - 1], sink.percents[i]) << "at event " << i;
    }
    // 100 only once the device has answered, which may come after the last report.
    EXPECT_GE(sink.percents.back(), 99);
    for (int code : sink.codes) {
        EXPECT_EQ(code, 394);
    }

    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 1u);
    // libcurl writes the Host line first, wherever it stands in the list it was given.
    const std::vector<std::string> expected = {
        std::string("Host: ") + kDeviceIp,
        "Accept: application/json,text/plain,*/*",
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
        "Content-Length: " + std::to_string(data.size()),
        std::string("Referer: http://") + kDeviceIp + "/",
        "Connection: Keep-Alive",
        "Cache-Control: no-cache",
        "Content-Type: application/x-www-form-urlencoded",
        "Accept-Encoding: gzip,deflate",
        std::string("X-csrftoken: ") + kToken,
        std::string("Cookie: ") + kCookie,
        std::string("X-Upgrade-Token: ") + kUpgradeToken,
    };
    EXPECT_EQ(HeaderLines(log[0]), expected);
}

TEST_F(HttpUploadTest, OnlyTheGivenLengthIsSentAndHttpsWorks)
{
    const std::string data = RandomBytes(200 * 1024);
    const int length = 150 * 1024;
    HttpClient client;
    GiveLoginData(client, true);
    client.SetPort(443);
    // Without a receiver the upload reports no progress and still succeeds.
    ASSERT_TRUE(client.PostFile(std::string("https://") + kDeviceIp + kUploadPath, kUpgradeToken,
                                data, length, 8));
    const Json::Value uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(data.substr(0, std::size_t(length))));
    EXPECT_EQ(HttpLog()[0]["scheme"].asString(), "https");
}

TEST_F(HttpUploadTest, RefusalsAndBrokenTransfersAreFailures)
{
    const std::string data = RandomBytes(64 * 1024);
    const std::string url = std::string("http://") + kDeviceIp + kUploadPath;
    {
        HttpClient client;
        GiveLoginData(client);
        EXPECT_FALSE(client.PostFile(url, "not-issued", data, int(data.size()), 8));
        EXPECT_EQ(client.HttpStatus(), 403);
    }
    {
        // A length beyond the data would read past it: refused, nothing sent.
        HttpClient client;
        GiveLoginData(client);
        EXPECT_FALSE(client.PostFile(url, kUpgradeToken, data, int(data.size()) + 1, 8));
        EXPECT_FALSE(client.PostFile(url, kUpgradeToken, data, -1, 8));
        EXPECT_EQ(HttpLog().size(), 1u);
    }
    {
        Json::Value faults;
        faults["http_drop"] = true;
        ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        HttpClient client;
        GiveLoginData(client);
        EXPECT_FALSE(client.PostFile(url, kUpgradeToken, data, int(data.size()), 8));
    }
    EXPECT_EQ(Uploads().size(), 0u);
}

TEST_F(HttpUploadTest, BodyThatStopsBeingReadEndsAtTheStallBoundBelowHundredPercent)
{
    const struct
    {
        const char* name;
        std::size_t size;
        bool allHandedOver;
    } cases[] = {
        // The rest goes into the connection's buffers: every byte handed over, none taken.
        {"rest fits the connection's buffers", 512 * 1024, true},
        // The buffers fill up and the rest is never handed over.
        {"rest exceeds the connection's buffers", 32 * 1024 * 1024, false},
    };
    // What "fits" means, whatever the machine's defaults: the device's side takes at most its
    // fixed receive buffer more than it read, the client's side holds the 448 KiB rest of the
    // first case but not the second's.
    const auto sendBuffers = kq_test::TcpSendBuffers::Large();
    ASSERT_TRUE(sendBuffers.Applied()) << sendBuffers.Error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        // The device stops reading after 64 KiB and holds the connection far longer than the
        // stall bound.
        Json::Value faults;
        faults["http_body_stall"] = 64 * 1024;
        faults["http_body_stall_seconds"] = 60;
        ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        const std::string data = RandomBytes(c.size);
        ProgressSink sink;
        HttpClient client;
        // The answer deadline is an hour away: only the stall bound can end this.
        EXPECT_FALSE(Upload(client, {1000ms, 1000ms, 1, 1s, 3600s}, data, sink));
        ExpectTimedOutUnanswered(client);
        kq_test::DeliverPostedEvents();
        ASSERT_FALSE(sink.percents.empty());
        const int most = *std::max_element(sink.percents.begin(), sink.percents.end());
        if (c.allHandedOver) {
            // Never 100: bytes handed to the connection are not yet taken by the device.
            EXPECT_EQ(most, 99);
        } else {
            EXPECT_LT(most, 100);
        }
        const Json::Value log = HttpLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["fault"].asString(), "body_stall");
        EXPECT_EQ(Uploads().size(), 0u);
    }
}

TEST_F(HttpUploadTest, AnswerInsideItsDeadlineSucceedsHoweverLongAfterTheStallBound)
{
    const struct
    {
        const char* name;
        std::size_t size;
        int rateFactor;
        int writeSeconds;
        std::chrono::seconds answerDeadline;
    } cases[] = {
        // Nothing moves for four stall bounds while the device writes the file.
        {"device writes before it answers", 256 * 1024, 0, 4, 60s},
        // Sending at 512 KiB/s takes longer than the answer deadline, which counts only from
        // the last byte taken.
        {"sending outlasts the answer deadline", 1536 * 1024, 1, 0, 2s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSimulator();
        if (c.writeSeconds > 0) {
            Json::Value faults;
            faults["http_upload_write_seconds"] = c.writeSeconds;
            ASSERT_TRUE(Simulator().SetFaults("dev", faults));
        }
        const std::string data = RandomBytes(c.size);
        ProgressSink sink;
        HttpClient client;
        EXPECT_TRUE(
            Upload(client, {1000ms, 1000ms, 1, 1s, c.answerDeadline}, data, sink, c.rateFactor));
        EXPECT_EQ(client.LastCurlResult(), 0);
        EXPECT_EQ(client.HttpStatus(), 200);
        EXPECT_EQ(client.LastResponse(), "{\"result\":\"success\"}");
        const Json::Value uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(data));
        kq_test::DeliverPostedEvents();
        ASSERT_FALSE(sink.percents.empty());
        // While the device writes the row stays at 99; it never goes back.
        EXPECT_NE(std::find(sink.percents.begin(), sink.percents.end(), 99), sink.percents.end());
        EXPECT_TRUE(std::is_sorted(sink.percents.begin(), sink.percents.end()));
        if (c.writeSeconds > 0) {
            EXPECT_EQ(HttpLog()[0]["fault"].asString(), "upload_write");
        }
    }
}

TEST_F(HttpUploadTest, DeviceSilentPastTheAnswerDeadlineFails)
{
    // The device takes the whole file, then stays silent far past the answer deadline.
    Json::Value faults;
    faults["http_upload_write_seconds"] = 60;
    ASSERT_TRUE(Simulator().SetFaults("dev", faults));
    const std::string data = RandomBytes(256 * 1024);
    ProgressSink sink;
    HttpClient client;
    EXPECT_FALSE(Upload(client, {1000ms, 1000ms, 1, 1s, 3s}, data, sink));
    ExpectTimedOutUnanswered(client);
    // The device had the whole file: the body was out, the answer never came.
    const Json::Value uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["sha256"].asString(), Sha256Hex(data));
    kq_test::DeliverPostedEvents();
    ASSERT_FALSE(sink.percents.empty());
    EXPECT_EQ(*std::max_element(sink.percents.begin(), sink.percents.end()), 99);
}

TEST_F(HttpUploadTest, RedirectIsNotFollowed)
{
    // The upload carries the login headers as the JSON requests do: a redirect must not take
    // them, or the file, to another host.
    Json::Value redirect;
    redirect["status"] = 302;
    Json::Value location(Json::arrayValue);
    location.append("Location");
    location.append(std::string("http://") + kOtherIp + kUploadPath);
    redirect["headers"].append(location);
    SetReply("/API/Test/Redirect", redirect);

    const std::string data = RandomBytes(16 * 1024);
    HttpClient client;
    GiveLoginData(client);
    EXPECT_FALSE(client.PostFile(std::string("http://") + kDeviceIp + "/API/Test/Redirect",
                                 kUpgradeToken, data, int(data.size()), 8));
    EXPECT_EQ(client.HttpStatus(), 302);
    const Json::Value log = HttpLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["device"].asString(), "dev");
    EXPECT_EQ(Uploads().size(), 0u);
}

TEST(HttpUploadProgress, PostsWholePercentsBelowHundredUntilAnswered)
{
    kq_test::EnsureCoreApplication();
    ProgressSink sink;
    HttpClient client;
    ReportProgressTo(client, &sink);
    struct Case
    {
        double total;
        double now;
        int expected;  // -1: nothing posted
    };
    // Outside an upload no answer has come: every byte handed over still reads 99.
    const Case cases[] = {{1000, 0, 0}, {1000, 499, 49},  {1000, 990, 99},  {1000, 1000, 99},
                          {0, 0, -1},   {1000, 1020, -1}, {1000, 1009, 99}, {3, 1, 33}};
    for (const Case& c : cases) {
        sink.percents.clear();
        EXPECT_EQ(HttpClient::OnProgress(&client, 0, 0, c.total, c.now), 0);
        kq_test::DeliverPostedEvents();
        if (c.expected < 0) {
            EXPECT_TRUE(sink.percents.empty()) << c.total << " " << c.now;
        } else {
            ASSERT_EQ(sink.percents.size(), 1u);
            EXPECT_EQ(sink.percents[0], c.expected);
        }
    }
    HttpClient silent;
    EXPECT_EQ(HttpClient::OnProgress(&silent, 0, 0, 100, 50), 0);
    EXPECT_EQ(HttpClient::OnProgress(nullptr, 0, 0, 100, 50), 0);
}

}  // namespace
