// What leaves the client on SOAP calls, as the simulated device saw it over real HTTP: never a
// password in Basic form, never the header of a device's own fault sent back, never a request
// to a host other than the connected one.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

using kq_test::Handle;
using kq_test::Open;
using kq_test::Operations;

namespace {

class NvcWireSafetyTest : public ::testing::Test
{
protected:
    void StartDevice(const Json::Value& settings)
    {
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    }

    static Json::Value Auth(const char* mode)
    {
        Json::Value settings;
        settings["auth"] = mode;
        return settings;
    }

    std::string OwnHost() const { return "127.0.0.1:" + std::to_string(sim.HttpPort()); }

    kq_test::OnvifSim sim;
};

// Whatever the device's challenge, a SOAP call answers it with digest or WS-Security only.
TEST_F(NvcWireSafetyTest, NoChallengeGetsAPasswordInBasicForm)
{
    struct Case
    {
        const char* mode;
        const char* password;
        int openError;           // 0: the handle opens
        const char* firstSteps;  // the statuses of the open's exchanges
    };
    const Case cases[] = {
        {"basic", kq_test::OnvifSim::kPassword, 0, "401,200"},
        {"basic", "wrong-S3cr3t", 401, "401,401"},
        {"digest", kq_test::OnvifSim::kPassword, 0, "401,200"},
        {"wsse_after_401", kq_test::OnvifSim::kPassword, 0, "401,401,200"},
        {"wsse", kq_test::OnvifSim::kPassword, 0, "400,200"},
        {"none", kq_test::OnvifSim::kPassword, 0, "200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.openError == 0 ? "right" : "wrong"));
        StartDevice(Auth(c.mode));
        nvc_dev_param param = sim.Param();
        std::snprintf(param.password, sizeof(param.password), "%s", c.password);
        int error = 0;
        Handle dev = Open(param, &error);
        EXPECT_EQ(error, c.openError);
        std::string steps;
        for (const Json::Value& entry : sim.Log()) {
            steps += (steps.empty() ? "" : ",") + std::to_string(entry["status"].asInt());
        }
        EXPECT_EQ(steps, c.firstSteps);
        if (dev) {
            // Later operations on other services take the same roads.
            ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
            nvc_device_info info = {};
            ASSERT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);
        }
        for (const Json::Value& entry : sim.Log()) {
            EXPECT_NE(entry["auth_scheme"].asString(), "Basic") << entry.toStyledString();
        }
        if (std::string(c.mode) == "basic" && dev) {
            // The Basic challenge led straight to WS-Security, without a digest step.
            const Json::Value log = sim.Log();
            EXPECT_TRUE(log[1]["digest"].isNull());
            EXPECT_TRUE(log[1]["wsse"]["ok"].asBool()) << log[1]["wsse"]["reason"].asString();
        }
    }
}

// The device answers its refusal with a SOAP header (MessageID, RelatesTo, Action): the retry
// carries the Security block and nothing of that header.
TEST_F(NvcWireSafetyTest, AFaultsHeaderIsNotSentBackOnTheRetry)
{
    Json::Value settings = Auth("wsse");
    settings["faults"]["fault_header"] = true;
    StartDevice(settings);
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    nvc_device_info info = {};
    ASSERT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);

    // The refusal and its retry, then the calls that start with a token of their own.
    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "GetCapabilities,GetCapabilities,GetProfiles,GetDeviceInformation");
    EXPECT_EQ(log[0]["status"].asInt(), 400);
    EXPECT_EQ(log[0]["header"].size(), 0u) << log[0]["header"].toStyledString();
    for (Json::ArrayIndex i = 1; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i]["status"].asInt(), 200);
        ASSERT_EQ(log[i]["header"].size(), 1u) << log[i]["header"].toStyledString();
        EXPECT_EQ(log[i]["header"][0].asString(), "Security");
    }
}

// A capability address without a path, or without a scheme: the first reaches the connected
// host with an empty path, the second sends nothing.
TEST_F(NvcWireSafetyTest, ServiceAddressesNeverLeaveTheConnectedHost)
{
    struct Case
    {
        const char* xaddr;
        int result;
        const char* path;  // null: no request
    };
    const Case cases[] = {
        {"http://203.0.113.9", 0, "/"},
        {"http://203.0.113.9:8080/", 0, "/"},
        {"https://203.0.113.9", 0, "/"},
        {"http://203.0.113.9/onvif/media_service", 0, "/onvif/media_service"},
        {"203.0.113.9/onvif/media_service", -1, nullptr},
        {"//203.0.113.9/onvif/media_service", -1, nullptr},
    };
    StartDevice(Auth("digest"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xaddr);
        Json::Value settings;
        settings["model"]["capabilities"]["Media"]["xaddr"] = c.xaddr;
        ASSERT_TRUE(sim.Set(settings));
        Handle dev = Open(sim.Param());
        ASSERT_TRUE(dev);
        EXPECT_STREQ(dev->capa->media.address, c.xaddr) << "kept as the device sent it";
        sim.ClearLog();
        EXPECT_EQ(NVC_Get_profiles(dev.get()), c.result);
        const Json::Value log = sim.Log();
        if (c.path == nullptr) {
            EXPECT_EQ(log.size(), 0u) << log.toStyledString();
            continue;
        }
        // The open met the challenge: digest at once.
        ASSERT_EQ(Operations(log), "GetProfiles");
        for (const Json::Value& entry : log) {
            EXPECT_EQ(entry["host"].asString(), OwnHost());
            EXPECT_EQ(entry["path"].asString(), c.path);
        }
        EXPECT_EQ(log[0]["digest"].asString(), "ok");
    }
}

// The simulated device knows an operation by namespace and name together, so a request the
// client put into the wrong namespace cannot pass unnoticed.
TEST_F(NvcWireSafetyTest, TheSimulatedDeviceRoutesOnNamespaceAndName)
{
    StartDevice(Auth("none"));
    struct Case
    {
        const char* ns;
        const char* name;
        long status;
    };
    const Case cases[] = {
        {"http://www.onvif.org/ver10/media/wsdl", "GetProfiles", 200},
        {"http://www.onvif.org/ver10/device/wsdl", "GetProfiles", 500},
        {"http://www.onvif.org/ver20/media/wsdl", "GetProfiles", 200},
        {"http://www.onvif.org/ver20/media/wsdl", "GetDeviceInformation", 500},
        {"http://www.onvif.org/ver10/device/wsdl", "GetDeviceInformation", 200},
        {"http://www.onvif.org/ver10/media/wsdl", "GetDeviceInformation", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.name);
        const std::string body =
            std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/"
                        "soap-envelope\"><e:Body><x:") +
            c.name + " xmlns:x=\"" + c.ns + "\"/></e:Body></e:Envelope>";
        CURL* curl = curl_easy_init();
        ASSERT_NE(curl, nullptr);
        const std::string url = "http://" + OwnHost() + "/onvif/device_service";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
