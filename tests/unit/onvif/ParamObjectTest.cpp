// The parameter objects against the simulated ONVIF device: what each operation asks the device,
// read from the device's request log and model, and what it hands back. The device's own
// threads are held still (long waits), so the log holds the operations' requests.

#include "onvif/device/device.h"
#include "onvif/params/param_base.h"
#include "tests/support/ConnectionReady.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using kq_onvifs::param_base;
using kq_onvifs::param_request;
using kq_test::OnvifSim;

// What a result callback was handed: each block's bytes, or an empty entry for a null block.
struct Blocks
{
    // Holds one copy per callback, in call order. A null block adds an empty vector, so items and
    // null stay the same length.
    std::vector<std::vector<unsigned char>> items;
    std::vector<bool> null;
    // Must be set to the size of the struct the callback hands over before the operation runs,
    // because As reads the copied bytes as that struct.
    size_t size = 0;  // bytes to keep of each block

    // Has the shape of a result callback. user is the Blocks object passed as the request's
    // user_data.
    static void KQ_CALL On(const void* block, void* user)
    {
        auto* self = static_cast<Blocks*>(user);
        self->null.push_back(block == nullptr);
        const auto* bytes = static_cast<const unsigned char*>(block);
        self->items.emplace_back(bytes, bytes == nullptr ? bytes : bytes + self->size);
    }
    template <typename Block>
    const Block& As(size_t i) const
    {
        // at() throws when fewer results arrived than i asks for.
        return *reinterpret_cast<const Block*>(items.at(i).data());
    }
};

// The device operations of a log, without those of the device's own threads.
std::vector<std::string> Ops(const Json::Value& log)
{
    // These are requests the device object's own threads may send at any time. Filtering them out
    // leaves only the parameter object's requests, so expectations do not depend on background
    // timing. GetNetworkInterfaces is not listed, so the network and system-information reads
    // still show it.
    static const std::set<std::string> background = {"GetServices",
                                                     "GetCapabilities",
                                                     "GetSystemDateAndTime",
                                                     "GetProfiles",
                                                     "GetServiceCapabilities",
                                                     "GetStreamUri",
                                                     "GetEventProperties",
                                                     "CreatePullPointSubscription",
                                                     "PullMessages",
                                                     "Subscribe",
                                                     "Renew",
                                                     "Unsubscribe",
                                                     "GetVideoSources"};
    std::vector<std::string> ops;
    for (const Json::Value& entry : log) {
        const std::string op = entry["op"].asString();
        if (background.count(op) == 0) {
            ops.push_back(op);
        }
    }
    return ops;
}

class ParamObject : public ::testing::Test
{
protected:
    // The device holds m_ready as its status user_data, so it is stopped while the fixture's
    // members still exist. A test that already reset m_device skips this.
    void TearDown() override
    {
        if (m_device) {
            m_device->stop();
        }
    }

    // Uses ASSERT inside a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the
    // test when the simulator or the connection does not come up.
    void Connect(const Json::Value& settings = Json::Value(Json::objectValue))
    {
        ASSERT_TRUE(m_sim.Start(settings)) << m_sim.Error();
        kq_onvifs::connect_param param{};
        param.host = "127.0.0.1";
        param.port = m_sim.HttpPort();
        param.user = OnvifSim::kUser;
        param.password = OnvifSim::kPassword;
        param.user_data = &m_ready;
        param.on_status = &kq_test::ConnectionReady::OnStatus;
        m_device = kq_onvifs::device::make(param);
        // Ten-minute retry and event waits keep the device's own threads idle for the length of a
        // test.
        kq_onvifs::device_timing still;
        still.retry = std::chrono::minutes(10);
        still.event_wait = std::chrono::minutes(10);
        m_device->set_timing(still);
        m_device->start();
        // Blocks until the status callback reports the connection ready, giving up after 60
        // seconds.
        ASSERT_TRUE(m_ready.Wait(std::chrono::seconds(60)));
    }

    // Runs one operation of the object for `type` with the log cleared first.
    bool Run(int type, bool (param_base::*operation)(const param_request*), param_request request)
    {
        // request arrives by value, so setting type here leaves the caller's request unchanged for
        // the next Run.
        request.type = type;
        const std::unique_ptr<param_base> object = param_base::create(m_device, type);
        EXPECT_NE(object, nullptr) << type;
        // Cleared after create and before the operation, so the log holds only what the operation
        // asks.
        m_sim.ClearLog();
        // A null object, already recorded by the EXPECT above, counts as a failed operation.
        return object && ((*object).*operation)(&request);
    }

