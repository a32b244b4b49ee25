// Opening a handle against the simulated device over real HTTP: the capability table, the
// addresses every later call goes to, and the authentication ladder step by step as the device
// saw it.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

using kq_test::Handle;
using kq_test::Open;
using kq_test::Operations;

namespace {

// Each test owns one simulated device. StartDevice turns a failed start into a fatal failure that
// carries the simulator's error text. The tests read back sim.Log(), which records every HTTP
// exchange the device saw, with its host, path, status and authentication verdicts.
class NvcHandleTest : public ::testing::Test
{
protected:
    void StartDevice(const Json::Value& settings)
    {
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    }

    // Settings hold only the "auth" key, which picks the simulator's authentication mode. These
    // tests use "none", "digest", "wsse" and "wsse_after_401".
    static Json::Value Auth(const char* mode)
    {
        Json::Value settings;
        settings["auth"] = mode;
        return settings;
    }

    // Settings whose device clock runs `years` behind the host's.
    static Json::Value ClockBehind(Json::Value settings, int years)
    {
        // The offset is negative seconds, so for years = 3 the device clock reads 3 *
        // kSecondsPerYear seconds earlier than the host's. It is stored as a 64-bit JSON integer.
        settings["model"]["time"]["clock_offset"] = Json::Int64(-years * kq_test::kSecondsPerYear);
        return settings;
    }

    // The tests start the simulator through StartDevice. Tests that call StartDevice more than
    // once reuse this same object.
    kq_test::OnvifSim sim;
};

TEST_F(NvcHandleTest, OpenKeepsTheServiceAddressesAsSentAndLaterCallsReachTheConnectedPort)
{
    Json::Value settings = Auth("none");
    // The device names another host and port in its addresses (as behind a NAT).
    settings["model"]["xaddr_host"] = "192.0.2.20:8080";
    StartDevice(settings);

    // error receives the open's failure code, which is printed if no handle comes back.
    int error = 0;
    Handle dev = Open(sim.Param(), &error);
    ASSERT_TRUE(dev) << "error " << error;
    // capa holds the service addresses exactly as the capability answer gave them, host and port
    // included. The checks below prove that open does not rewrite them.
    const nvc_capa& capa = *dev->capa;
    EXPECT_STREQ(capa.device.address, "http://192.0.2.20:8080/onvif/device_service");
    EXPECT_STREQ(capa.media.address, "http://192.0.2.20:8080/onvif/media_service");
    EXPECT_STREQ(capa.events.address, "http://192.0.2.20:8080/onvif/event_service");
    EXPECT_STREQ(capa.imaging.address, "http://192.0.2.20:8080/onvif/imaging_service");
    EXPECT_STREQ(capa.ptz.address, "http://192.0.2.20:8080/onvif/ptz_service");
    EXPECT_STREQ(capa.analytics.address, "http://192.0.2.20:8080/onvif/analytics_service");
    EXPECT_STREQ(capa.extension.search_address, "http://192.0.2.20:8080/onvif/search_service");
    // The flags parsed from the same answer are stored as 1 for true and 0 for false.
    EXPECT_EQ(capa.ptz.present, 1);
    EXPECT_EQ(capa.analytics.rule_support, 1);
    EXPECT_EQ(capa.media.rtp_multicast, 0);
    EXPECT_EQ(capa.media.rtp_tcp, 1);
    EXPECT_EQ(capa.media.rtp_rtsp_tcp, 1);
    EXPECT_EQ(capa.device.zero_configuration, 1);
    EXPECT_EQ(capa.device.discovery_bye, 1);
    EXPECT_EQ(capa.device.remote_discovery, 0);
    EXPECT_EQ(capa.device.http_firmware_upgrade, 1);
    EXPECT_EQ(capa.device.tls1_0, 0);
    EXPECT_EQ(capa.device.tls1_2, 1);
    EXPECT_EQ(capa.events.ws_pull_point_support, 1);
    EXPECT_EQ(capa.device.channel_count, 1);
    EXPECT_EQ(capa.device.relay_output_count, 1);
    // There is one channel, so each of the two channel tables has exactly one entry.
    EXPECT_EQ(capa.device.channels_a.size(), 1u);
    EXPECT_EQ(capa.device.channels_b.size(), 1u);

    // 192.0.2.20 does not exist in this namespace: only the rebuilt addresses can succeed.
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    nvc_device_info info = {};
    ASSERT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);
    EXPECT_STREQ(info.manufacturer, "KQ Sim");

    // Only three exchanges may occur: open's capability query and the two calls. No request went
    // elsewhere first and then got retried.
    const Json::Value log = sim.Log();
    EXPECT_EQ(Operations(log), "GetCapabilities,GetProfiles,GetDeviceInformation");
    // Every request must reach the host and port the handle connected to, not the advertised ones.
    // Later calls keep only the path of an advertised address.
    const std::string ownHost = "127.0.0.1:" + std::to_string(sim.HttpPort());
    for (const Json::Value& entry : log) {
        EXPECT_EQ(entry["host"].asString(), ownHost);
    }
    // log[1] and log[2] belong to the two later calls. Their paths come from the advertised media
    // and device addresses.
    EXPECT_EQ(log[1]["path"].asString(), "/onvif/media_service");
    EXPECT_EQ(log[2]["path"].asString(), "/onvif/device_service");
}

