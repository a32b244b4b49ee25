// Device, network and time operations round-tripping against the simulated device's model: what
// a set sends changes the device, and the next get shows it.

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

using kq_test::Handle;
using kq_test::Open;
using kq_test::Operations;

namespace {

// Each test owns one simulated device and one handle opened on it. StartDevice has to run first,
// because ReadProfiles, ReadInterface and ChangeModel all use dev or the running simulator.
class NvcDeviceOpsTest : public ::testing::Test
{
protected:
    // Starts the device (HTTP digest, as most cameras) and opens a handle with its profiles read.
    void StartDevice(Json::Value settings = Json::Value(Json::objectValue))
    {
        // Digest is the default only when the caller's settings name no auth, so a test that
        // passes its own "auth" (as the WS-Security test does) keeps it.
        if (!settings.isMember("auth")) {
            settings["auth"] = "digest";
        }
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        // Open fills error when it gives back no handle, so a failed start shows the client's code
        // in the assertion message.
        int error = 0;
        dev = Open(sim.Param(), &error);
        ASSERT_TRUE(dev) << "error " << error;
    }

    // Several device operations refuse to send anything until profiles were read (see the first
    // test), so tests that need them call this right after StartDevice.
    void ReadProfiles() { ASSERT_EQ(NVC_Get_profiles(dev.get()), 0); }

    // Only the "model" key is sent, so the simulator's auth and faults stay as they were. The
    // result says whether the simulator took the change.
    bool ChangeModel(const Json::Value& model)
    {
        Json::Value settings;
        settings["model"] = model;
        return sim.Set(settings);
    }

    // The record is zeroed first, so any field the query never writes reads as an empty string. A
    // failing query only records a non-fatal failure, and the partly filled record is still
    // returned.
    nvc_net_interface_info ReadInterface()
    {
        nvc_net_interface_info info;
        std::memset(&info, 0, sizeof(info));
        EXPECT_EQ(NVC_Get_NetworkInterfacesInfo(dev.get(), &info), 0);
        return info;
    }

    static std::string Mask(const uint8_t mask[4])
    {
        return std::to_string(mask[0]) + "." + std::to_string(mask[1]) + "." +
               std::to_string(mask[2]) + "." + std::to_string(mask[3]);
    }

    kq_test::OnvifSim sim;
    Handle dev;
};

TEST_F(NvcDeviceOpsTest, OperationsMarkedSoWaitForAProfileQuery)
{
    StartDevice();
    // Clearing the log drops the exchanges of the open, so the later Operations checks see only
    // what these calls send.
    sim.ClearLog();
    nvc_device_info info = {};
    char text[64] = {};
    // The reboot and factory-default calls take a non-null pointer; only its presence matters
    // here, not its value.
    const int marker = 1;
    // NVC_Get_profiles has not run on this handle yet, so each call below returns -1 before any
    // request leaves.
    EXPECT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), -1);
    EXPECT_EQ(NVC_Get_DNS(dev.get(), text), -1);
    EXPECT_EQ(NVC_Get_HostName(dev.get(), text), -1);
    EXPECT_EQ(NVC_Get_NetworkDefaultGateway(dev.get(), text), -1);
    EXPECT_EQ(NVC_Set_NetworkDefaultGateway(dev.get(), "10.0.0.1"), -1);
    EXPECT_EQ(NVC_RebootDev_Operation(dev.get(), &marker), -1);
    EXPECT_EQ(NVC_SetFactoryDefault_Operation(dev.get(), &marker), -1);
    EXPECT_EQ(Operations(sim.Log()), "") << "nothing was sent";

    // The interface query itself runs; its DNS step then needs the profiles.
    nvc_net_interface_info iface = {};
    // The call returns -1, yet the address already holds the device's value. The interface step
    // ran and wrote it, and only the DNS step after it stopped for lack of profiles. The log holds
    // nothing but GetNetworkInterfaces.
    EXPECT_EQ(NVC_Get_NetworkInterfacesInfo(dev.get(), &iface), -1);
    EXPECT_STREQ(iface.address, "127.0.0.1");
    for (const Json::Value& entry : sim.Log()) {
        EXPECT_EQ(entry["op"].asString(), "GetNetworkInterfaces");
    }

    // These need no profiles.
    nvc_network_protocols protocols = {};
    // The protocol and clock queries succeed without profiles. "CST-8" is the simulator's default
    // zone.
    EXPECT_EQ(NVC_Get_NetworkProtocolRequest(dev.get(), &protocols), 0);
    kq_onvifs::date_time_info clock = {};
    EXPECT_EQ(NVC_Get_SystemDateAndTime(dev.get(), &clock), 0);
    EXPECT_STREQ(clock.time_zone, "CST-8");
}

