// Media2 profiles, stream addresses, service capabilities, OSD items, snapshots, network
// protocols, preset tours, focus and the firmware upgrade against the simulated device over real
// HTTP: what the operations store, what they send, and what the device then holds.

#include "tests/unit/onvif/NvcMediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kq_test::Operations;

namespace {

// FromHex turns each pair of hex digits into one byte through stoi in base 16. For example, "0aff"
// gives {10, 255}. A trailing odd digit is skipped, because the loop needs i + 1 < size.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

class NvcMediaOpsTest : public kq_test::NvcMediaFixture
{
protected:
    // A media2 profile list of `tokens` in the simulator's profile shape, encoded H265.
    Json::Value Media2Profiles(const std::vector<std::string>& tokens)
    {
        // Profile 0 of the simulator's model serves as the template, so every generated profile
        // shares its sources and settings. The checks on width, frame rate, audio encoding and PTZ
        // token rely on this. Only the token, the name, the video encoding (H265) and the bitrate
        // (6144) are changed.
        const Json::Value base = sim.Model()["profiles"][0];
        Json::Value profiles(Json::arrayValue);
        for (const std::string& token : tokens) {
            Json::Value profile = base;
            profile["token"] = token;
            profile["name"] = "name of " + token;
            profile["video_encoder"]["encoding"] = "H265";
            profile["video_encoder"]["bitrate"] = 6144;
            profiles.append(profile);
        }
        return profiles;
    }

    // After VideoSources is changed, Reopen follows so the handle works with the new channel
    // count. The test then expects channels_a to hold exactly that many entries.
    void SetChannels(int channels)
    {
        Json::Value model;
        model["capabilities"]["DeviceIO"]["VideoSources"] = channels;
        ASSERT_TRUE(ChangeModel(model));
        Reopen();
    }

    // This changes only the device's media2 profile list. The handle learns of it at the next
    // NVC_Get_Profiles2.
    void SetMedia2Profiles(const Json::Value& profiles)
    {
        Json::Value model;
        model["media2_profiles"] = profiles;
        ASSERT_TRUE(ChangeModel(model));
    }

    // Slot tokens are listed in slot order, so they can be compared to a Tokens list directly.
    static std::vector<std::string> SlotTokens(const nvc_channel& channel)
    {
        std::vector<std::string> tokens;
        for (const nvc_channel_slot& slot : channel.slots) {
            tokens.emplace_back(slot.profile_token);
        }
        return tokens;
    }
};

using Tokens = std::vector<std::string>;

// 64 characters, numbered for channel 3.
const std::string kLongToken = "protoken_2_" + std::string(53, 'm');

TEST_F(NvcMediaOpsTest, Media2ProfilesFillEntriesAndChannelTables)
{
    StartDevice();
    struct Case
    {
        int channels;
        Tokens tokens;
        std::vector<Tokens> slots;  // per channel
    };
    // Expected placement with four channels: "Profile_000" goes to channel 0. "protoken_1_sub" and
    // "Profile_1" go to channel 1. "token:1/0/0/0/3/main" and kLongToken go to channel 2.
    // "MainStream" goes to no slot. With one channel, every token lands in channel 0 in list
    // order.
    const Case cases[] = {
        {4,
         {"token:1/0/0/0/3/main", "protoken_1_sub", "Profile_000", "MainStream"},
         {{"Profile_000"}, {"protoken_1_sub"}, {"token:1/0/0/0/3/main"}, {}}},
        {1, {"token:1/0/0/0/3/main", "MainStream"}, {{"token:1/0/0/0/3/main", "MainStream"}}},
        // Tokens of the 64 characters ONVIF allows are kept whole.
        {4, {kLongToken, "Profile_1"}, {{}, {"Profile_1"}, {kLongToken}, {}}},
        {1, {kLongToken}, {{kLongToken}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Each case reopens the handle through SetChannels. The count checks below therefore see
        // only this case's profiles.
        SetChannels(c.channels);
        SetMedia2Profiles(Media2Profiles(c.tokens));
        ASSERT_EQ(NVC_Get_Profiles2(dev.get()), 0);
        ASSERT_EQ(dev->profile_count, int(c.tokens.size()));
        // profile_count2 counts the profiles that the media2 query stored.
        EXPECT_EQ(dev->profile_count2, int(c.tokens.size()));
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            const nvc_profile& entry = dev->profile_tn[i];
            EXPECT_EQ(entry.media2_token, c.tokens[i]);
            // A name beyond the 64 characters ONVIF allows is cut to them.
            EXPECT_EQ(entry.media2_name, ("name of " + c.tokens[i]).substr(0, 64));
            // These entries came from the media2 query alone, so their media token stays empty.
            EXPECT_STREQ(entry.media_token, "");
            EXPECT_STREQ(entry.video_encoder_encoding, "H265");
            EXPECT_STREQ(entry.audio_encoder_encoding, "G711");
            EXPECT_EQ(entry.bitrate_limit, 6144);
            EXPECT_FLOAT_EQ(entry.frame_rate_limit, 25.0f);
            EXPECT_EQ(entry.width, 1920);
            EXPECT_STREQ(entry.ptz_token, "PTZConfig_1");
        }
        const nvc_capa_device& device = dev->capa->device;
        ASSERT_EQ(device.channels_a.size(), size_t(c.channels));
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(SlotTokens(device.channels_a[size_t(ch)]), c.slots[size_t(ch)]) << ch;
            EXPECT_TRUE(device.channels_b[size_t(ch)].slots.empty());
        }
        // After the first query, table A is marked filled. The second query then leaves A as it is
        // and writes the same slots into table B.
        EXPECT_EQ(device.channels_a_filled, 1);

        // The next query goes to table B; table A keeps the first one's slots.
        ASSERT_EQ(NVC_Get_Profiles2(dev.get()), 0);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(SlotTokens(device.channels_a[size_t(ch)]), c.slots[size_t(ch)]) << ch;
            EXPECT_EQ(SlotTokens(device.channels_b[size_t(ch)]), c.slots[size_t(ch)]) << ch;
        }
    }
}