TEST_F(NvcHandleTest, A401AnsweredByDigestCostsExactlyTwoExchanges)
{
    StartDevice(Auth("digest"));
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);

    const Json::Value log = sim.Log();
    // There are exactly two exchanges. The first, sent without credentials, is refused with 401;
    // the second carries a digest answer that the device accepts.
    ASSERT_EQ(log.size(), 2u) << log.toStyledString();
    EXPECT_EQ(log[0]["status"].asInt(), 401);
    EXPECT_TRUE(log[0]["digest"].isNull());
    EXPECT_EQ(log[1]["status"].asInt(), 200);
    EXPECT_EQ(log[1]["digest"].asString(), "ok");
    EXPECT_TRUE(log[1]["wsse"].isNull()) << "no WS-Security header after a digest success";
}

TEST_F(NvcHandleTest, NotAuthorizedFaultGoesStraightToWsSecurityWithTheDeviceClock)
{
    // The device clock is three years behind: a token made from the local clock would fail.
    StartDevice(ClockBehind(Auth("wsse"), 3));
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);

    const Json::Value log = sim.Log();
    // A 400 fault on the first request leads straight to a WS-Security token, with no digest
    // exchange in between.
    ASSERT_EQ(log.size(), 2u) << log.toStyledString();
    EXPECT_EQ(log[0]["status"].asInt(), 400);
    EXPECT_TRUE(log[0]["digest"].isNull());
    EXPECT_TRUE(log[1]["digest"].isNull()) << "no digest step after a NotAuthorized fault";
    const Json::Value& token = log[1]["wsse"];
    ASSERT_TRUE(token.isObject());
    EXPECT_TRUE(token["ok"].asBool()) << token["reason"].asString();
    EXPECT_EQ(token["user"].asString(), kq_test::OnvifSim::kUser);
    // The two creation times that the simulator extracts from the token must be the same text.
    EXPECT_EQ(token["timestamp_created"].asString(), token["created"].asString());
    // The device's present time is the host's time minus 3 * kSecondsPerYear. A Created value
    // within 60 s of it proves the token was stamped with the device clock, not the host's.
    const long long deviceNow =
        static_cast<long long>(std::time(nullptr)) - 3 * kq_test::kSecondsPerYear;
    EXPECT_LE(std::llabs(kq_test::ParseUtc(token["created"].asString()) - deviceNow), 60)
        << token["created"].asString();
}

TEST_F(NvcHandleTest, A401ThatSurvivesDigestLeadsToWsSecurity)
{
    StartDevice(Auth("wsse_after_401"));
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);

    const Json::Value log = sim.Log();
    // The ladder has three steps: a plain 401, then a digest answer that is correct ("ok") but
    // still gets 401, then a WS-Security token that succeeds.
    ASSERT_EQ(log.size(), 3u) << log.toStyledString();
    EXPECT_EQ(log[0]["status"].asInt(), 401);
    EXPECT_EQ(log[1]["status"].asInt(), 401);
    EXPECT_EQ(log[1]["digest"].asString(), "ok");
    EXPECT_EQ(log[2]["status"].asInt(), 200);
    EXPECT_TRUE(log[2]["wsse"]["ok"].asBool()) << log[2]["wsse"]["reason"].asString();
}

TEST_F(NvcHandleTest, WithoutADateHeaderTheTokenTakesTheDeviceTimeQuery)
{
    Json::Value settings = ClockBehind(Auth("wsse"), 2);
    // Without a Date header in the answers, the client must ask for the device time. A
    // GetSystemDateAndTime query therefore sits between the two capability requests.
    settings["faults"]["no_date"] = true;
    StartDevice(settings);
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);

    const Json::Value log = sim.Log();
    EXPECT_EQ(Operations(log), "GetCapabilities,GetSystemDateAndTime,GetCapabilities");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[2]["wsse"]["ok"].asBool()) << log[2]["wsse"]["reason"].asString();
}

TEST_F(NvcHandleTest, AFailingTimeQueryLeavesTheLocalUtcTimeNotAnInvalidText)
{
    Json::Value settings = Auth("wsse");
    settings["faults"]["no_date"] = true;
    // The time query fails with HTTP 500. The token must then carry the host's current UTC time,
    // accepted within 60 s. This device clock has no offset, so the token still passes.
    settings["faults"]["status_500"].append("GetSystemDateAndTime");
    StartDevice(settings);
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);

    const Json::Value log = sim.Log();
    ASSERT_EQ(Operations(log), "GetCapabilities,GetSystemDateAndTime,GetCapabilities");
    const std::string created = log[2]["wsse"]["created"].asString();
    EXPECT_TRUE(log[2]["wsse"]["ok"].asBool()) << created;
    EXPECT_LE(std::llabs(kq_test::ParseUtc(created) - static_cast<long long>(std::time(nullptr))),
              60)
        << created;
}