TEST_F(NvcDeviceOpsTest, MissingHandleOrRecordGivesMinusOne)
{
    StartDevice();
    ReadProfiles();
    sim.ClearLog();
    char text[64];
    const int marker = 1;
    // A null handle or a null output record gives -1 in every call here. The final log check shows
    // that none of them sent a request.
    EXPECT_EQ(NVC_Get_Capabilities(nullptr), -1);
    EXPECT_EQ(NVC_Get_Service(nullptr), -1);
    EXPECT_EQ(NVC_Get_profiles(nullptr), -1);
    EXPECT_EQ(NVC_Get_DeviceInfo(nullptr, nullptr), -1);
    EXPECT_EQ(NVC_Get_DeviceInfo(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_DNS(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_DNS(nullptr, text), -1);
    EXPECT_EQ(NVC_Get_HostName(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_NetworkDefaultGateway(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Set_NetworkDefaultGateway(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_NetworkInterfacesInfo(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_NetworkProtocolRequest(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_SystemDateAndTime(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_Get_SystemDateAndTime(nullptr, nullptr), -1);
    EXPECT_EQ(NVC_RebootDev_Operation(dev.get(), nullptr), -1);
    EXPECT_EQ(NVC_RebootDev_Operation(nullptr, &marker), -1);
    EXPECT_EQ(NVC_SetFactoryDefault_Operation(dev.get(), nullptr), -1);
    EXPECT_EQ(Operations(sim.Log()), "");

    // A device record without an address is a missing precondition too.
    dev->capa->device.address[0] = 'x';
    dev->capa->device.address[1] = '\0';
    EXPECT_EQ(NVC_Get_HostName(dev.get(), text), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcDeviceOpsTest, DeviceInformationAndCounts)
{
    StartDevice();
    ReadProfiles();
    nvc_device_info info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);
    // These are the simulator's default device_info texts. The channel and relay counts come from
    // the capabilities read at open.
    EXPECT_STREQ(info.manufacturer, "KQ Sim");
    EXPECT_STREQ(info.model, "IPC-S1");
    EXPECT_STREQ(info.firmware_version, "V5.4.1 build 240101");
    EXPECT_STREQ(info.serial_number, "SN0001");
    EXPECT_STREQ(info.hardware_id, "HW-1.0");
    EXPECT_EQ(info.channel_count, 1);
    EXPECT_EQ(info.relay_output_count, 1);

    // A field the device leaves empty keeps what the record held.
    Json::Value model;
    // info is reused without zeroing. The empty HardwareId leaves the earlier "HW-1.0" in the
    // record, while the non-empty Model overwrites its field.
    model["device_info"]["HardwareId"] = "";
    model["device_info"]["Model"] = "IPC-S2";
    ASSERT_TRUE(ChangeModel(model));
    ASSERT_EQ(NVC_Get_DeviceInfo(dev.get(), &info), 0);
    EXPECT_STREQ(info.model, "IPC-S2");
    EXPECT_STREQ(info.hardware_id, "HW-1.0");
}

TEST_F(NvcDeviceOpsTest, InterfaceReadAndChangesRoundTrip)
{
    StartDevice();
    ReadProfiles();
    nvc_net_interface_info info = ReadInterface();
    EXPECT_EQ(info.address_source, 0);
    EXPECT_STREQ(info.address, "127.0.0.1");
    EXPECT_EQ(Mask(info.netmask), "255.255.255.0");
    EXPECT_STREQ(info.mac, "00:11:22:33:44:55");
    EXPECT_STREQ(info.dns, "192.168.1.1");
    EXPECT_STREQ(info.host_name, "kqsim-camera");
    EXPECT_STREQ(info.gateway, "192.168.1.1");

    // Source 1: DHCP on, no manual address.
    nvc_net_interface_info change = info;
    change.address_source = 1;
    ASSERT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), &change), 0);
    Json::Value iface = sim.Model()["network"]["interfaces"][0];
    EXPECT_TRUE(iface["dhcp"].asBool());
    info = ReadInterface();
    EXPECT_EQ(info.address_source, 1);
    // With DHCP on, the simulator reports its DHCP address with a /16, and the get turns that
    // prefix into 255.255.0.0.
    EXPECT_STREQ(info.address, "192.168.1.77");
    EXPECT_EQ(Mask(info.netmask), "255.255.0.0");

    // Source 0 with an address and a /16 netmask.
    change.address_source = 0;
    std::snprintf(change.address, sizeof(change.address), "192.168.5.9");
    const uint8_t mask16[4] = {255, 255, 0, 0};
    std::memcpy(change.netmask, mask16, 4);
    ASSERT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), &change), 0);
    iface = sim.Model()["network"]["interfaces"][0];
    EXPECT_FALSE(iface["dhcp"].asBool());
    ASSERT_EQ(iface["manual"].size(), 1u);
    EXPECT_EQ(iface["manual"][0]["address"].asString(), "192.168.5.9");
    EXPECT_EQ(iface["manual"][0]["prefix"].asInt(), 16);
    info = ReadInterface();
    EXPECT_EQ(info.address_source, 0);
    EXPECT_STREQ(info.address, "192.168.5.9");
    EXPECT_EQ(Mask(info.netmask), "255.255.0.0");

    // A netmask whose first byte is 0 keeps the device's prefix.
    std::snprintf(change.address, sizeof(change.address), "192.168.5.10");
    // The mask becomes {0, 255, 0, 0}. Because its first byte is 0, no prefix is taken from it:
    // the address changes and the device's prefix stays 16.
    std::memset(change.netmask, 0, 4);
    change.netmask[1] = 255;
    ASSERT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), &change), 0);
    iface = sim.Model()["network"]["interfaces"][0];
    EXPECT_EQ(iface["manual"][0]["address"].asString(), "192.168.5.10");
    EXPECT_EQ(iface["manual"][0]["prefix"].asInt(), 16);

    // The set keeps the interface's token, link and MTU, and uses the short namespace table.
    const Json::Value log = sim.Log();
    // The last logged request is the set itself. The checks show it used the device wsdl namespace
    // and that the interface's MTU of 1500 came through unchanged.
    const Json::Value& last = log[log.size() - 1];
    EXPECT_EQ(last["op"].asString(), "SetNetworkInterfaces");
    EXPECT_EQ(last["namespace"].asString(), "http://www.onvif.org/ver10/device/wsdl");
    EXPECT_EQ(sim.Model()["network"]["interfaces"][0]["mtu"].asInt(), 1500);
}