TEST_F(NvcMediaOpsTest, Media2ProfilesKeepToFieldsAndExistingEntries)
{
    StartDevice();
    // 64 profiles: nothing stored, still 0.
    Tokens many;
    // With 64 profiles the query still returns 0, but it stores nothing: profile_tn stays null and
    // the count stays 0.
    for (int i = 0; i < 64; ++i) {
        many.push_back("P" + std::to_string(i));
    }
    SetMedia2Profiles(Media2Profiles(many));
    EXPECT_EQ(NVC_Get_Profiles2(dev.get()), 0);
    EXPECT_FALSE(dev->profile_tn);
    EXPECT_EQ(dev->profile_count, 0);

    // Entries of a media query (two) are reused: the third media2 profile is not stored.
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    ASSERT_EQ(dev->profile_count, 2);
    // Tokens and names of the schema's 64 characters fit whole; a longer encoding is cut.
    const std::string longToken(64, 't');
    // There are three media2 profiles against the two entries the media query made. Only the first
    // two are written, and no entry is added.
    Json::Value profiles = Media2Profiles({longToken, "second", "third"});
    profiles[0]["name"] = std::string(64, 'n');
    // An 80-character encoding is cut to 63 characters, as the check below expects.
    profiles[0]["video_encoder"]["encoding"] = std::string(80, 'E');
    SetMedia2Profiles(profiles);
    ASSERT_EQ(NVC_Get_Profiles2(dev.get()), 0);
    EXPECT_EQ(dev->profile_count, 2);
    EXPECT_EQ(dev->profile_count2, 2);
    EXPECT_EQ(dev->profile_tn[0].media2_token, longToken);
    EXPECT_EQ(dev->profile_tn[0].media2_name, std::string(64, 'n'));
    EXPECT_EQ(dev->profile_tn[0].video_encoder_encoding, std::string(63, 'E'));
    EXPECT_STREQ(dev->profile_tn[0].media_token, "Profile_1") << "the media token stays";
    EXPECT_STREQ(dev->profile_tn[1].media2_token, "second");
    // Table A was filled by the media query; these went to table B.
    EXPECT_EQ(SlotTokens(dev->capa->device.channels_a[0]), (Tokens{"Profile_1", "Profile_2"}));
    EXPECT_EQ(SlotTokens(dev->capa->device.channels_b[0]), (Tokens{longToken, "second"}));
}