    OnvifSim m_sim;
    kq_test::ConnectionReady m_ready;
    std::shared_ptr<kq_onvifs::device> m_device;
};

// The simulated device's interface (a model list is replaced whole, not merged).
Json::Value Interface(const std::string& mac)
{
    Json::Value iface;
    iface["token"] = "eth0";
    iface["enabled"] = true;
    iface["name"] = "eth0";
    iface["hw_address"] = mac;
    iface["mtu"] = 1500;
    iface["ipv4_enabled"] = true;
    iface["dhcp"] = false;
    iface["manual"][0]["address"] = "127.0.0.1";
    iface["manual"][0]["prefix"] = 24;
    // Null here. The DHCP test replaces it with an address.
    iface["from_dhcp"] = Json::Value();
    return iface;
}

std::vector<int> Bytes(const uint8_t (&quad)[4])
{
    // Widens the four bytes to ints so gtest compares them with int lists and prints failures as
    // numbers.
    return std::vector<int>(quad, quad + 4);
}

// ---- Network (511) ----

TEST_F(ParamObject, NetworkReadOfADhcpInterface)
{
    Json::Value settings;
    // The interface gets its address from DHCP and has no manual address, so the read must use
    // from_dhcp. Prefix 16 becomes netmask 255.255.0.0.
    Json::Value& iface = settings["model"]["network"]["interfaces"][0];
    iface = Interface("00:11:22:33:44:55");
    iface["dhcp"] = true;
    iface["manual"] = Json::Value(Json::arrayValue);
    iface["from_dhcp"]["address"] = "10.20.30.40";
    iface["from_dhcp"]["prefix"] = 16;
    settings["model"]["network"]["gateway"][0] = "10.20.0.1";
    ASSERT_NO_FATAL_FAILURE(Connect(settings));

    kq_onvifs::network_param record;
    // 0x5a fills every byte, so a field the read does not write stays visibly nonzero. The
    // expectations below show the read clears the whole record, size included.
    std::memset(&record, 0x5a, sizeof record);
    param_request request{};
    request.query_record = &record;
    ASSERT_TRUE(Run(511, &param_base::query_ex, request));
    EXPECT_EQ(record.size, 0);
    EXPECT_EQ(record.dhcp, 1);
    EXPECT_EQ(record.is_static, 0);
    EXPECT_EQ(Bytes(record.ip), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(Bytes(record.netmask), (std::vector<int>{255, 255, 0, 0}));
    EXPECT_EQ(Bytes(record.gateway), (std::vector<int>{10, 20, 0, 1}));
    // The settings set no protocols, so these three values come from the simulator's own model.
    EXPECT_EQ(record.rtsp_port, 0);
    EXPECT_EQ(record.http_port, 80);
    EXPECT_EQ(record.protocol_rtsp_port, 554);
    // Every byte the record does not name is zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (const size_t i : {25u, 32u, 200u, 267u, 269u, 389u, 392u, 455u}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
}

TEST_F(ParamObject, NetworkReadFailsWithTheFailingQuery)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Row
    {
        const char* failing;
        bool interface_filled;
        std::vector<std::string> sent;
    };
    // The interface read asks for the interfaces, then DNS, host name and gateway.
    const std::vector<std::string> interface = {"GetNetworkInterfaces", "GetDNS", "GetHostname",
                                                "GetNetworkDefaultGateway"};
    // Protocols are asked only after the whole interface read. When GetNetworkProtocols fails, the
    // interface fields are already written.
    std::vector<std::string> both = interface;
    both.push_back("GetNetworkProtocols");
    for (const Row& row :
         {Row{"GetNetworkProtocols", true, both}, Row{"GetNetworkInterfaces", false, interface}}) {
        Json::Value faults;
        // Each row sets only its own failing operation before the read.
        faults["status_500"].append(row.failing);
        ASSERT_TRUE(m_sim.SetFaults(faults));
        kq_onvifs::network_param record;
        std::memset(&record, 0x5a, sizeof record);
        param_request request{};
        request.query_record = &record;
        EXPECT_FALSE(Run(511, &param_base::query_ex, request)) << row.failing;
        EXPECT_EQ(Ops(m_sim.Log()), row.sent) << row.failing;
        // Zero in both rows although the record started as 0x5a bytes, so a failed read leaves no
        // old bytes in the port.
        EXPECT_EQ(record.http_port, 0) << row.failing;
        if (row.interface_filled) {
            EXPECT_EQ(Bytes(record.ip), (std::vector<int>{127, 0, 0, 1}));
            EXPECT_EQ(Bytes(record.netmask), (std::vector<int>{255, 255, 255, 0}));
            EXPECT_EQ(record.is_static, 1);
        } else {
            // Nothing a caller could write back as the device's address.
            EXPECT_EQ(Bytes(record.ip), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(record.is_static, 0);
        }
    }
}

TEST_F(ParamObject, NetworkWriteSendsItsStepsInOrderAndStopsAtTheFirstFailure)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Row
    {
        const char* name;
        uint8_t is_static;
        const char* failing;  // or null
        bool answer;
        std::vector<std::string> sent;
    };
    // The interface write looks up the interface's token first.
    const std::vector<std::string> all = {"SetNetworkProtocols", "SetNetworkDefaultGateway",
                                          "GetNetworkInterfaces", "SetNetworkInterfaces"};
    for (const Row& row :
         {Row{"static", 1, nullptr, true, all},
          Row{"dhcp", 0, nullptr, true, {"SetNetworkProtocols", "SetNetworkDefaultGateway"}},
          Row{"protocol fails", 1, "SetNetworkProtocols", false, {"SetNetworkProtocols"}},
          Row{"gateway fails",
              1,
              "SetNetworkDefaultGateway",
              false,
              {"SetNetworkProtocols", "SetNetworkDefaultGateway"}},
          Row{"interface fails", 1, "SetNetworkInterfaces", false, all}}) {
        // An empty object, not null, so a row without a failure still replaces the previous row's
        // fault.
        Json::Value faults(Json::objectValue);
        if (row.failing != nullptr) {
            faults["status_500"].append(row.failing);
        }
        ASSERT_TRUE(m_sim.SetFaults(faults));
        kq_onvifs::network_param record{};
        record.size = sizeof record;
        const uint8_t ip[4] = {127, 0, 0, 1};
        const uint8_t mask[4] = {255, 255, 240, 0};
        const uint8_t gateway[4] = {127, 0, 0, 254};
        const uint8_t dns[4] = {9, 9, 9, 9};
        std::memcpy(record.ip, ip, 4);
        std::memcpy(record.netmask, mask, 4);
        std::memcpy(record.gateway, gateway, 4);
        std::memcpy(record.dns, dns, 4);
        // 8000 or 8001 by row, so the model's protocol port shows this row's write and not an
        // earlier one.
        record.http_port = 8000 + int(row.is_static);
        // With is_static 0 the sequence ends after the gateway. The token lookup and
        // SetNetworkInterfaces are sent only for a static address.
        record.is_static = row.is_static;
        param_request request{};
        request.set_record = &record;
        EXPECT_EQ(Run(511, &param_base::set, request), row.answer) << row.name;
        const Json::Value log = m_sim.Log();
        EXPECT_EQ(Ops(log), row.sent) << row.name;
        // Only full successes are checked against the model. A failing row stops at its failing
        // step, which its sent list already shows.
        if (row.failing == nullptr) {
            const Json::Value network = m_sim.Model()["network"];
            EXPECT_EQ(network["protocols"][0]["ports"][0].asInt(), 8000 + int(row.is_static));
            EXPECT_TRUE(network["protocols"][0]["enabled"].asBool());
            EXPECT_EQ(network["gateway"][0].asString(), "127.0.0.254");
            EXPECT_FALSE(network["interfaces"][0]["dhcp"].asBool()) << "DHCP is never asked for";
            EXPECT_EQ(network["interfaces"][0]["manual"][0]["prefix"].asInt(), 20) << row.name;
        }
    }
}