TEST_F(NvcDeviceOpsTest, InterfaceDetailsFromTheFirstInterfaceOnly)
{
    Json::Value settings;
    Json::Value disabled;
    disabled["token"] = "eth0";
    disabled["enabled"] = false;
    disabled["name"] = "eth0";
    disabled["hw_address"] = "00:00:00:00:00:01";
    disabled["mtu"] = 1500;
    disabled["link"] = Json::nullValue;
    disabled["ipv4_enabled"] = true;
    disabled["dhcp"] = false;
    disabled["manual"][0]["address"] = "10.1.1.1";
    // Both interfaces share these fields; only the token and the enabled flag differ below.
    disabled["manual"][0]["prefix"] = 33;  // also an impossible prefix
    disabled["from_dhcp"] = Json::nullValue;
    Json::Value enabled = disabled;
    enabled["token"] = "eth1";
    enabled["enabled"] = true;
    settings["model"]["network"]["interfaces"].append(disabled);
    settings["model"]["network"]["interfaces"].append(enabled);
    StartDevice(settings);
    ReadProfiles();

    nvc_net_interface_info info;
    std::memset(&info, 0, sizeof(info));
    // "untouched" seeds the address. With the first interface disabled, neither address nor MAC is
    // written, and the enabled second one is never used.
    std::snprintf(info.address, sizeof(info.address), "untouched");
    ASSERT_EQ(NVC_Get_NetworkInterfacesInfo(dev.get(), &info), 0);
    EXPECT_STREQ(info.address, "untouched");
    EXPECT_STREQ(info.mac, "");
    // The host name comes from a later step of the same query, which runs even when the interface
    // gave nothing.
    EXPECT_STREQ(info.host_name, "kqsim-camera") << "the follow-up steps still ran";

    // The first interface enabled, with prefix 33: the netmask falls back to 255.255.0.0.
    Json::Value model;
    model["network"]["interfaces"] = settings["model"]["network"]["interfaces"];
    model["network"]["interfaces"][0]["enabled"] = true;
    ASSERT_TRUE(ChangeModel(model));
    ASSERT_EQ(NVC_Get_NetworkInterfacesInfo(dev.get(), &info), 0);
    EXPECT_STREQ(info.address, "10.1.1.1");
    EXPECT_EQ(Mask(info.netmask), "255.255.0.0");
}

