// The SDK wrapper's login against a small local device with digest authentication: the reply on
// the wrapper's own thread, the outcomes, and no reply once a logout has returned.

#include "WrapperTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/WaitUntil.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdk_test {
namespace {

// Every password, cookie and token here carries the marker "S3cr3t" of the output scan.
constexpr const char* kPassword = "Dev1ce-S3cr3t";

// Only the host, port and password change between tests. That lets a login aim at a simulated
// device or a closed port, or try a wrong password, with everything else fixed.
std::string LoginDocument(const std::string& host, int port, const std::string& password)
{
    Json::Value doc;
    doc["ip or id"] = host;
    doc["user"] = "admin";
    doc["password"] = password;
    doc["ddns id server addr"] = "";
    doc["p2p type"] = "ip";
    doc["oem type"] = "default";
    doc["protocol"] = "auto";
    doc["port"] = port;
    return Json::writeString(Json::StreamWriterBuilder(), doc);
}

// Returns kq_device_login_ex's result; 0 means the login was taken. The reply comes later through
// RecordReply into log. document must stay alive during the call, since only its c_str pointer is
// passed.
int StartLogin(kq_device_handle device, const std::string& document, DeliveryLog& log)
{
    kq_login_info info{};
    info.device = device;
    info.login_json = document.c_str();
    info.on_reply = RecordReply;
    info.user = &log;
    return kq_device_login_ex(&info);
}

// A libcurl write callback. Returning the full size * count tells libcurl that every byte was
// taken, and any other value would stop the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// What the simulated device saw.
Json::Value ServerState(int port)
{
    std::string body;
    // The deleter frees the curl handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/sim/state";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    // The result is not checked. If the request fails, body stays empty and Parse gets an empty
    // text.
    curl_easy_perform(curl.get());
    return Parse(body);
}

// A loopback port with nothing listening on it.
int ClosedPort()
{
    // The address is value-initialised, so sin_port is 0 and the kernel picks a free port. The
    // port is read back and the socket closed, so a connect to it is refused.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

class KQSDKWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Undoes any time-outs set by an earlier test, such as
        // SilentDeviceAnswersCloseAfterTheTimeout.
        kqsdkwrapper_testing::ResetTimeouts();
        kqsdkwrapper_testing::ClearCalls();
        m_device = kq_create_device();
        ASSERT_NE(m_device, nullptr);
    }

    void TearDown() override
    {
        // m_device is null when the test has already destroyed the device itself.
        if (m_device != nullptr) {
            kq_destroy_device(m_device);
        }
    }

    // The device's password, type 7, cookie and token are fixed, and extra flags are appended, for
    // example {"--delay", "5"}. EXPECT_GT does not stop the test, so a device that failed to start
    // is still returned.
    static std::unique_ptr<SimProcess> StartDevice(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--password", kPassword,    "--device-type",
                                         "7",          "--cookie",   "session=abcS3cr3t",
                                         "--token",    "csrf-S3cr3t"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto device = std::make_unique<SimProcess>(SimScript("wrapper_login_device.py"), args);
        EXPECT_GT(device->Port(), 0) << "the simulated device did not start";
        return device;
    }

    kq_device_handle m_device = nullptr;
};

TEST_F(KQSDKWrapperTest, DigestLoginAnswersWithTheLoginDataOnTheWrappersThread)
{
    auto server = StartDevice();
    DeliveryLog log;
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", server->Port(), kPassword), log), 0);
    ASSERT_TRUE(log.WaitFor(1));

    const Delivery d = log.All().front();
    EXPECT_EQ(d.user, &log);
    // The reply must come on a thread other than the test's.
    EXPECT_NE(d.thread, std::this_thread::get_id());
    const Json::Value reply = Parse(d.text);
    EXPECT_EQ(reply["status"].asString(), "success") << d.text;
    // The cookie, token and port must match those passed to the simulated device, and isHttps must
    // be a bool that is false for plain HTTP.
    EXPECT_EQ(reply["info"]["cookie"].asString(), "session=abcS3cr3t");
    EXPECT_EQ(reply["info"]["token"].asString(), "csrf-S3cr3t");
    EXPECT_TRUE(reply["info"]["isHttps"].isBool());
    EXPECT_FALSE(reply["info"]["isHttps"].asBool());
    EXPECT_EQ(reply["info"]["port"].asInt(), server->Port());
    // 7 is the type the device was started with by --device-type.
    EXPECT_EQ(kq_get_device_type(m_device), 7);

    const Json::Value seen = ServerState(server->Port());
    // The device saw exactly one login, never the password in clear and no basic authentication.
    EXPECT_EQ(seen["logins"].asInt(), 1);
    EXPECT_FALSE(seen["password_seen"].asBool()) << "the password went over the wire in clear";
    EXPECT_FALSE(seen["basic_seen"].asBool());

    EXPECT_EQ(kq_device_logout(m_device), 0);
    // A logout returns the device type to 0.
    EXPECT_EQ(kq_get_device_type(m_device), 0);
}

struct OutcomeCase
{
    const char* name;
    std::vector<std::string> serverArgs;
    std::string password;
    std::string status;
};

class KQSDKWrapperOutcomeTest : public KQSDKWrapperTest,
                                public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(KQSDKWrapperOutcomeTest, ReplyStatusFollowsTheDevicesAnswer)
{
    const OutcomeCase& c = GetParam();
    auto server = StartDevice(c.serverArgs);
    DeliveryLog log;
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", server->Port(), c.password), log), 0);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(Parse(log.All().front().text)["status"].asString(), c.status)
        << log.All().front().text;
    // A failed login leaves the device type at 0.
    EXPECT_EQ(kq_get_device_type(m_device), 0);
    EXPECT_FALSE(ServerState(server->Port())["password_seen"].asBool());
}