// ---- On-screen display (573) ----

Json::Value Osd(const char* token, const char* text_type, double x, double y)
{
    Json::Value osd;
    osd["token"] = token;
    osd["source"] = "VideoSourceConfig_1";
    osd["type"] = "Text";
    osd["position"] = "Custom";
    osd["x"] = x;
    osd["y"] = y;
    osd["text_type"] = text_type;
    // Only a date-time overlay gets date and time formats, and only a plain overlay gets
    // plain_text. Other kinds get empty strings or null.
    osd["date_format"] = std::string(text_type) == "DateAndTime" ? "dd/MM/yyyy" : "";
    osd["time_format"] = std::string(text_type) == "DateAndTime" ? "HH:mm:ss" : "";
    osd["font_size"] = 32;
    osd["font_color"] = Json::Value(Json::nullValue);
    osd["font_transparent"] = 0;
    osd["background"] = Json::Value(Json::nullValue);
    osd["background_transparent"] = 0;
    osd["plain_text"] = std::string(text_type) == "Plain" ? "Gate 3" : Json::Value();
    return osd;
}

Json::Value WithOsds(const std::vector<Json::Value>& osds)
{
    Json::Value settings;
    // Set to an empty array first, so WithOsds({}) still replaces the model's list with an empty
    // one.
    settings["model"]["osds"] = Json::Value(Json::arrayValue);
    for (const Json::Value& osd : osds) {
        settings["model"]["osds"].append(osd);
    }
    return settings;
}