TEST_F(NvcDeviceOpsTest, AFailingFollowUpStepEndsTheInterfaceQuery)
{
    StartDevice();
    ReadProfiles();
    Json::Value faults;
    // Only GetHostname fails, so the interface and DNS steps before it succeed and the gateway
    // step after it never runs.
    faults["status_500"].append("GetHostname");
    ASSERT_TRUE(sim.SetFaults(faults));
    nvc_net_interface_info info;
    std::memset(&info, 0, sizeof(info));
    EXPECT_NE(NVC_Get_NetworkInterfacesInfo(dev.get(), &info), 0);
    EXPECT_STREQ(info.address, "127.0.0.1") << "written before the failing step";
    EXPECT_STREQ(info.dns, "192.168.1.1");
    EXPECT_STREQ(info.gateway, "") << "the gateway step did not run";
}

TEST_F(NvcDeviceOpsTest, RebootNeededAfterAnInterfaceChangeIsNoFailure)
{
    Json::Value settings;
    // The simulator's answer to the set says a reboot is needed. The call still returns 0, and no
    // profile read is needed before this set.
    settings["model"]["network"]["reboot_needed"] = true;
    StartDevice(settings);
    nvc_net_interface_info change;
    std::memset(&change, 0, sizeof(change));
    change.address_source = 1;
    EXPECT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), &change), 0);
    EXPECT_EQ(sim.Model()["reboots"].asInt(), 0) << "the library does not reboot the device";

    // A device without interfaces: -1.
    Json::Value model;
    // With an empty interface list there is no interface to change, so the set returns -1.
    model["network"]["interfaces"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(ChangeModel(model));
    EXPECT_EQ(NVC_Set_NetworkInterfacesInfo(dev.get(), &change), -1);
}

TEST_F(NvcDeviceOpsTest, GatewayRoundTrip)
{
    StartDevice();
    ReadProfiles();
    ASSERT_EQ(NVC_Set_NetworkDefaultGateway(dev.get(), "10.9.8.1"), 0);
    EXPECT_EQ(sim.Model()["network"]["gateway"][0].asString(), "10.9.8.1");
    EXPECT_EQ(sim.Model()["network"]["gateway"].size(), 1u);
    char gateway[64] = {};
    ASSERT_EQ(NVC_Get_NetworkDefaultGateway(dev.get(), gateway), 0);
    EXPECT_STREQ(gateway, "10.9.8.1");

    const std::string longText(100, '7');
    // A 100-character gateway is cut to 63 characters before it is sent, as the model check shows.
    ASSERT_EQ(NVC_Set_NetworkDefaultGateway(dev.get(), longText.c_str()), 0);
    EXPECT_EQ(sim.Model()["network"]["gateway"][0].asString(), std::string(63, '7'));
}

TEST_F(NvcDeviceOpsTest, ProtocolPortsFromTheFirstThreeEntries)
{
    Json::Value settings;
    Json::Value protocols(Json::arrayValue);
    auto add = [&](const char* name, bool enabled, int port) {
        Json::Value p;
        p["name"] = name;
        p["enabled"] = enabled;
        p["ports"].append(port);
        protocols.append(p);
    };
    // Only the first three entries are read. The disabled RTSP entry on 9554 comes after the
    // enabled one on 8554 and replaces it. The HTTPS entry is fourth, so https_present stays 0.
    add("RTSP", true, 8554);
    add("HTTP", true, 8080);
    add("RTSP", false, 9554);
    add("HTTPS", true, 8443);  // a fourth entry is ignored
    settings["model"]["network"]["protocols"] = protocols;
    StartDevice(settings);
    nvc_network_protocols out;
    std::memset(&out, 0, sizeof(out));
    ASSERT_EQ(NVC_Get_NetworkProtocolRequest(dev.get(), &out), 0);
    EXPECT_EQ(out.http_present, 1);
    EXPECT_EQ(out.http_enabled, 1);
    EXPECT_EQ(out.http_port, 8080);
    EXPECT_EQ(out.rtsp_present, 1);
    EXPECT_EQ(out.rtsp_enabled, 0);
    EXPECT_EQ(out.rtsp_port, 9554);
    EXPECT_EQ(out.https_present, 0);
    EXPECT_EQ(out.https_port, 0);
}