// A wrong password and a locked account both answer login_failed_or_block. A non-JSON answer and a
// hang-up both answer close.
INSTANTIATE_TEST_SUITE_P(
    Answers, KQSDKWrapperOutcomeTest,
    ::testing::Values(OutcomeCase{"WrongPassword", {}, "not-it-S3cr3t", "login_failed_or_block"},
                      OutcomeCase{"AccountBlocked",
                                  {"--result", "account_locked"},
                                  kPassword,
                                  "login_failed_or_block"},
                      OutcomeCase{"AnswerNotJson", {"--mode", "garbage"}, kPassword, "close"},
                      OutcomeCase{"HangsUp", {"--mode", "hangup"}, kPassword, "close"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KQSDKWrapperTest, UnreachableDeviceAnswersClose)
{
    DeliveryLog log;
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", ClosedPort(), kPassword), log), 0);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(Parse(log.All().front().text)["status"].asString(), "close");
}

TEST_F(KQSDKWrapperTest, SilentDeviceAnswersCloseAfterTheTimeout)
{
    // The device waits 5 s. With the shorter time-outs set here, the wrapper gives up first and
    // answers close.
    auto server = StartDevice({"--delay", "5"});
    kqsdkwrapper_testing::SetTimeouts(std::chrono::milliseconds(2000),
                                      std::chrono::milliseconds(300));
    DeliveryLog log;
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", server->Port(), kPassword), log), 0);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(Parse(log.All().front().text)["status"].asString(), "close");
}

TEST_F(KQSDKWrapperTest, NoReplyAfterLogoutOrDestroyReturns)
{
    auto server = StartDevice({"--delay", "1.0"});
    // The same device is first logged out mid-login, then destroyed mid-login.
    for (bool destroy : {false, true}) {
        DeliveryLog log;
        // The login counter carries over from the first round, so the wait compares against the
        // value read just before this login.
        const int loginsBefore = ServerState(server->Port())["logins"].asInt();
        ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", server->Port(), kPassword), log),
                  0);
        // Wait until the device has the request, so the logout cuts a login in flight.
        EXPECT_TRUE(kq_test::WaitUntil(
            [&] { return ServerState(server->Port())["logins"].asInt() != loginsBefore; },
            std::chrono::seconds(5), std::chrono::milliseconds(10)))
            << "the device never had the login";
        if (destroy) {
            EXPECT_EQ(kq_destroy_device(m_device), 0);
            // Cleared so that TearDown does not destroy the device a second time.
            m_device = nullptr;
        } else {
            EXPECT_EQ(kq_device_logout(m_device), 0);
        }
        // 1800 ms is longer than the device's 1.0 s delay, so any reply would have shown by then.
        // The message prints a reply only when one came.
        EXPECT_FALSE(log.WaitFor(1, std::chrono::milliseconds(1800))) << log.All().front().text;
    }
    // After the destroy round, the wrapper must hold no device at all.
    EXPECT_EQ(kqsdkwrapper_testing::LiveDeviceCount(), 0);
}

TEST_F(KQSDKWrapperTest, ASecondLoginReplacesOneInFlight)
{
    auto slow = StartDevice({"--delay", "1.0"});
    auto fast = StartDevice();
    DeliveryLog first, second;
    // The slow device answers after 1 s. The second login replaces the first on the same device,
    // so only the second log gets a reply, and the 1.5 s wait outlasts the slow device's delay.
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", slow->Port(), kPassword), first), 0);
    ASSERT_EQ(StartLogin(m_device, LoginDocument("127.0.0.1", fast->Port(), kPassword), second), 0);
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(Parse(second.All().front().text)["status"].asString(), "success");
    EXPECT_FALSE(first.WaitFor(1, std::chrono::milliseconds(1500)));
}

TEST_F(KQSDKWrapperTest, UnusableLoginsStartNothing)
{
    DeliveryLog log;
    // A closed port means that a login that were taken by mistake would still reach no device.
    const int port = ClosedPort();
    // Each of these must be refused at once with a nonzero result: text that is not JSON, a host
    // with a path, port 0, a handle not made by kq_create_device, null info, and info without a
    // callback. No reply may follow any of them.
    EXPECT_NE(StartLogin(m_device, "not json", log), 0);
    EXPECT_NE(StartLogin(m_device, LoginDocument("127.0.0.1/x", port, kPassword), log), 0);
    EXPECT_NE(StartLogin(m_device, LoginDocument("127.0.0.1", 0, kPassword), log), 0);
    EXPECT_NE(StartLogin(reinterpret_cast<kq_device_handle>(uintptr_t(0x999990)),
                         LoginDocument("127.0.0.1", port, kPassword), log),
              0);
    EXPECT_NE(kq_device_login_ex(nullptr), 0);
    kq_login_info noCallback{};
    noCallback.device = m_device;
    const std::string document = LoginDocument("127.0.0.1", port, kPassword);
    noCallback.login_json = document.c_str();
    EXPECT_NE(kq_device_login_ex(&noCallback), 0);
    EXPECT_FALSE(log.WaitFor(1, std::chrono::milliseconds(200)));

    EXPECT_NE(kq_device_logout(reinterpret_cast<kq_device_handle>(uintptr_t(0x999990))), 0);
    EXPECT_NE(kq_destroy_device(reinterpret_cast<kq_device_handle>(uintptr_t(0x999990))), 0);
}

}  // namespace
}  // namespace sdk_test
