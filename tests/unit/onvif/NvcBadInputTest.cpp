// What a broken or hostile device sends: every case ends in an error code, or in 0 with nothing
// kept or texts cut to their fields; never in a crash (run under AddressSanitizer too).

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

using kq_test::Handle;
using kq_test::Open;

namespace {

class NvcBadInputTest : public ::testing::Test
{
protected:
    void StartDevice(Json::Value settings = Json::Value(Json::objectValue))
    {
        if (!settings.isMember("auth")) {
            settings["auth"] = "digest";
        }
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        nvc_dev_param param = sim.Param();
        param.timeout = 1;  // the delay case waits past it
        dev = Open(param);
        ASSERT_TRUE(dev);
        ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    }

    kq_test::OnvifSim sim;
    Handle dev;
};

TEST_F(NvcBadInputTest, BrokenAnswersGiveAnErrorAndKeepNothing)
{
    struct Case
    {
        const char* fault;
        Json::Value value;
    };
    const Case cases[] = {
        {"malformed", true}, {"truncated", true},           {"status_500", true},
        {"reset", true},     {"reset_before_answer", true}, {"delay", 2.5},
    };
    StartDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Json::Value faults;
        faults[c.fault] = c.value;
        ASSERT_TRUE(sim.SetFaults(faults));

        nvc_device_info info;
        std::memset(&info, 0x41, sizeof(info));
        const nvc_device_info before = info;
        const int result = NVC_Get_DeviceInfo(dev.get(), &info);
        EXPECT_NE(result, 0);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);

        // The same answers to the capability query of an open: no handle, an error code.
        nvc_dev_param param = sim.Param();
        param.timeout = 1;
        int error = 0;
        EXPECT_FALSE(Open(param, &error));
        EXPECT_NE(error, 0);

        // The profile query keeps the entries it had.
        EXPECT_NE(NVC_Get_profiles(dev.get()), 0);
        EXPECT_EQ(dev->profile_count, 2);
    }
    ASSERT_TRUE(sim.SetFaults(Json::Value(Json::objectValue)));
    nvc_device_info info = {};
    EXPECT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0) << "the handle still works";
}

TEST_F(NvcBadInputTest, OverLongTextsAreCutToTheirFields)
{
    StartDevice();
    const std::string longText(300, 'M');
    Json::Value model;
    for (const char* field :
         {"Manufacturer", "Model", "FirmwareVersion", "SerialNumber", "HardwareId"}) {
        model["device_info"][field] = longText;
    }
    model["network"]["hostname"]["name"] = longText;
    model["network"]["dns"]["manual"][0] = longText;
    model["network"]["gateway"][0] = longText;
    Json::Value interfaces = sim.Model()["network"]["interfaces"];
    interfaces[0]["hw_address"] = longText;
    model["time"]["tz"] = longText;
    // Tokens and names beyond the ONVIF schema's 64 characters are let through and cut to their
    // fields like every other text.
    const std::string longToken(300, 'M');
    interfaces[0]["token"] = std::string(99, 'M');
    model["network"]["interfaces"] = interfaces;
    Json::Value profiles = sim.Model()["profiles"];
    profiles[0]["token"] = longToken;
    profiles[0]["name"] = longToken;
    profiles[0]["video_encoder"]["name"] = longToken;
    profiles[0]["video_source"]["token"] = longToken;
    profiles[0]["ptz"]["node_token"] = longToken;
    model["profiles"] = profiles;
    // 7 + 240 + 20 characters: the address is cut inside its path.
    model["xaddr_host"] = std::string(240, 'h');
    Json::Value settings;
    settings["model"] = model;
    ASSERT_TRUE(sim.Set(settings));

    // Addresses are cut at 255 characters, and still rebuilt onto the connected host.
    Handle handle = Open(sim.Param());
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::strlen(handle->capa->media.address), 255u);
    EXPECT_EQ(std::string(handle->capa->media.address).substr(247), "/onvif/m");
    ASSERT_EQ(NVC_Get_profiles(handle.get()), 0);
    EXPECT_EQ(std::string(handle->profile_tn[0].media_token), std::string(64, 'M'));
    EXPECT_EQ(std::strlen(handle->profile_tn[0].video_encoder_name), 64u);
    EXPECT_EQ(std::strlen(handle->profile_tn[0].ptz_node_token), 64u);
    EXPECT_EQ(std::strlen(handle->profile_tn[0].video_source_token), 64u);
    EXPECT_EQ(std::string(handle->profile_tn[1].media_token), "Profile_2") << "the rest is kept";
    EXPECT_EQ(std::strlen(handle->capa->device.channels_a[0].slots[0].profile_token), 64u);

    nvc_device_info info = {};
    ASSERT_EQ(NVC_Get_DeviceInfo(handle.get(), &info), 0);
    EXPECT_EQ(std::string(info.manufacturer), std::string(63, 'M'));
    EXPECT_EQ(std::strlen(info.hardware_id), 63u);

    nvc_net_interface_info iface = {};
    ASSERT_EQ(NVC_Get_NetworkInterfacesInfo(handle.get(), &iface), 0);
    EXPECT_EQ(std::strlen(iface.mac), 63u);
    EXPECT_EQ(std::strlen(iface.host_name), 63u);
    EXPECT_EQ(std::strlen(iface.dns), 63u);
    EXPECT_EQ(std::strlen(iface.gateway), 63u);

    kq_onvifs::date_time_info clock = {};
    ASSERT_EQ(NVC_Get_SystemDateAndTime(handle.get(), &clock), 0);
    EXPECT_EQ(std::strlen(clock.time_zone), 127u);

    // The interface token goes back whole (up to 99 characters).
    EXPECT_EQ(NVC_Set_NetworkInterfacesInfo(handle.get(), &iface), 0);

    // An address whose path was cut away entirely still names only the connected host: the
    // request goes there with an empty path.
    settings = Json::Value();
    settings["model"]["xaddr_host"] = std::string(300, 'h');
    ASSERT_TRUE(sim.Set(settings));
    Handle cut = Open(sim.Param());
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::string(cut->capa->media.address), "http://" + std::string(248, 'h'));
    sim.ClearLog();
    EXPECT_EQ(NVC_Get_profiles(cut.get()), 0);
    const Json::Value log = sim.Log();
    ASSERT_GE(log.size(), 1u);
    for (const Json::Value& entry : log) {
        EXPECT_EQ(entry["host"].asString(), "127.0.0.1:" + std::to_string(sim.HttpPort()));
        EXPECT_EQ(entry["path"].asString(), "/");
    }
}