TEST_F(ParamObject, OsdReadFillsTheBlockFromTheFirstTwoOverlays)
{
    // The date-time overlay and the first plain overlay fill the block. OSD_3 is a second plain
    // overlay and is ignored.
    ASSERT_NO_FATAL_FAILURE(
        Connect(WithOsds({Osd("OSD_1", "DateAndTime", -0.5, 0.5), Osd("OSD_2", "Plain", 0.0, 0.0),
                          Osd("OSD_3", "Plain", 0.9, 0.9)})));
    Blocks blocks;
    blocks.size = sizeof(kq_onvifs::osd_param);
    param_request request{};
    request.on_result = &Blocks::On;
    request.user_data = &blocks;
    ASSERT_TRUE(Run(573, &param_base::query, request));
    ASSERT_EQ(blocks.items.size(), 1u);
    const auto& block = blocks.As<kq_onvifs::osd_param>(0);
    EXPECT_EQ(block.size, 1696);
    EXPECT_EQ(block.time_shown, 1);
    // The expected pixels follow one linear mapping. Overlay x of -0.5, 0 and 0.5 gives 176, 352
    // and 528. Overlay y of 0.5, 0 and -0.5 gives 144, 288 and 432, so pixel y grows as the
    // overlay's y falls.
    EXPECT_EQ(block.time_x, 176);
    EXPECT_EQ(block.time_y, 144);
    // dd/MM/yyyy maps to osd_date_dmy_slash. The write test shows osd_date_ymd_slash going back as
    // yyyy/MM/dd.
    EXPECT_EQ(block.date_format, kq_onvifs::osd_date_dmy_slash);
    EXPECT_EQ(block.text_shown, 1);
    EXPECT_STREQ(block.text, "Gate 3");
    EXPECT_EQ(block.text_x, 352) << "the second plain overlay is past the two used";
    EXPECT_EQ(block.text_y, 288);
}