TEST_F(NvcMediaOpsTest, Media2NeedsItsServiceAddress)
{
    StartDevice();
    // Once the media2 address is cleared, both media2 calls return -1 without sending a request.
    // An empty operation log proves this.
    dev->capa->media2.address[0] = '\0';
    sim.ClearLog();
    EXPECT_EQ(NVC_Get_Profiles2(dev.get()), -1);
    uint8_t caps[2] = {};
    EXPECT_EQ(NVC_Get_Media2ServiceCapbility(dev.get(), caps), -1);
    EXPECT_EQ(NVC_Get_Profiles2(nullptr), -1);
    EXPECT_EQ(NVC_Get_Media2ServiceCapbility(dev.get(), nullptr), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcMediaOpsTest, ServiceCapabilitiesOfBothMediaServices)
{
    StartDevice();
    // The value 7 is a sentinel, so the expected 1 proves the call wrote the OSD flag. The two
    // bytes at 771 are likewise set to 7 first.
    uint8_t osd = 7;
    ASSERT_EQ(NVC_Get_ServiceCapbility(dev.get(), &osd), 0);
    EXPECT_EQ(osd, 1);
    uint8_t caps[2] = {7, 7};
    ASSERT_EQ(NVC_Get_Media2ServiceCapbility(dev.get(), caps), 0);
    EXPECT_EQ(caps[0], 1) << "Mask";
    EXPECT_EQ(caps[1], 0) << "OSD";
    EXPECT_EQ(NVC_Get_ServiceCapbility(dev.get(), nullptr), -1);
}

TEST_F(NvcMediaOpsTest, StreamAddressesOfEveryUsedSlot)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    // slots refers to the handle's own table, so later reads see what NVC_GetStreamUriNew wrote
    // into it.
    const auto& slots = dev->capa->device.channels_a[0].slots;
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_EQ(NVC_GetStreamUriNew(dev.get()), 0);
    EXPECT_STREQ(slots[0].stream_address, "rtsp://127.0.0.1:554/stream/Profile_1");
    EXPECT_STREQ(slots[1].stream_address, "rtsp://127.0.0.1:554/stream/Profile_2");
    // Slots are queried in order, so the last GetStreamUri request is for the second slot's token,
    // Profile_2.
    const Json::Value fields = LastFields("GetStreamUri");
    EXPECT_EQ(fields["StreamSetup/Stream"].asString(), "RTP-Unicast");
    EXPECT_EQ(fields["StreamSetup/Transport/Protocol"].asString(), "RTSP");
    EXPECT_EQ(fields["ProfileToken"].asString(), "Profile_2");

    // A slot whose answer has no address: -1, the other slot still filled.
    std::memset(dev->capa->device.channels_a[0].slots[1].stream_address, 0, 256);
    Json::Value model;
    model["stream_uri_missing"].append("Profile_1");
    ASSERT_TRUE(ChangeModel(model));
    std::snprintf(dev->capa->device.channels_a[0].slots[0].stream_address, 256, "old");
    // The call returns -1 as a whole, although slot 1 was filled.
    EXPECT_EQ(NVC_GetStreamUriNew(dev.get()), -1);
    EXPECT_STREQ(slots[0].stream_address, "old");
    EXPECT_STREQ(slots[1].stream_address, "rtsp://127.0.0.1:554/stream/Profile_2");
}

