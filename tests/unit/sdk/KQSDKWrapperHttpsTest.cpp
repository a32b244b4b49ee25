// The SDK wrapper's login to devices that serve their HTTP JSON interface only over HTTPS,
// against simulated devices on the namespace's loopback: a web port that speaks only TLS, and a
// plain web port that redirects to https. The login is made anew over HTTPS on the same host
// only, and the reply says truly whether it went over HTTPS and on which port.

#include "WrapperTestSupport.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ProxyTrap.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace sdk_test {
namespace {

constexpr const char* kTlsPassword = "Tls-S3cr3t";

Json::Value Device(const std::string& id, const std::string& address)
{
    Json::Value device;
    device["id"] = id;
    device["address"] = address;
    device["info"]["ip"] = address;
    device["info"]["mac_addr"] = "00:11:22:33:55:" + address.substr(address.rfind('.') + 1);
    device["http"]["user"] = "admin";
    device["http"]["password"] = kTlsPassword;
    device["http"]["device_type"] = 5;
    device["http"]["port"] = 80;
    device["http"]["https_port"] = 443;
    return device;
}

// "plain" serves plain HTTP on 80; "tlsweb" only TLS on its web port 80; "redirect" answers
// every plain request with a redirect to https on 443; "offsite" redirects to "bystander"'s
// address; "unnamed" speaks only TLS with a certificate that does not name its address.
Json::Value TlsSimConfig()
{
    Json::Value config;
    config["protocols"].append("http");
    config["http"]["cert_leaves_out"].append("unnamed");
    config["devices"].append(Device("plain", "127.0.0.31"));
    Json::Value tls = Device("tlsweb", "127.0.0.32");
    tls["http"]["web_tls"] = true;
    tls["http"]["https"] = false;
    config["devices"].append(tls);
    Json::Value redirect = Device("redirect", "127.0.0.33");
    redirect["http"]["redirect_https"] = true;
    config["devices"].append(redirect);
    Json::Value offsite = Device("offsite", "127.0.0.34");
    offsite["http"]["redirect_https"] = true;
    offsite["http"]["redirect_host"] = "127.0.0.35";
    config["devices"].append(offsite);
    config["devices"].append(Device("bystander", "127.0.0.35"));
    Json::Value unnamed = Device("unnamed", "127.0.0.36");
    unnamed["http"]["web_tls"] = true;
    unnamed["http"]["https"] = false;
    config["devices"].append(unnamed);
    return config;
}

std::string LoginDocument(const std::string& host, const std::string& protocol)
{
    Json::Value doc;
    doc["ip or id"] = host;
    doc["user"] = "admin";
    doc["password"] = kTlsPassword;
    doc["ddns id server addr"] = "";
    doc["p2p type"] = "ip";
    doc["oem type"] = "Q71";
    doc["protocol"] = protocol;
    doc["port"] = 80;
    return Json::writeString(Json::StreamWriterBuilder(), doc);
}

// What one device's log shows: "<scheme> <status>" per request, in order.
std::vector<std::string> Seen(const Json::Value& log, const std::string& device)
{
    std::vector<std::string> seen;
    for (const Json::Value& entry : log) {
        if (entry["device"].asString() == device) {
            seen.push_back(entry["scheme"].asString() + " " +
                           (entry["status"].isNull() ? "-" : entry["status"].asString()));
        }
    }
    return seen;
}

// Logs the device in to the address and returns the wrapper's reply (null when none came).
Json::Value LoginReply(kq_device_handle device, const std::string& address,
                       const std::string& protocol)
{
    DeliveryLog log;
    const std::string document = LoginDocument(address, protocol);
    kq_login_info info{};
    info.device = device;
    info.login_json = document.c_str();
    info.on_reply = RecordReply;
    info.user = &log;
    if (kq_device_login_ex(&info) != 0 || !log.WaitFor(1)) {
        return Json::Value();
    }
    return Parse(log.All().front().text);
}

struct HttpsCase
{
    const char* name;
    const char* device;
    const char* address;
    const char* protocol;
    const char* status;  // the reply's "status"
    bool https;
    int port;
    std::vector<std::string> seen;  // by the device
};

class KQSDKWrapperHttpsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kq_test::InOwnNetNamespace()) {
            return;
        }
        s_sim = new kq_test::DeviceSimulator;
        if (!s_sim->Start(TlsSimConfig())) {
            s_error = s_sim->Error();
        }
    }

    static void TearDownTestSuite()
    {
        delete s_sim;
        s_sim = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(kq_test::InOwnNetNamespace()) << "needs a network namespace of its own";
        ASSERT_TRUE(s_sim != nullptr && s_sim->IsRunning()) << s_error;
        ASSERT_TRUE(s_sim->Reset());
        kqsdkwrapper_testing::ResetTimeouts();
    }

    static kq_test::DeviceSimulator* s_sim;
    static std::string s_error;
};