TEST_F(NvcHandleTest, WrongCredentialsEndTheLadderWith401)
{
    // The device is started anew for each mode. Only the password differs from the simulator's
    // credentials.
    for (const char* mode : {"digest", "wsse", "wsse_after_401"}) {
        SCOPED_TRACE(mode);
        StartDevice(Auth(mode));
        nvc_dev_param param = sim.Param();
        std::snprintf(param.password, sizeof(param.password), "wrong");
        int error = 0;
        EXPECT_FALSE(Open(param, &error));
        // In every mode the open reports the final 401 as its error code.
        EXPECT_EQ(error, 401);
        // Never more than three exchanges for one operation.
        EXPECT_LE(sim.Log().size(), 3u);
    }
}

TEST_F(NvcHandleTest, OpenRefusesMissingArgumentsAndReportsAnUnreachableDevice)
{
    // The sentinel 12345 shows whether nvc_dev_open writes the error code at all.
    int error = 12345;
    EXPECT_EQ(nvc_dev_open(nullptr, &error), nullptr);
    EXPECT_EQ(error, 12345) << "left untouched";
    nvc_dev_param param;
    // A null error pointer also makes the open refuse.
    EXPECT_EQ(nvc_dev_open(&param, nullptr), nullptr);
    EXPECT_EQ(nvc_dev_close(nullptr), 0);

    // Nothing listens on port 1 of the namespace's loopback.
    std::snprintf(param.host, sizeof(param.host), "127.0.0.1");
    // Port 1 refuses the connection. The error must then be set, to neither 0 nor the sentinel.
    param.http_port = 1;
    EXPECT_EQ(nvc_dev_open(&param, &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_NE(error, 12345);
}

TEST_F(NvcHandleTest, EmptyCredentialsStayEmptyAndTheServicePathChoosesTheAddress)
{
    StartDevice(Auth("none"));
    nvc_dev_param param = sim.Param();
    param.user[0] = '\0';
    param.password[0] = '\0';
    param.service_path[0] = 'x';  // one character: ignored
    // With the one-character path ignored, the request goes to the default device path.
    Handle dev = Open(param);
    ASSERT_TRUE(dev);
    EXPECT_STREQ(dev->user, "");
    EXPECT_STREQ(dev->password, "");

    // A path longer than one character replaces the default. The request path is "/" followed by
    // it.
    std::snprintf(param.service_path, sizeof(param.service_path), "custom/device");
    Handle custom = Open(param);
    ASSERT_TRUE(custom);

    const Json::Value log = sim.Log();
    // Auth is "none", so each of the two opens costs exactly one exchange.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"].asString(), "/onvif/device_service");
    EXPECT_EQ(log[1]["path"].asString(), "/custom/device");
}

TEST_F(NvcHandleTest, ServicesQueryFindsMedia2AndHttpUpgrade)
{
    StartDevice(Auth("digest"));
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);
    // The flag is cleared before the services query, so the check that it reads 1 afterwards
    // proves the query set it.
    dev->capa->device.http_firmware_upgrade = 0;
    ASSERT_EQ(NVC_Get_Service(dev.get()), 0);
    EXPECT_EQ(dev->media2, 1);
    EXPECT_EQ(std::string(dev->capa->media2.address),
              "http://127.0.0.1:" + std::to_string(sim.HttpPort()) + "/onvif/media2_service");
    EXPECT_EQ(dev->capa->device.http_firmware_upgrade, 1);
}

TEST_F(NvcHandleTest, ServicesQueryComparesTheMedia2NamespaceExactlyAndIgnoresLongLists)
{
    Json::Value settings = Auth("none");
    Json::Value services(Json::arrayValue);
    Json::Value media2;
    // With a trailing slash the namespace does not match exactly, so media2 stays 0 and its
    // address stays empty.
    media2["namespace"] = "http://www.onvif.org/ver20/media/wsdl/";
    media2["path"] = "onvif/media2_service";
    services.append(media2);
    settings["model"]["services"] = services;
    StartDevice(settings);
    Handle dev = Open(sim.Param());
    ASSERT_TRUE(dev);
    ASSERT_EQ(NVC_Get_Service(dev.get()), 0);
    EXPECT_EQ(dev->media2, 0);
    EXPECT_STREQ(dev->capa->media2.address, "");

    // 64 services: success, nothing kept.
    Json::Value change;
    change["model"]["services"][0]["namespace"] = "http://www.onvif.org/ver20/media/wsdl";
    change["model"]["services"][0]["path"] = "onvif/media2_service";
    // One media2 entry plus 63 extras makes 64 services. The query still returns 0, but nothing
    // from the list is kept.
    change["model"]["extra_services"] = 63;
    ASSERT_TRUE(sim.Set(change));
    ASSERT_EQ(NVC_Get_Service(dev.get()), 0);
    EXPECT_EQ(dev->media2, 0);

    // One entry plus 62 extras makes 63 services. That list is kept, so media2 is found.
    change["model"]["extra_services"] = 62;  // 63 services are kept
    ASSERT_TRUE(sim.Set(change));
    ASSERT_EQ(NVC_Get_Service(dev.get()), 0);
    EXPECT_EQ(dev->media2, 1);
}

}  // namespace