TEST_F(ParamObject, OsdWriteAtPositionZeroZero)
{
    ASSERT_NO_FATAL_FAILURE(Connect(
        WithOsds({Osd("OSD_1", "DateAndTime", -0.5, 0.5), Osd("OSD_2", "Plain", 0.25, 0.25)})));
    // Zero-initialised, so the first write asks for both overlays at pixel (0, 0).
    kq_onvifs::osd_param block{};
    block.size = sizeof block;
    block.time_shown = 1;
    block.text_shown = 1;
    std::strcpy(block.text, "Door");
    param_request request{};
    request.query_record = &block;
    // A plain overlay at (0, 0) is refused; the date-time overlay at (0, 0) stays as it is.
    EXPECT_FALSE(Run(573, &param_base::set, request));
    // The refusal comes after the overlay list is read and before any change is sent.
    EXPECT_EQ(Ops(m_sim.Log()), std::vector<std::string>{"GetOSDs"});
    const Json::Value osds = m_sim.Model()["osds"];
    ASSERT_EQ(osds.size(), 2u);
    EXPECT_DOUBLE_EQ(osds[0]["x"].asDouble(), -0.5);
    EXPECT_EQ(osds[1]["plain_text"].asString(), "Gate 3");

    // Moved: both overlays are changed in place, tokens kept.
    block.time_x = 528;
    block.time_y = 144;
    block.text_x = 176;
    block.text_y = 432;
    block.date_format = kq_onvifs::osd_date_ymd_slash;
    // By the read test's mapping, time (528, 144) becomes (0.5, 0.5) and text (176, 432) becomes
    // (-0.5, -0.5).
    EXPECT_TRUE(Run(573, &param_base::set, request));
    EXPECT_EQ(Ops(m_sim.Log()), (std::vector<std::string>{"GetOSDs", "SetOSD", "SetOSD"}));
    const Json::Value moved = m_sim.Model()["osds"];
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]["token"].asString(), "OSD_1");
    EXPECT_DOUBLE_EQ(moved[0]["x"].asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(moved[0]["y"].asDouble(), 0.5);
    EXPECT_EQ(moved[0]["date_format"].asString(), "yyyy/MM/dd");
    EXPECT_EQ(moved[1]["token"].asString(), "OSD_2");
    EXPECT_DOUBLE_EQ(moved[1]["x"].asDouble(), -0.5);
    EXPECT_DOUBLE_EQ(moved[1]["y"].asDouble(), -0.5);
    EXPECT_EQ(moved[1]["plain_text"].asString(), "Door");

    // Hidden: both are deleted.
    block.time_shown = 0;
    block.text_shown = 0;
    // Both overlays exist, so hiding them deletes each one.
    EXPECT_TRUE(Run(573, &param_base::set, request));
    EXPECT_EQ(Ops(m_sim.Log()), (std::vector<std::string>{"GetOSDs", "DeleteOSD", "DeleteOSD"}));
    EXPECT_EQ(m_sim.Model()["osds"].size(), 0u);

    // Shown again: both are created.
    block.time_shown = 1;
    block.text_shown = 1;
    // With no overlays left, showing them creates new ones: date-time first, then plain.
    EXPECT_TRUE(Run(573, &param_base::set, request));
    EXPECT_EQ(Ops(m_sim.Log()), (std::vector<std::string>{"GetOSDs", "CreateOSD", "CreateOSD"}));
    const Json::Value created = m_sim.Model()["osds"];
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0]["text_type"].asString(), "DateAndTime");
    EXPECT_EQ(created[1]["text_type"].asString(), "Plain");
    EXPECT_EQ(created[1]["plain_text"].asString(), "Door");
}

// ---- Presets (510) ----

Json::Value WithPresets(const std::vector<std::pair<const char*, const char*>>& presets)
{
    Json::Value settings;
    // Set to an empty array first, so an empty list still replaces the model's presets.
    settings["model"]["presets"] = Json::Value(Json::arrayValue);
    for (const auto& preset : presets) {
        Json::Value entry;
        entry["name"] = preset.first;
        entry["token"] = preset.second;
        settings["model"]["presets"].append(entry);
    }
    return settings;
}

std::vector<std::string> PresetTokens(const Json::Value& model)
{
    std::vector<std::string> tokens;
    for (const Json::Value& preset : model["presets"]) {
        tokens.push_back(preset["token"].asString());
    }
    return tokens;
}