TEST_F(NvcDeviceOpsTest, DeviceClockRecord)
{
    Json::Value settings;
    // With this Server header set, server_flag reads 1. The second half of the test clears it, and
    // the flag reads 0.
    settings["server"] = "standard-vellum/1.0";
    // fixed_utc holds year, month, day, hour, minute and second, here 2024-02-29 13:05:07.
    settings["model"]["time"]["fixed_utc"][0] = 2024;
    for (int v : {2, 29, 13, 5, 7}) {
        settings["model"]["time"]["fixed_utc"].append(v);
    }
    // An NTP clock type is recorded as date_time_type 1.
    settings["model"]["time"]["type"] = "NTP";
    settings["model"]["time"]["daylight_saving"] = true;
    // A 200-character zone is cut to 127 characters, the field's size less its terminator.
    settings["model"]["time"]["tz"] = std::string(200, 'Z');
    StartDevice(settings);

    kq_onvifs::date_time_info clock;
    std::memset(&clock, 0, sizeof(clock));
    ASSERT_EQ(NVC_Get_SystemDateAndTime(dev.get(), &clock), 0);
    EXPECT_EQ(std::string(clock.time_zone), std::string(127, 'Z'));
    EXPECT_EQ(clock.date_time_type, 1);
    EXPECT_EQ(clock.daylight_saving, 1);
    // The year is stored as 24 for 2024. A 1999 year is not stored at all, as the second half
    // shows.
    EXPECT_EQ(clock.year, 24);
    EXPECT_EQ(clock.month, 2);
    EXPECT_EQ(clock.day, 29);
    EXPECT_EQ(clock.hour, 13);
    EXPECT_EQ(clock.minute, 5);
    EXPECT_EQ(clock.second, 7);
    EXPECT_EQ(clock.server_flag, 1);

    // 1999: the year stays as it was, the rest is filled.
    Json::Value model;
    model["time"]["fixed_utc"] = Json::Value(Json::arrayValue);
    for (int v : {1999, 12, 31, 23, 58, 57}) {
        model["time"]["fixed_utc"].append(v);
    }
    ASSERT_TRUE(ChangeModel(model));
    Json::Value plain;
    plain["server"] = Json::nullValue;
    ASSERT_TRUE(sim.Set(plain));
    // year is preset to 77, so the check can see that the 1999 answer leaves it alone while month,
    // day and second are still filled.
    clock.year = 77;
    ASSERT_EQ(NVC_Get_SystemDateAndTime(dev.get(), &clock), 0);
    EXPECT_EQ(clock.year, 77);
    EXPECT_EQ(clock.month, 12);
    EXPECT_EQ(clock.day, 31);
    EXPECT_EQ(clock.second, 57);
    EXPECT_EQ(clock.server_flag, 0);
}

TEST_F(NvcDeviceOpsTest, ARefusedTimeQueryStillGivesZeroAndAnUnchangedRecord)
{
    Json::Value settings;
    // WS-Security with no operations left open means even the time query needs credentials. The
    // password is made wrong after the open, so only this query meets the refusal.
    settings["auth"] = "wsse";
    settings["open_ops"] = Json::Value(Json::arrayValue);
    StartDevice(settings);
    std::snprintf(dev->password, sizeof(dev->password), "wrong");
    sim.ClearLog();

    kq_onvifs::date_time_info clock;
    std::memset(&clock, 0x5a, sizeof(clock));
    kq_onvifs::date_time_info before = clock;
    // The refused query still returns 0, and the record stays byte for byte as it was seeded.
    EXPECT_EQ(NVC_Get_SystemDateAndTime(dev.get(), &clock), 0);
    EXPECT_EQ(std::memcmp(&clock, &before, sizeof(clock)), 0);
    // Its own ladder: no digest step, one WS-Security retry, no second time query.
    const Json::Value log = sim.Log();
    EXPECT_EQ(Operations(log), "GetSystemDateAndTime,GetSystemDateAndTime");
    // Only the retry, the second logged request, carries a WS-Security header.
    EXPECT_TRUE(log[1]["wsse"]["present"].asBool());
}