kq_test::DeviceSimulator* KQSDKWrapperHttpsTest::s_sim = nullptr;
std::string KQSDKWrapperHttpsTest::s_error;

TEST_F(KQSDKWrapperHttpsTest, LogsInOverHttpsOnlyOnTheSameHostAndSaysSo)
{
    const HttpsCase cases[] = {
        {"plain HTTP stays plain",
         "plain",
         "127.0.0.31",
         "auto",
         "success",
         false,
         80,
         {"http 401", "http 200"}},
        // The plain request never gets past the TLS handshake, so the device logs only the new
        // login over HTTPS, digest challenge included.
        {"TLS on the web port",
         "tlsweb",
         "127.0.0.32",
         "auto",
         "success",
         true,
         80,
         {"https 401", "https 200"}},
        {"redirect to https",
         "redirect",
         "127.0.0.33",
         "auto",
         "success",
         true,
         443,
         {"http 301", "https 401", "https 200"}},
        {"redirect to another host is not taken",
         "offsite",
         "127.0.0.34",
         "auto",
         "close",
         false,
         0,
         {"http 301"}},
        {"certificate for another name", "unnamed", "127.0.0.36", "auto", "close", false, 0, {}},
        {"plain HTTP asked for", "tlsweb", "127.0.0.32", "http", "close", false, 0, {}},
        {"plain HTTP asked for, redirect",
         "redirect",
         "127.0.0.33",
         "http",
         "close",
         false,
         0,
         {"http 301"}},
    };
    for (const HttpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_sim->Reset());
        kq_device_handle device = kq_create_device();
        ASSERT_NE(device, nullptr);
        const Json::Value reply = LoginReply(device, c.address, c.protocol);
        EXPECT_EQ(reply["status"].asString(), c.status) << reply.toStyledString();
        if (std::string(c.status) == "success") {
            EXPECT_TRUE(reply["info"]["isHttps"].isBool());
            EXPECT_EQ(reply["info"]["isHttps"].asBool(), c.https);
            EXPECT_EQ(reply["info"]["port"].asInt(), c.port);
            EXPECT_FALSE(reply["info"]["cookie"].asString().empty());
            EXPECT_EQ(kq_get_device_type(device), 5);
        }
        const Json::Value httpLog = s_sim->LogOf("http");
        EXPECT_EQ(Seen(httpLog, c.device), c.seen);
        // Nothing reaches a host the device did not stand for, and no request carries the
        // password in clear.
        EXPECT_TRUE(Seen(httpLog, "bystander").empty());
        for (const Json::Value& entry : httpLog) {
            EXPECT_EQ(entry.toStyledString().find(kTlsPassword), std::string::npos);
        }
        EXPECT_EQ(kq_device_logout(device), 0);
        EXPECT_EQ(kq_destroy_device(device), 0);
    }
}

// The login goes straight to the device whatever proxy the environment names: a proxy trap
// named in each variable libcurl reads sees no connection, over HTTP and over HTTPS.
TEST_F(KQSDKWrapperHttpsTest, LoginNeverTakesTheEnvironmentsProxy)
{
    const struct
    {
        const char* variable;
        const char* device;
        const char* address;
        bool https;
    } cases[] = {
        {"http_proxy", "plain", "127.0.0.31", false},
        {"all_proxy", "plain", "127.0.0.31", false},
        {"ALL_PROXY", "plain", "127.0.0.31", false},
        {"https_proxy", "tlsweb", "127.0.0.32", true},
        {"HTTPS_PROXY", "tlsweb", "127.0.0.32", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ASSERT_TRUE(s_sim->Reset());
        kq_test::ProxyTrap trap;
        ASSERT_FALSE(trap.Url().empty());
        trap.NameIn(c.variable);
        kq_device_handle device = kq_create_device();
        ASSERT_NE(device, nullptr);
        const Json::Value reply = LoginReply(device, c.address, "auto");
        EXPECT_EQ(reply["status"].asString(), "success") << reply.toStyledString();
        EXPECT_EQ(reply["info"]["isHttps"].asBool(), c.https);
        EXPECT_FALSE(Seen(s_sim->LogOf("http"), c.device).empty());
        EXPECT_EQ(trap.Connections(), 0);
        EXPECT_EQ(kq_device_logout(device), 0);
        EXPECT_EQ(kq_destroy_device(device), 0);
    }
}

}  // namespace
}  // namespace sdk_test