TEST_F(NvcMediaOpsTest, Media2StreamAddresses)
{
    StartDevice();
    SetMedia2Profiles(Media2Profiles({"M2_main", "M2_sub"}));
    ASSERT_EQ(NVC_Get_Profiles2(dev.get()), 0);
    Json::Value model;
    // The answer for M2_sub has no address. The call returns -1, slot 0 is filled and slot 1 stays
    // empty.
    model["stream_uri_missing"].append("M2_sub");
    ASSERT_TRUE(ChangeModel(model));
    const auto& slots = dev->capa->device.channels_a[0].slots;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(NVC_Get_tr2_StreamUriNew(dev.get()), -1);
    EXPECT_STREQ(slots[0].stream_address, "rtsp://127.0.0.1:554/stream/M2_main");
    EXPECT_STREQ(slots[1].stream_address, "");
    // The media2 request carries a plain Protocol field.
    EXPECT_EQ(LastFields("GetStreamUri")["Protocol"].asString(), "RTSP");

    // Without a media2 token in entry 0 nothing is asked.
    dev->profile_tn[0].media2_token[0] = '\0';
    sim.ClearLog();
    EXPECT_EQ(NVC_Get_tr2_StreamUriNew(dev.get()), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcMediaOpsTest, ProtocolPortTable)
{
    StartDevice();
    struct Case
    {
        const char* name;
        const char* protocols;  // JSON list for the model
        int http, https, rtsp;
        // Expected ports and enabled bytes. The values -7 and 9 are sentinels, and either one
        // means the call left that field as it was.
        uint8_t httpOn, httpsOn, rtspOn;
    };
    const Case cases[] = {
        {"all three",
         R"([{"name":"HTTP","enabled":true,"ports":[80]},{"name":"HTTPS","enabled":false,"ports":[443]},
             {"name":"RTSP","enabled":true,"ports":[554]}])",
         80, 443, 554, 1, 1, 1},
        {"an HTTPS entry whose only port is 0 is left out",
         R"([{"name":"HTTP","enabled":true,"ports":[8080]},{"name":"HTTPS","enabled":true,"ports":[0]}])",
         8080, -7, -7, 1, 9, 9},
        {"ports 0 and 8443 give 8443",
         R"([{"name":"HTTPS","enabled":true,"ports":[0,8443]},{"name":"RTSP","enabled":true,"ports":[0]}])",
         -7, 8443, -7, 9, 1, 9},
        {"a later entry wins",
         R"([{"name":"RTSP","enabled":true,"ports":[554]},{"name":"RTSP","enabled":true,"ports":[8554]}])",
         -7, -7, 8554, 9, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value model;
        Json::Reader().parse(c.protocols, model["network"]["protocols"]);
        ASSERT_TRUE(ChangeModel(model));
        nvc_network_protocols out;
        // Every byte is first set to 9, then the three ports to -7. Any field the call does not
        // write keeps these values.
        std::memset(&out, 9, sizeof(out));
        out.http_port = out.https_port = out.rtsp_port = -7;
        ASSERT_EQ(NVC_GetNetworkProtocol(dev.get(), &out), 0);
        EXPECT_EQ(out.http_port, c.http);
        EXPECT_EQ(out.https_port, c.https);
        EXPECT_EQ(out.rtsp_port, c.rtsp);
        EXPECT_EQ(out.http_enabled, c.httpOn);
        EXPECT_EQ(out.https_enabled, c.httpsOn);
        EXPECT_EQ(out.rtsp_enabled, c.rtspOn);
        EXPECT_EQ(out.http_present, 9) << "the presence bytes are not this operation's";
    }

    // The set sends the HTTP entry only.
    Json::Value model;
    // The device gets back the first case's three entries before the set.
    Json::Reader().parse(cases[0].protocols, model["network"]["protocols"]);
    ASSERT_TRUE(ChangeModel(model));
    // Zeroed input has http_enabled at 0, so the HTTP entry goes out with Enabled "false".
    nvc_network_protocols in = {};
    in.http_port = 8081;
    in.https_port = 4443;
    in.rtsp_port = 5544;
    in.https_enabled = 1;
    sim.ClearLog();
    ASSERT_EQ(NVC_SetNetworkProtocol(dev.get(), &in), 0);
    const Json::Value fields = LastFields("SetNetworkProtocols");
    EXPECT_EQ(fields["NetworkProtocols/Name"].asString(), "HTTP");
    EXPECT_EQ(fields["NetworkProtocols/Enabled"].asString(), "false");
    EXPECT_EQ(fields["NetworkProtocols/Port"].asString(), "8081");
    // Only one NetworkProtocols element is sent.
    EXPECT_FALSE(fields.isMember("NetworkProtocols[1]/Name"));
    const Json::Value protocols = sim.Model()["network"]["protocols"];
    // Only the HTTP port changes on the device. HTTPS and RTSP keep 443 and 554, even though the
    // input carried 4443 and 5544.
    EXPECT_EQ(protocols[0]["ports"][0].asInt(), 8081);
    EXPECT_EQ(protocols[1]["ports"][0].asInt(), 443);
    EXPECT_EQ(protocols[2]["ports"][0].asInt(), 554);

    // A handle without a device address asks nothing.
    dev->capa->device.address[0] = '\0';
    sim.ClearLog();
    EXPECT_EQ(NVC_GetNetworkProtocol(dev.get(), &in), -1);
    EXPECT_EQ(NVC_SetNetworkProtocol(dev.get(), &in), -1);
    EXPECT_EQ(NVC_SetNetworkProtocol(dev.get(), nullptr), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcMediaOpsTest, OsdItemsRoundTrip)
{
    StartDevice();
    std::vector<nvc_osd*> items;
    // Before any profile query there is no entry to take a configuration from, so the call returns
    // -1.
    EXPECT_EQ(NVC_Get_OSDs(dev.get(), &items), -1) << "the profiles are needed";
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    ASSERT_EQ(NVC_Get_OSDs(dev.get(), &items), 0);
    ASSERT_EQ(items.size(), 1u);
    // The caller deletes the returned items, as the loop at 1001 also does. Here unique_ptr takes
    // over that deletion.
    std::unique_ptr<nvc_osd> first(items[0]);
    EXPECT_STREQ(first->token, "OSD_1");
    EXPECT_STREQ(first->text_type, "DateAndTime");
    EXPECT_STREQ(first->date_format, "yyyy-MM-dd");
    EXPECT_EQ(first->font_size, 32);
    // The request names the configuration token of the first profile's video source.
    EXPECT_EQ(LastFields("GetOSDs")["ConfigurationToken"].asString(), "VideoSourceConfig_1");

    // Create with text mode 1: the plain text, no formats.
    nvc_osd item = {};
    // profile_index 1 picks the second of the two entries the media query stored.
    item.profile_index = 1;
    std::snprintf(item.position_type, sizeof(item.position_type), "Custom");
    item.position_x = 0.25f;
    item.position_y = -0.5f;
    std::snprintf(item.text_type, sizeof(item.text_type), "Plain");
    std::snprintf(item.plain_text, sizeof(item.plain_text), "Gate 3");
    std::snprintf(item.date_format, sizeof(item.date_format), "MM/dd/yyyy");
    std::snprintf(item.time_format, sizeof(item.time_format), "HH:mm");
    item.font_color_x = 1.0f;
    item.font_transparency = 0;
    item.background_transparency = 3;
    // The last argument is the text mode. With 1, only PlainText is sent: no date or time format,
    // no font size, and no transparency for the font color, while the background transparency (3)
    // still goes out.
    ASSERT_EQ(NVC_Cre_OSD(dev.get(), &item, 1), 0);
    // The token the device gave to the new item is written back into item.
    EXPECT_STREQ(item.token, "OSD_2");
    Json::Value fields = LastFields("CreateOSD");
    EXPECT_EQ(fields["OSD/TextString/PlainText"].asString(), "Gate 3");
    EXPECT_FALSE(fields.isMember("OSD/TextString/DateFormat"));
    EXPECT_FALSE(fields.isMember("OSD/TextString/TimeFormat"));
    EXPECT_FALSE(fields.isMember("OSD/TextString/FontSize"));
    EXPECT_FALSE(fields.isMember("OSD/TextString/FontColor@Transparent"));
    EXPECT_EQ(fields["OSD/TextString/BackgroundColor@Transparent"].asString(), "3");
    EXPECT_EQ(fields["OSD/VideoSourceConfigurationToken"].asString(), "VideoSourceConfig_1");
    EXPECT_EQ(fields["OSD/Position/Type"].asString(), "Custom");

    // Set with another text mode: the formats, no plain text.
    item.font_size = 24;
    // Text mode 0 sends the date and time formats and leaves out the plain text.
    ASSERT_EQ(NVC_Set_OSD(dev.get(), &item, 0), 0);
    fields = LastFields("SetOSD");
    EXPECT_EQ(fields["OSD@token"].asString(), "OSD_2");
    EXPECT_EQ(fields["OSD/TextString/DateFormat"].asString(), "MM/dd/yyyy");
    EXPECT_EQ(fields["OSD/TextString/TimeFormat"].asString(), "HH:mm");
    EXPECT_FALSE(fields.isMember("OSD/TextString/PlainText"));
    Json::Value osds = sim.Model()["osds"];
    ASSERT_EQ(osds.size(), 2u);
    EXPECT_EQ(osds[1]["font_size"].asInt(), 24);
    EXPECT_EQ(osds[1]["time_format"].asString(), "HH:mm");

    // Get one: everything but the plain text.
    nvc_osd read = {};
    std::snprintf(read.token, sizeof(read.token), "OSD_2");
    // Plain text preset to "kept" must survive the read, because Get_OSD does not fill that field.
    std::snprintf(read.plain_text, sizeof(read.plain_text), "kept");
    ASSERT_EQ(NVC_Get_OSD(dev.get(), &read), 0);
    EXPECT_STREQ(read.position_type, "Custom");
    EXPECT_FLOAT_EQ(read.position_x, 0.25f);
    EXPECT_FLOAT_EQ(read.position_y, -0.5f);
    EXPECT_EQ(read.font_size, 24);
    EXPECT_FLOAT_EQ(read.font_color_x, 1.0f);
    EXPECT_EQ(read.background_transparency, 3);
    EXPECT_STREQ(read.plain_text, "kept");

    // A profile index outside the entries sends nothing.
    sim.ClearLog();
    // There are two entries, so the indexes 2 and -1 are both out of range and nothing is sent.
    item.profile_index = 2;
    EXPECT_EQ(NVC_Set_OSD(dev.get(), &item, 1), -1);
    item.profile_index = -1;
    EXPECT_EQ(NVC_Cre_OSD(dev.get(), &item, 1), -1);
    EXPECT_EQ(Operations(sim.Log()), "");

    // The delete uses item.token, "OSD_2", which the create filled in.
    ASSERT_EQ(NVC_Del_OSD(dev.get(), &item), 0);
    osds = sim.Model()["osds"];
    ASSERT_EQ(osds.size(), 1u);
    EXPECT_EQ(osds[0]["token"].asString(), "OSD_1");
    EXPECT_NE(NVC_Del_OSD(dev.get(), &item), 0) << "the device no longer has it";
}

TEST_F(NvcMediaOpsTest, AtMostSixteenOsdItems)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    const Json::Value base = sim.Model()["osds"][0];
    Json::Value model;
    // Twenty items are generated. Item 0 has a 64-character token ("OSD_0" plus 59 'x'), and every
    // item has 200 characters of plain text.
    for (int i = 0; i < 20; ++i) {
        Json::Value osd = base;
        osd["token"] = "OSD_" + std::to_string(i) + std::string(i == 0 ? 59 : 0, 'x');
        osd["plain_text"] = std::string(200, 'p');
        model["osds"].append(osd);
    }
    ASSERT_TRUE(ChangeModel(model));
    std::vector<nvc_osd*> items;
    ASSERT_EQ(NVC_Get_OSDs(dev.get(), &items), 0);
    // Only the first 16 items are returned, and each plain text is cut to 63 characters.
    ASSERT_EQ(items.size(), 16u);
    // A token of the 64 characters ONVIF allows is kept whole.
    EXPECT_EQ(std::string(items[0]->token), "OSD_0" + std::string(59, 'x'));
    EXPECT_EQ(std::string(items[0]->plain_text), std::string(63, 'p'));
    EXPECT_STREQ(items[15]->token, "OSD_15");
    for (nvc_osd* item : items) {
        // Every returned item is tagged with profile index 0.
        EXPECT_EQ(item->profile_index, 0);
        delete item;
    }
}