TEST_F(ParamObject, PresetQueryDropsTheSecondOfTwoPresetsWithOneNumber)
{
    // Name "2" appears twice, under tokens P2 and P3. The query removes the later one, P3, from
    // the device.
    ASSERT_NO_FATAL_FAILURE(
        Connect(WithPresets({{"1", "P1"}, {"2", "P2"}, {"2", "P3"}, {"10", "P4"}})));
    Blocks blocks;
    blocks.size = sizeof(kq_onvifs::ptz_preset_item);
    param_request request{};
    request.on_result = &Blocks::On;
    request.user_data = &blocks;
    // Items reach the callback with this size; the next test shows that size 0 gets none.
    request.ptz_item_size = 136;
    ASSERT_TRUE(Run(510, &param_base::query, request));
    EXPECT_EQ(Ops(m_sim.Log()), (std::vector<std::string>{"GetPresets", "RemovePreset"}));
    EXPECT_EQ(PresetTokens(m_sim.Model()), (std::vector<std::string>{"P1", "P2", "P4"}));
    // The caller sees the device's list as it was read, then the end.
    ASSERT_EQ(blocks.items.size(), 5u);
    std::vector<std::string> names;
    for (size_t i = 0; i < 4; ++i) {
        const auto& item = blocks.As<kq_onvifs::ptz_preset_item>(i);
        names.push_back(item.name);
        EXPECT_EQ(item.size, 136);
        EXPECT_EQ(item.reserved, 0);
    }
    // The removed duplicate is still handed over, because the callback sees the list as read.
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "2", "10"}));
    EXPECT_EQ(blocks.null, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(ParamObject, PresetQueryKeepsDuplicatesThatShareATokenAndSkipsItemsForOtherSizes)
{
    ASSERT_NO_FATAL_FAILURE(
        Connect(WithPresets({{"1", "P1"}, {"2", "P2"}, {"2", "P2"}, {"10", "P4"}})));
    Blocks blocks;
    blocks.size = sizeof(kq_onvifs::ptz_preset_item);
    param_request request{};
    request.on_result = &Blocks::On;
    request.user_data = &blocks;
    // No item is handed over at this size, so the callback gets only the end marker.
    request.ptz_item_size = 0;
    ASSERT_TRUE(Run(510, &param_base::query, request));
    // Both "2" entries share token P2, so no RemovePreset is sent and the model keeps all four.
    EXPECT_EQ(Ops(m_sim.Log()), std::vector<std::string>{"GetPresets"});
    EXPECT_EQ(PresetTokens(m_sim.Model()), (std::vector<std::string>{"P1", "P2", "P2", "P4"}));
    EXPECT_EQ(blocks.null, std::vector<bool>{true}) << "only the end of the list";

    // A failed list read calls nothing.
    Json::Value faults;
    faults["status_500"].append("GetPresets");
    ASSERT_TRUE(m_sim.SetFaults(faults));
    // Drops the earlier callbacks so the check below sees only those of the failed read.
    blocks.null.clear();
    blocks.items.clear();
    EXPECT_FALSE(Run(510, &param_base::query, request));
    EXPECT_TRUE(blocks.null.empty());
}

// ---- System information (502), firmware upgrade (331), reboot (303), defaults (521) ----

TEST_F(ParamObject, SystemInformationCutsEachTextToItsSlot)
{
    Json::Value settings;
    // 63 characters, more than the 35 the slot keeps. The 50-character MAC is cut to 35 as well,
    // and HardwareId must still read back on its own, so each cut text ends inside its slot.
    const std::string long_firmware(63, 'F');
    settings["model"]["device_info"]["FirmwareVersion"] = long_firmware;
    settings["model"]["device_info"]["HardwareId"] = "HW-2";
    settings["model"]["network"]["interfaces"][0] = Interface(std::string(50, 'M'));
    ASSERT_NO_FATAL_FAILURE(Connect(settings));
    Blocks blocks;
    blocks.size = sizeof(kq_onvifs::system_info);
    param_request request{};
    request.on_system_info = &Blocks::On;
    request.user_data = &blocks;
    ASSERT_TRUE(Run(502, &param_base::query, request));
    // Asks for device information, then runs the same interface reads as the network read.
    EXPECT_EQ(Ops(m_sim.Log()),
              (std::vector<std::string>{"GetDeviceInformation", "GetNetworkInterfaces", "GetDNS",
                                        "GetHostname", "GetNetworkDefaultGateway"}));
    ASSERT_EQ(blocks.items.size(), 1u);
    const auto& block = blocks.As<kq_onvifs::system_info>(0);
    EXPECT_EQ(block.size, 700);
    EXPECT_STREQ(block.manufacturer, "KQ Sim");
    EXPECT_EQ(std::string(block.firmware_version), long_firmware.substr(0, 35));
    EXPECT_EQ(std::string(block.mac), std::string(35, 'M'));
    EXPECT_STREQ(block.hardware_id, "HW-2") << "no text runs on into the next";
    EXPECT_STREQ(block.host, "127.0.0.1");
    EXPECT_EQ(block.port, m_sim.HttpPort());
    // The settings set only firmware, hardware id and the interface, so the serial number and
    // manufacturer come from the simulator's own model.
    EXPECT_STREQ(block.serial_number, "SN0001");

    // No user pointer: nothing is asked and nothing called.
    request.user_data = nullptr;
    // The query fails before sending anything, though on_system_info is still set.
    EXPECT_FALSE(Run(502, &param_base::query, request));
    EXPECT_TRUE(Ops(m_sim.Log()).empty());
}

TEST_F(ParamObject, MaintenanceCommandsReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    Blocks blocks;
    blocks.size = sizeof(kq_onvifs::firmware_upgrade_info);
    param_request request{};
    request.on_result = &Blocks::On;
    request.user_data = &blocks;
    // Type 331 answers a query by starting a firmware upgrade on the device and hands back the
    // upload details in one block.
    ASSERT_TRUE(Run(331, &param_base::query, request));
    EXPECT_EQ(Ops(m_sim.Log()), std::vector<std::string>{"StartFirmwareUpgrade"});
    ASSERT_EQ(blocks.items.size(), 1u);
    const auto& upgrade = blocks.As<kq_onvifs::firmware_upgrade_info>(0);
    EXPECT_EQ(upgrade.size, 280);
    EXPECT_EQ(upgrade.upload_delay, 2500);
    EXPECT_EQ(upgrade.down_time, 90000);
    // The upload address points at the simulator's own HTTP port.
    EXPECT_EQ(std::string(upgrade.upload_address),
              "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/upgrade");

    EXPECT_TRUE(Run(303, &param_base::set, param_request{}));
    EXPECT_EQ(Ops(m_sim.Log()), std::vector<std::string>{"SystemReboot"});
    EXPECT_TRUE(Run(521, &param_base::set, param_request{}));
    EXPECT_EQ(Ops(m_sim.Log()), std::vector<std::string>{"SetSystemFactoryDefault"});
    // The model counts what reached the device: one reboot and one factory-default request.
    const Json::Value model = m_sim.Model();
    EXPECT_EQ(model["reboots"].asInt(), 1);
    EXPECT_EQ(model["factory_defaults"].size(), 1u);
}

TEST_F(ParamObject, InertCodesAndOperationsAnswerFalseAndSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Every pointer in the request is set, so a false answer cannot come from a missing record or
    // callback.
    kq_onvifs::network_param record{};
    Blocks blocks;
    param_request request{};
    request.set_record = &record;
    request.query_record = &record;
    request.on_result = &Blocks::On;
    request.on_system_info = &Blocks::On;
    request.user_data = &blocks;
    // These codes yield an object, but none of its operations succeeds.
    for (const int type : {505, 508, 516, 524, 570, 571, 587}) {
        EXPECT_FALSE(Run(type, &param_base::query, request)) << type;
        EXPECT_FALSE(Run(type, &param_base::query_ex, request)) << type;
        EXPECT_FALSE(Run(type, &param_base::set, request)) << type;
    }
    // The operations a type does not have.
    struct Row
    {
        int type;
        bool (param_base::*operation)(const param_request*);
    };
    // Each row pairs a supported type with an operation it lacks. The call returns false without a
    // request.
    for (const Row row :
         {Row{303, &param_base::query}, Row{331, &param_base::set}, Row{502, &param_base::query_ex},
          Row{511, &param_base::query}, Row{521, &param_base::query_ex},
          Row{573, &param_base::query_ex}, Row{510, &param_base::query_ex}}) {
        EXPECT_FALSE(Run(row.type, row.operation, request)) << row.type;
    }
    EXPECT_TRUE(Ops(m_sim.Log()).empty());
    EXPECT_TRUE(blocks.items.empty());
    // Unknown codes, including the negative of a supported one, yield no object at all.
    for (const int type : {0, 302, 304, 512, 999, -511}) {
        EXPECT_EQ(param_base::create(m_device, type), nullptr) << type;
    }
}

TEST_F(ParamObject, AnEndedDeviceAnswersFalse)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The object is created while the device runs and then outlives it.
    const std::unique_ptr<param_base> object = param_base::create(m_device, 511);
    ASSERT_NE(object, nullptr);
    m_device->stop();
    // Once m_device is reset, TearDown has nothing left to stop.
    m_device.reset();
    kq_onvifs::network_param record{};
    param_request request{};
    request.query_record = &record;
    request.type = 511;
    m_sim.ClearLog();
    // With the device gone, the query fails without sending a single request.
    EXPECT_FALSE(object->query_ex(&request));
    EXPECT_TRUE(Ops(m_sim.Log()).empty());
}

}  // namespace
