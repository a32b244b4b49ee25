// Every request of the HTTP road goes straight to the device, whatever proxy the environment
// names: a settings call and a firmware upload reach the simulated device, and a proxy trap
// named in each variable libcurl reads sees no connection.

#include "access/HttpClient.h"
#include "tests/support/ProxyTrap.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace http_test;

namespace {

struct ProxyCase
{
    const char* variable;
    bool https;
};

TEST(HttpProxyTest, SettingsCallsAndUploadsNeverTakeTheEnvironmentsProxy)
{
    ASSERT_TRUE(Simulator().IsRunning());
    const ProxyCase cases[] = {
        {"http_proxy", false}, {"all_proxy", false},  {"ALL_PROXY", false},
        {"https_proxy", true}, {"HTTPS_PROXY", true}, {"all_proxy", true},
    };
    const std::string firmware(64 * 1024, 'f');
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + (c.https ? " over HTTPS" : " over HTTP"));
        ResetSimulator();
        kq_test::ProxyTrap trap;
        ASSERT_FALSE(trap.Url().empty());
        trap.NameIn(c.variable);

        HttpClient client;
        client.SetCookie(kCookie);
        client.SetToken(kToken);
        client.SetHttps(c.https);
        client.SetHost(kDeviceIp);
        EXPECT_TRUE(client.PostJson(RequestTo("/API/Test/Frame", "{}", c.https)));
        EXPECT_EQ(client.HttpStatus(), 200);
        const std::string scheme = c.https ? "https://" : "http://";
        const std::string port = c.https ? ":443" : ":80";
        EXPECT_TRUE(client.PostFile(scheme + kDeviceIp + port + kUploadPath, kUpgradeToken,
                                    firmware, int(firmware.size()), 0));
        EXPECT_EQ(client.HttpStatus(), 200);

        const Json::Value log = HttpLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1]["target"].asString(), kUploadPath);
        EXPECT_EQ(log[1]["scheme"].asString(), c.https ? "https" : "http");
        EXPECT_EQ(trap.Connections(), 0);
    }
}

}  // namespace