// One connection on 127.0.0.2: records the request head and answers a small picture.
class ForeignHost
{
public:
    ForeignHost()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7f000002);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, 1) != 0) {
            return;
        }
        socklen_t length = sizeof(address);
        // getsockname reads back the port the kernel picked.
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread serves one connection. It reads until the blank line that ends the header,
        // then answers with a fixed four-byte body and closes the connection.
        m_thread = std::thread([this] {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char buffer[4096];
            // recv may deliver more than the head, so m_head can hold bytes past the blank line.
            while (m_head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) {
                    break;
                }
                m_head.append(buffer, size_t(got));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nJPEG";
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(client);
        });
    }
    ~ForeignHost()
    {
        // The shutdown is meant to end an accept that is still waiting because no client came, so
        // the join does not block.
        shutdown(m_socket, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_socket);
    }
    int Port() const { return m_port; }
    // The thread is joined before m_head is read, so the returned head is complete and no longer
    // being written.
    std::string Head()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_head;
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_head;
};

TEST_F(NvcMediaOpsTest, SnapshotThroughDigest)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    nvc_snapshot_request request;
    request.profile_index = 1;
    request.timeout = 10;
    // The buffer starts as three zero bytes. It must come back holding exactly the picture bytes.
    request.buffer = std::make_shared<std::vector<uint8_t>>(3, 0);
    ASSERT_EQ(NVC_GetSnapShot(dev.get(), &request), 0);
    ASSERT_TRUE(request.buffer);
    EXPECT_EQ(*request.buffer, FromHex(sim.Model()["snapshot_hex"].asString()));
    // profile_index 1 selects the second entry, so the snapshot address is asked for Profile_2.
    EXPECT_EQ(LastFields("GetSnapshotUri")["ProfileToken"].asString(), "Profile_2");
    const Json::Value log = sim.Log();
    ASSERT_GE(log.size(), 2u);
    // The last exchange is the download itself, a GET answered through digest.
    EXPECT_EQ(log[log.size() - 1]["op"].asString(), "GET");
    EXPECT_EQ(log[log.size() - 1]["digest"].asString(), "ok");

    // Media2 entries ask the media2 service.
    SetMedia2Profiles(Media2Profiles({"M2_main"}));
    // Entry 0's media token is cleared, so the snapshot address has to come from its media2 token.
    dev->profile_tn[0].media_token[0] = '\0';
    ASSERT_EQ(NVC_Get_Profiles2(dev.get()), 0);
    request.profile_index = 0;
    ASSERT_EQ(NVC_GetSnapShot(dev.get(), &request), 0);
    EXPECT_EQ(LastFields("GetSnapshotUri")["ProfileToken"].asString(), "M2_main");

    // Indexes outside the entries.
    for (int8_t index : {int8_t(-1), int8_t(2)}) {
        request.profile_index = index;
        EXPECT_EQ(NVC_GetSnapShot(dev.get(), &request), -1);
    }
    EXPECT_EQ(NVC_GetSnapShot(dev.get(), nullptr), -1);
}