TEST_F(NvcDeviceOpsTest, RebootAndFactoryDefault)
{
    StartDevice();
    ReadProfiles();
    // The value behind the pointer is 0; the calls need only a non-null pointer.
    const int reserved = 0;
    ASSERT_EQ(NVC_RebootDev_Operation(dev.get(), &reserved), 0);
    ASSERT_EQ(NVC_SetFactoryDefault_Operation(dev.get(), &reserved), 0);
    const Json::Value model = sim.Model();
    EXPECT_EQ(model["reboots"].asInt(), 1);
    ASSERT_EQ(model["factory_defaults"].size(), 1u);
    // The factory reset is sent as "Soft", and there is exactly one reset and one reboot.
    EXPECT_EQ(model["factory_defaults"][0].asString(), "Soft");
}

TEST_F(NvcDeviceOpsTest, ChannelCountsFromTheIoCapabilities)
{
    struct Case
    {
        const char* name;
        Json::Value io;        // null: no IO capabilities
        Json::Value deviceIo;  // null: no DeviceIO
        int channels;
        int relays;
    };
    auto io = [](int inputs, int relays) {
        Json::Value v;
        v["InputConnectors"] = inputs;
        v["RelayOutputs"] = relays;
        return v;
    };
    auto deviceIo = [](int sources, int relays) {
        Json::Value v;
        v["path"] = "onvif/deviceio_service";
        v["VideoSources"] = sources;
        v["VideoOutputs"] = 0;
        v["AudioSources"] = 0;
        v["AudioOutputs"] = 0;
        v["RelayOutputs"] = relays;
        return v;
    };
    // If DeviceIO reports video sources, they set channels and relays. If it reports none, or is
    // missing, the IO connector and relay counts apply. Without IO, both are 0. A count of 100000
    // sources gives 0 channels but keeps DeviceIO's relay. Negative counts give 0.
    const Case cases[] = {
        {"DeviceIO video sources win", io(0, 0), deviceIo(4, 1), 4, 1},
        {"no video sources: IO counts", io(3, 2), deviceIo(0, 5), 3, 2},
        {"no DeviceIO: IO counts", io(2, 0), Json::Value(), 2, 0},
        {"no IO: nothing", Json::Value(), deviceIo(4, 1), 0, 0},
        {"absurd counts are not believed", io(1, 0), deviceIo(100000, 1), 0, 1},
        {"negative counts are not believed", io(-3, -1), Json::Value(), 0, 0},
    };
    // One simulator serves every case. Counts are read at open, so each case changes the model and
    // opens a fresh handle.
    ASSERT_TRUE(sim.Start()) << sim.Error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value model;
        model["capabilities"]["Device"]["IO"] = c.io;
        model["capabilities"]["DeviceIO"] = c.deviceIo;
        ASSERT_TRUE(ChangeModel(model));
        Handle handle = Open(sim.Param());
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->capa->device.channel_count, c.channels);
        EXPECT_EQ(handle->capa->device.relay_output_count, c.relays);
        // Both channel tables are sized to the channel count, so 0 channels leaves both empty.
        EXPECT_EQ(handle->capa->device.channels_a.size(), size_t(c.channels));
        EXPECT_EQ(handle->capa->device.channels_b.size(), size_t(c.channels));
    }
}