// Encodings the media service's list lacks: the profile is read, the encoding is "any other".
TEST_F(NvcBadInputTest, UnlistedEncodingsReadAsOther)
{
    StartDevice();
    struct Case
    {
        const char* video;
        const char* audio;
        int videoCode;
        int audioCode;
    };
    const Case cases[] = {
        {"H264", "G711", 2, 0},     {"JPEG", "AAC", 0, 2},      {"MPEG4", "G726", 1, 1},
        {"H265", "G722", 255, 255}, {"h264", "OPUS", 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        Json::Value profiles = sim.Model()["profiles"];
        profiles[0]["video_encoder"]["encoding"] = c.video;
        profiles[0]["audio_encoder"]["encoding"] = c.audio;
        Json::Value settings;
        settings["model"]["profiles"] = profiles;
        ASSERT_TRUE(sim.Set(settings));
        Handle handle = Open(sim.Param());
        ASSERT_TRUE(handle);
        ASSERT_EQ(NVC_Get_profiles(handle.get()), 0);
        EXPECT_EQ(handle->profile_tn[0].video_encoding, c.videoCode);
        EXPECT_EQ(handle->profile_tn[0].audio_encoding, c.audioCode);
        EXPECT_EQ(handle->profile_tn[0].width, 1920);
        EXPECT_EQ(std::string(handle->profile_tn[0].video_encoder_token), "VideoEncoder_1");
    }
}

TEST_F(NvcBadInputTest, OversizedAnswersAreRefusedOrIgnored)
{
    StartDevice();
    // 64 profiles and 64 services: success with nothing kept.
    Json::Value profiles(Json::arrayValue);
    const Json::Value base = sim.Model()["profiles"][1];
    for (int i = 0; i < 64; ++i) {
        profiles.append(base);
    }
    Json::Value model;
    model["profiles"] = profiles;
    model["extra_services"] = 58;
    Json::Value settings;
    settings["model"] = model;
    ASSERT_TRUE(sim.Set(settings));
    Handle fresh = Open(sim.Param());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(NVC_Get_profiles(fresh.get()), 0);
    EXPECT_FALSE(fresh->profile_tn);
    EXPECT_EQ(NVC_Get_Service(fresh.get()), 0);
    EXPECT_EQ(fresh->media2, 0);

    // An answer of many megabytes is not read to its end.
    settings["model"]["extra_services"] = 60000;
    ASSERT_TRUE(sim.Set(settings));
    EXPECT_NE(NVC_Get_Service(fresh.get()), 0);
}

TEST_F(NvcBadInputTest, TimeOutsOfZeroOrLessMeanFiveSeconds)
{
    Json::Value settings;
    settings["auth"] = "none";
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Json::Value faults;
    faults["delay"] = 2;
    ASSERT_TRUE(sim.SetFaults(faults));
    for (int timeout : {0, -3}) {
        SCOPED_TRACE(timeout);
        nvc_dev_param param = sim.Param();
        param.timeout = timeout;
        int error = 0;
        EXPECT_TRUE(Open(param, &error)) << "error " << error;
    }
    nvc_dev_param param = sim.Param();
    param.timeout = 1;
    EXPECT_FALSE(Open(param));
}

// A device that resets the connection while the client still writes must not end the process
// with SIGPIPE (plain and TLS).
TEST_F(NvcBadInputTest, ADroppedDeviceDoesNotEndTheProcess)
{
    struct sigaction previous = {};
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultAction, &previous);

    Json::Value settings;
    settings["auth"] = "none";
    settings["https_port"] = 0;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Handle plain = Open(sim.Param());
    Handle tls = Open(sim.HttpsParam());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(tls);
    ASSERT_EQ(NVC_Get_profiles(plain.get()), 0);
    ASSERT_EQ(NVC_Get_profiles(tls.get()), 0);
    Json::Value faults;
    faults["reset_before_answer"] = true;
    ASSERT_TRUE(sim.SetFaults(faults));
    // The TLS close after a reset writes to a dead connection.
    for (int i = 0; i < 20; ++i) {
        EXPECT_NE(NVC_Set_NetworkDefaultGateway(plain.get(), "10.0.0.1"), 0);
        EXPECT_NE(NVC_Set_NetworkDefaultGateway(tls.get(), "10.0.0.1"), 0);
        nvc_device_info info = {};
        EXPECT_NE(NVC_Get_DeviceInfo(tls.get(), &info), 0);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