TEST_F(NvcMediaOpsTest, SnapshotAddressesOfOtherHosts)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    nvc_snapshot_request request;
    request.timeout = 5;

    // A host name fails before any download.
    for (const std::string& uri :
         {"http://localhost:" + std::to_string(sim.HttpPort()) + "/snapshot.jpg",
          std::string("rtsp://127.0.0.1/snapshot.jpg"),
          std::string("http://127.0.0.1:0/snapshot.jpg")}) {
        SCOPED_TRACE(uri);
        Json::Value model;
        model["snapshot_uri"] = uri;
        ASSERT_TRUE(ChangeModel(model));
        sim.ClearLog();
        EXPECT_EQ(NVC_GetSnapShot(dev.get(), &request), -1);
        for (const Json::Value& entry : sim.Log()) {
            EXPECT_EQ(entry["op"].asString(), "GetSnapshotUri");
        }
    }

    // Another IPv4 host gets the request, but no credentials.
    ForeignHost foreign;
    ASSERT_GT(foreign.Port(), 0);
    Json::Value model;
    model["snapshot_uri"] = "http://127.0.0.2:" + std::to_string(foreign.Port()) + "/snap.jpg";
    ASSERT_TRUE(ChangeModel(model));
    ASSERT_EQ(NVC_GetSnapShot(dev.get(), &request), 0);
    EXPECT_EQ(std::string(request.buffer->begin(), request.buffer->end()), "JPEG");
    const std::string head = foreign.Head();
    EXPECT_NE(head.find("GET /snap.jpg"), std::string::npos) << head;
    // The picture request goes to a host other than the device, so it must carry no Authorization
    // header.
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