TEST_F(NvcDeviceOpsTest, ProfileEntriesAndChannelSlots)
{
    StartDevice();
    // This is the first profile query on the handle; the second one below shows how the channel
    // tables change.
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    ASSERT_EQ(dev->profile_count, 2);
    EXPECT_EQ(dev->profile_count2, 2);
    const nvc_profile& main = dev->profile_tn[0];
    EXPECT_STREQ(main.media_token, "Profile_1");
    EXPECT_STREQ(main.video_source_token, "VideoSourceConfig_1");
    EXPECT_STREQ(main.video_source_source_token, "VideoSource_1");
    EXPECT_STREQ(main.audio_source_source_token, "AudioSource_1");
    EXPECT_STREQ(main.video_encoder_token, "VideoEncoder_1");
    EXPECT_EQ(main.video_encoding, nvc_video_h264);
    EXPECT_EQ(main.width, 1920);
    EXPECT_EQ(main.height, 1080);
    EXPECT_FLOAT_EQ(main.frame_rate_limit, 25.0f);
    EXPECT_EQ(main.audio_encoding, 0);
    EXPECT_STREQ(main.ptz_token, "PTZConfig_1");
    EXPECT_STREQ(main.ptz_node_token, "PTZNode_1");
    const nvc_profile& sub = dev->profile_tn[1];
    EXPECT_STREQ(sub.media_token, "Profile_2");
    EXPECT_STREQ(sub.audio_source_token, "");
    EXPECT_EQ(sub.width, 640);
    // Both profiles here count toward video_source_use_count.
    EXPECT_EQ(dev->video_source_use_count, 2);

    // One channel: both profiles in channel 0 of table A; the next query fills table B.
    const nvc_capa_device& device = dev->capa->device;
    // With one channel, both profile tokens go into slots of channel 0 in table A, and
    // channels_a_filled is set.
    ASSERT_EQ(device.channels_a.size(), 1u);
    EXPECT_EQ(device.channels_a[0].used, 1);
    ASSERT_EQ(device.channels_a[0].slots.size(), 2u);
    EXPECT_STREQ(device.channels_a[0].slots[1].profile_token, "Profile_2");
    EXPECT_EQ(device.channels_a_filled, 1);
    // The second query leaves table A at two slots and fills table B with the same two.
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    EXPECT_EQ(device.channels_a[0].slots.size(), 2u);
    EXPECT_EQ(device.channels_b[0].slots.size(), 2u);
}

TEST_F(NvcDeviceOpsTest, ProfileTokensNameTheirChannels)
{
    Json::Value settings;
    // Three video sources give three channels, so tokens can name channels 0 to 2.
    settings["model"]["capabilities"]["DeviceIO"]["VideoSources"] = 3;
    StartDevice(settings);
    ASSERT_EQ(dev->capa->device.channel_count, 3);
    // From the checks below: the path token ending in 3/main and "Profile_2" land in channel 2,
    // and "protoken_1_sub" lands in channel 1. The path token with 9, "none" and the empty token
    // land nowhere.
    const char* tokens[] = {"token:1/1/1/1/3/main", "protoken_1_sub", "Profile_2",
                            "token:1/1/1/1/9/x",    "none",           ""};
    Json::Value profiles(Json::arrayValue);
    const Json::Value base = sim.Model()["profiles"][1];
    for (const char* token : tokens) {
        Json::Value profile = base;
        profile["token"] = token;
        profiles.append(profile);
    }
    Json::Value model;
    model["profiles"] = profiles;
    ASSERT_TRUE(ChangeModel(model));
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    ASSERT_EQ(dev->profile_count, 6);

    const auto& table = dev->capa->device.channels_a;
    ASSERT_EQ(table.size(), 3u);
    // Channel 0: nothing; channel 1: the protoken; channel 2: the path token and "Profile_2".
    EXPECT_EQ(table[0].used, 0);
    ASSERT_EQ(table[1].slots.size(), 1u);
    EXPECT_STREQ(table[1].slots[0].profile_token, "protoken_1_sub");
    ASSERT_EQ(table[2].slots.size(), 2u);
    EXPECT_STREQ(table[2].slots[0].profile_token, "token:1/1/1/1/3/main");
    EXPECT_STREQ(table[2].slots[1].profile_token, "Profile_2");
    // Later profiles found no channel, so table A counts as filled by the earlier ones.
    EXPECT_EQ(dev->capa->device.channels_a_filled, 1);
    EXPECT_STREQ(dev->profile_tn[5].media_token, "");
    EXPECT_EQ(dev->profile_tn[5].width, 640) << "a profile without token still has its settings";
}

TEST_F(NvcDeviceOpsTest, ProfileListsOutOfRangeKeepNothing)
{
    StartDevice();
    const Json::Value base = sim.Model()["profiles"][0];
    // Both an empty list and 64 profiles return 0 and leave no profile array and a count of 0.
    for (int count : {0, 64}) {
        SCOPED_TRACE(count);
        Json::Value profiles(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value profile = base;
            profile["token"] = "P" + std::to_string(i);
            profiles.append(profile);
        }
        Json::Value model;
        model["profiles"] = profiles;
        ASSERT_TRUE(ChangeModel(model));
        EXPECT_EQ(NVC_Get_profiles(dev.get()), 0);
        EXPECT_FALSE(dev->profile_tn);
        EXPECT_EQ(dev->profile_count, 0);
    }
}

}  // namespace
