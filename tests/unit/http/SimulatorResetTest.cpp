// DeviceSimulator::Reset, which the tests sharing one simulator call between them: whatever an
// earlier test left on the device (an upload record, a replaced reply, a new password, a fault
// switch, its requests) is gone, so that the next test counts only what it did itself.

#include "access/HttpClient.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace http_test;

namespace {

constexpr const char* kReplacedPath = "/API/Test/Replaced";

Json::Value DeviceState()
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = "dev";
    return Simulator().Call(command)["state"];
}

Json::Value DeviceModel()
{
    return Simulator().Command("devices")["devices"][0];
}

// Names of the members whose values differ: the values hold the device's secrets, which the
// test output must not show.
std::vector<std::string> Differing(const Json::Value& now, const Json::Value& before)
{
    std::vector<std::string> names;
    for (const std::string& name : before.getMemberNames()) {
        if (now[name] != before[name]) {
            names.push_back(name);
        }
    }
    for (const std::string& name : now.getMemberNames()) {
        if (!before.isMember(name)) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

TEST(SimulatorResetTest, TakesTheDeviceBackToHowItStarted)
{
    ASSERT_TRUE(Simulator().IsRunning()) << Simulator().Error();
    ASSERT_TRUE(Simulator().Reset());
    const Json::Value started = DeviceState();
    const Json::Value model = DeviceModel();
    ASSERT_TRUE(started.isObject());

    HttpClient client;
    client.SetCookie(kCookie);
    client.SetToken(kToken);
    client.SetHost(kDeviceIp);
    const std::string firmware(4096, 'f');
    ASSERT_TRUE(client.PostFile(std::string("http://") + kDeviceIp + ":80" + kUploadPath,
                                kUpgradeToken, firmware, int(firmware.size()), 0));
    Json::Value replaced;
    replaced["result"] = "replaced";
    SetReply(kReplacedPath, replaced);
    Json::Value makeNew;
    makeNew["cmd"] = "http_first_login";
    makeNew["device"] = "dev";
    makeNew["password"] = "another";
    ASSERT_TRUE(Simulator().Call(makeNew)["ok"].asBool());
    Json::Value faults;
    faults["http_status"] = 500;
    ASSERT_TRUE(Simulator().SetFaults("dev", faults));
    const Json::Value changed = DeviceState();
    ASSERT_EQ(changed["uploads"].size(), 1u);
    ASSERT_TRUE(changed["first_login"].asBool());

    ASSERT_TRUE(Simulator().Reset());

    EXPECT_EQ(Differing(DeviceState(), started), std::vector<std::string>{});
    EXPECT_EQ(Differing(DeviceModel(), model), std::vector<std::string>{});
    EXPECT_EQ(HttpLog().size(), 0u);
    ASSERT_TRUE(client.PostJson(RequestTo(kReplacedPath, "{}")));
    EXPECT_EQ(client.LastResponse(), "{\"result\":\"success\",\"data\":{}}");
}