TEST_F(NvcMediaOpsTest, PresetToursReadAndChange)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    Json::Value model;
    Json::Reader().parse(
        R"([{"token":"Tour_1","name":"Perimeter","auto_start":true,"state":"Touring",
        "spots":[{"preset":"Preset_1","pan":0.5,"tilt":0.25,"zoom":0.125,"stay_ms":4500},
                 {"preset":"Preset_2","stay_ms":999}]}])",
        model["tours"]);
    ASSERT_TRUE(ChangeModel(model));
    std::vector<nvc_preset_tour> tours;
    ASSERT_EQ(NVC_GetPresetTours(dev.get(), &tours), 0);
    ASSERT_EQ(tours.size(), 1u);
    EXPECT_STREQ(tours[0].name, "Perimeter");
    EXPECT_STREQ(tours[0].token, "Tour_1");
    EXPECT_EQ(tours[0].auto_start, 1);
    // The state "Touring" is stored as 1.
    EXPECT_EQ(tours[0].state, 1);
    ASSERT_EQ(tours[0].spots.size(), 2u);
    EXPECT_STREQ(tours[0].spots[0].token, "Preset_1");
    EXPECT_FLOAT_EQ(tours[0].spots[0].pan_speed, 0.5f);
    EXPECT_FLOAT_EQ(tours[0].spots[0].tilt_speed, 0.25f);
    EXPECT_FLOAT_EQ(tours[0].spots[0].zoom_speed, 0.125f);
    // A stay of 4500 ms becomes 4 whole seconds, and 999 ms becomes 0.
    EXPECT_EQ(tours[0].spots[0].stay_time, 4);
    EXPECT_EQ(tours[0].spots[1].stay_time, 0);
    EXPECT_EQ(LastFields("GetPresetTours")["ProfileToken"].asString(), "Profile_1");

    // Modify: the spots as sent are what the device then holds.
    nvc_preset_tour changed = tours[0];
    // With the name empty, no Name is sent, so the device keeps "Perimeter". A stay of 7 s is sent
    // and held as 7000 ms.
    changed.name[0] = '\0';
    changed.auto_start = 0;
    changed.spots.resize(1);
    changed.spots[0].stay_time = 7;
    ASSERT_EQ(NVC_ModifyPresetTour(dev.get(), &changed), 0);
    const Json::Value fields = LastFields("ModifyPresetTour");
    EXPECT_FALSE(fields.isMember("PresetTour/Name"));
    EXPECT_FALSE(fields.isMember("PresetTour/Status/State"));
    EXPECT_EQ(fields["PresetTour/TourSpot/Speed/PanTilt@space"].asString(),
              "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace");
    EXPECT_EQ(fields["PresetTour/TourSpot/Speed/Zoom@space"].asString(),
              "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace");
    Json::Value held = sim.Model()["tours"][0];
    EXPECT_EQ(held["name"].asString(), "Perimeter");
    EXPECT_FALSE(held["auto_start"].asBool());
    ASSERT_EQ(held["spots"].size(), 1u);
    EXPECT_EQ(held["spots"][0]["stay_ms"].asInt(), 7000);
    EXPECT_EQ(held["spots"][0]["preset"].asString(), "Preset_1");

    // Operate, create and remove.
    ASSERT_EQ(NVC_OperatePresetTour(dev.get(), &changed, 2), 0);
    EXPECT_EQ(sim.Model()["tours"][0]["state"].asString(), "Paused");
    nvc_preset_tour created;
    ASSERT_EQ(NVC_CreatePresetTour(dev.get(), &created), 0);
    EXPECT_STREQ(created.token, "Tour_2");
    // The remove targets changed, which still holds Tour_1's token, so only Tour_2 remains.
    ASSERT_EQ(NVC_RemovePresetTour(dev.get(), &changed), 0);
    held = sim.Model()["tours"];
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["token"].asString(), "Tour_2");

    // 400 tours: 301 records.
    model = Json::Value();
    model["tours"] = Json::Value(Json::arrayValue);
    // The device offers 400 generated tours. Only 301 records come back, indexes 0 to 300, the
    // last being ExtraTour_300.
    model["extra_tours"] = 400;
    ASSERT_TRUE(ChangeModel(model));
    tours.clear();
    ASSERT_EQ(NVC_GetPresetTours(dev.get(), &tours), 0);
    EXPECT_EQ(tours.size(), 301u);
    EXPECT_STREQ(tours[300].token, "ExtraTour_300");

    // Without a PTZ address nothing is asked.
    dev->capa->ptz.address[0] = '\0';
    sim.ClearLog();
    tours.clear();
    EXPECT_EQ(NVC_GetPresetTours(dev.get(), &tours), -1);
    EXPECT_EQ(NVC_CreatePresetTour(dev.get(), &created), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcMediaOpsTest, HomePositionSendsZoomAboveOneHundredth)
{
    StartDevice();
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    // A zoom of 0.01 is left out of the request and 0.02 is sent. The check uses 0.015 as the line
    // between the two.
    for (float zoom : {0.01f, 0.02f}) {
        SCOPED_TRACE(zoom);
        const nvc_ptz_move speed{0.5f, -0.25f, zoom};
        ASSERT_EQ(NVC_GotoHomePosition(dev.get(), &speed), 0);
        const Json::Value fields = LastFields("GotoHomePosition");
        EXPECT_FLOAT_EQ(Number(fields, "Speed/PanTilt@x"), 0.5f);
        EXPECT_FLOAT_EQ(Number(fields, "Speed/PanTilt@y"), -0.25f);
        EXPECT_EQ(fields["Speed/PanTilt@space"].asString(),
                  "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SpeedSpaceDegrees");
        EXPECT_EQ(fields.isMember("Speed/Zoom@x"), zoom > 0.015f);
        if (zoom > 0.015f) {
            EXPECT_EQ(fields["Speed/Zoom@space"].asString(),
                      "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocitySpaceMillimeter");
        }
    }
}

TEST_F(NvcMediaOpsTest, FocusMovesAndStops)
{
    StartDevice();
    // Before the profiles are queried there is no video source to name, so the call returns -1.
    EXPECT_EQ(NVC_Move_Focus(dev.get(), 0.5f), -1) << "the profiles are needed";
    ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
    ASSERT_EQ(NVC_Move_Focus(dev.get(), 0.75f), 0);
    Json::Value focus = sim.Model()["focus"];
    EXPECT_TRUE(focus["moving"].asBool());
    EXPECT_FLOAT_EQ(focus["speed"].asFloat(), 0.75f);
    // The focus move goes to the first profile's video source.
    EXPECT_EQ(focus["source"].asString(), "VideoSource_1");
    ASSERT_EQ(NVC_stopMove_Focus(dev.get()), 0);
    focus = sim.Model()["focus"];
    EXPECT_FALSE(focus["moving"].asBool());
    EXPECT_EQ(focus["source"].asString(), "VideoSource_1");
    EXPECT_EQ(NVC_Move_Focus(nullptr, 0.5f), -1);
    // With the imaging address cleared, stopping the move returns -1.
    dev->capa->imaging.address[0] = '\0';
    EXPECT_EQ(NVC_stopMove_Focus(dev.get()), -1);
}

class NvcUpgradeTest : public NvcMediaOpsTest
{
protected:
    void TearDown() override
    {
        if (!m_path.empty()) {
            std::remove(m_path.c_str());
        }
    }

    std::string MakeFile(size_t size)
    {
        // mkstemp replaces the XXXXXX and creates the file. The descriptor is closed, and the
        // ofstream then reopens the file and writes size bytes of 'F'.
        char path[] = "/tmp/nvc-firmware-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        close(fd);
        m_path = path;
        std::ofstream(m_path, std::ios::binary) << std::string(size, 'F');
        return m_path;
    }

    std::string m_path;
};

TEST_F(NvcUpgradeTest, UploadThroughTheOperation)
{
    StartDevice();
    const std::string uploadUri = "http://127.0.0.1:" + std::to_string(sim.HttpPort()) + "/upgrade";

    // No path: 0, the record filled, nothing uploaded.
    nvc_upgrade_request request;
    // With no file path the call returns 0 and fills the record: the upload address, a timeout of
    // 2500 and the answer "90000". Nothing is uploaded.
    ASSERT_EQ(NVC_StartFirmwareUpgrade_Operation(dev.get(), &request), 0);
    EXPECT_EQ(request.file_path, uploadUri);
    EXPECT_EQ(request.timeout, 2500);
    EXPECT_EQ(request.answer, "90000");
    EXPECT_EQ(sim.Model()["uploads"].size(), 0u);

    // A file: uploaded through digest.
    nvc_upgrade_request upload;
    upload.file_path = MakeFile(64 * 1024);
    upload.timeout = 30;
    ASSERT_EQ(NVC_StartFirmwareUpgrade_Operation(dev.get(), &upload), 0);
    const Json::Value uploads = sim.Model()["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["size"].asUInt64(), 64u * 1024u);
    // After the upload, file_path holds the upload address instead of the local path.
    EXPECT_EQ(upload.file_path, uploadUri);

    // The device refuses the upload (HTTP 500): the operation fails, though the file went out.
    Json::Value refusing;
    // Upload status 500 makes the operation fail, though the device still records the upload,
    // giving two in all.
    refusing["upgrade"]["upload_status"] = 500;
    ASSERT_TRUE(ChangeModel(refusing));
    nvc_upgrade_request refused;
    refused.file_path = MakeFile(16 * 1024);
    refused.timeout = 30;
    EXPECT_EQ(NVC_StartFirmwareUpgrade_Operation(dev.get(), &refused), -1);
    EXPECT_EQ(sim.Model()["uploads"].size(), 2u);

    // An upload that fails fails the operation.
    Json::Value model;
    // With the upload path changed and a file that does not exist, the call returns -1 and leaves
    // file_path as it was given.
    model["upgrade"]["upload_path"] = "nothing-here";
    ASSERT_TRUE(ChangeModel(model));
    nvc_upgrade_request missing;
    missing.file_path = "/nonexistent/firmware.sw";
    EXPECT_EQ(NVC_StartFirmwareUpgrade_Operation(dev.get(), &missing), -1);
    EXPECT_EQ(missing.file_path, "/nonexistent/firmware.sw");
    EXPECT_EQ(NVC_StartFirmwareUpgrade_Operation(dev.get(), nullptr), -1);
}

}  // namespace
