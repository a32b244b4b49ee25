// The PTZ command dispatcher against the simulated device: which operations each command sends,
// with which fields (checked from the device's request log), and what the device's presets and
// tours are afterwards.

#include "tests/unit/onvif/NvcMediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using kq_test::Operations;

namespace {

// The coordinate spaces the requests are expected to carry. Continuous moves name the two generic
// velocity spaces. A preset go-to names the degree speed space. The home position carries the
// millimeter zoom space taken from the device's configuration.
const char kVelocityPanTilt[] =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
const char kVelocityZoom[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
const char kDegrees[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SpeedSpaceDegrees";
const char kMillimeter[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocitySpaceMillimeter";

// Each test starts on a device with its profiles already read and an empty request log, so the
// first command's requests are the only ones seen.
class NvcPtzDispatchTest : public kq_test::NvcMediaFixture
{
protected:
    // Setting auth to "none" overrides the fixture's digest default. The profiles are read before
    // any command because the dispatcher needs the profile token: with it reset, a command fails
    // with -1 and sends nothing.
    void SetUp() override
    {
        Json::Value settings;
        settings["auth"] = "none";
        StartDevice(settings);
        ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
        sim.ClearLog();
    }

    // Builds a zeroed request so unset fields are 0 and the strings are empty. The speed is stored
    // as int8_t, so values such as -3 and 127 reach the dispatcher unchanged. snprintf cuts name
    // and token to their buffers and always ends them with a terminator.
    static nvc_ptz_request Request(int command, int speed = 40, int mode = 0, const char* name = "",
                                   const char* token = "", int stay = 0)
    {
        nvc_ptz_request request;
        std::memset(&request, 0, sizeof(request));
        request.command = command;
        request.speed = int8_t(speed);
        request.mode = uint8_t(mode);
        request.stay_time = uint8_t(stay);
        std::snprintf(request.name, sizeof(request.name), "%s", name);
        std::snprintf(request.token, sizeof(request.token), "%s", token);
        return request;
    }

    // Clears the log first so Sent() holds only this command's requests. The request is taken by
    // value, so anything the dispatcher writes back (a token, a corrected speed) is lost; tests
    // that check those call NVC_Control_PTZ_Operation directly.
    int Run(nvc_ptz_request request)
    {
        sim.ClearLog();
        return NVC_Control_PTZ_Operation(dev.get(), &request);
    }

    // Parses the JSON into the model's "tours" key and pushes it to the device, replacing the tour
    // list the device reports.
    void SetTours(const char* json)
    {
        Json::Value model;
        Json::Reader().parse(json, model["tours"]);
        ASSERT_TRUE(ChangeModel(model));
    }
};

TEST_F(NvcPtzDispatchTest, MoveCommands)
{
    // Speed 40: s = 0.4. Expected velocity (pan, tilt, zoom); 0 means the part is not sent.
    struct Case
    {
        int command;
        float pan, tilt, zoom;
    };
    // With the default speed 40, each moving axis is expected at ±0.4. For example, command 5
    // expects pan -0.4 and tilt 0.4, and commands 3 and 22 expect the same velocity.
    const Case cases[] = {
        {1, 0, 0.4f, 0},     {2, 0, -0.4f, 0},    {3, -0.4f, 0, 0},   {22, -0.4f, 0, 0},
        {4, 0.4f, 0, 0},     {5, -0.4f, 0.4f, 0}, {6, 0.4f, 0.4f, 0}, {7, -0.4f, -0.4f, 0},
        {8, 0.4f, -0.4f, 0}, {12, 0, 0, 0.4f},    {13, 0, 0, -0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Run(Request(c.command)), 0);
        EXPECT_EQ(Operations(Sent()), "ContinuousMove");
        Json::Value fields = LastFields("ContinuousMove");
        EXPECT_EQ(fields["ProfileToken"].asString(), "Profile_1");
        // The PanTilt part is present only when pan or tilt is nonzero. Command 12, for example,
        // sends a zoom velocity alone.
        EXPECT_EQ(fields.isMember("Velocity/PanTilt@x"), c.pan != 0 || c.tilt != 0);
        if (c.pan != 0 || c.tilt != 0) {
            EXPECT_FLOAT_EQ(Number(fields, "Velocity/PanTilt@x"), c.pan);
            EXPECT_FLOAT_EQ(Number(fields, "Velocity/PanTilt@y"), c.tilt);
            EXPECT_EQ(fields["Velocity/PanTilt@space"].asString(), kVelocityPanTilt);
        }
        EXPECT_EQ(fields.isMember("Velocity/Zoom@x"), c.zoom != 0);
        if (c.zoom != 0) {
            EXPECT_FLOAT_EQ(Number(fields, "Velocity/Zoom@x"), c.zoom);
            EXPECT_EQ(fields["Velocity/Zoom@space"].asString(), kVelocityZoom);
        }
        EXPECT_FALSE(fields.isMember("Timeout"));

        // Mode 1: a relative move with both parts, no spaces, no speed.
        ASSERT_EQ(Run(Request(c.command, 40, 1)), 0);
        EXPECT_EQ(Operations(Sent()), "RelativeMove");
        fields = LastFields("RelativeMove");
        // Number gives -999 for a missing field, so an expected 0 here shows the relative move
        // sends every axis, zero or not.
        EXPECT_FLOAT_EQ(Number(fields, "Translation/PanTilt@x"), c.pan);
        EXPECT_FLOAT_EQ(Number(fields, "Translation/PanTilt@y"), c.tilt);
        EXPECT_FLOAT_EQ(Number(fields, "Translation/Zoom@x"), c.zoom);
        EXPECT_FALSE(fields.isMember("Translation/PanTilt@space"));
        EXPECT_FALSE(fields.isMember("Speed/PanTilt@x"));
    }

    // Parts of 0.001 or less are left out.
    const nvc_ptz_move small{0.0005f, 0.0f, 0.3f};
    // The direct call bypasses Run, so the log is cleared here by hand.
    sim.ClearLog();
    // Pan 0.0005 is within the 0.001 cut-off and tilt is 0, so the whole PanTilt part is dropped
    // while zoom 0.3 is sent.
    ASSERT_EQ(NVC_ContinusMove_PTZ_Operation(dev.get(), &small), 0);
    Json::Value velocity = LastFields("ContinuousMove");
    EXPECT_FALSE(velocity.isMember("Velocity/PanTilt@x"));
    EXPECT_FLOAT_EQ(Number(velocity, "Velocity/Zoom@x"), 0.3f);

    // A speed outside 0..100 becomes 50, also in the caller's record.
    nvc_ptz_request request = Request(4, -3);
    // Called directly rather than through Run so the corrected speed written into the caller's
    // record can be checked.
    sim.ClearLog();
    ASSERT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), 0);
    EXPECT_EQ(request.speed, 50);
    // The replacement speed 50 scales to a velocity of 0.5, just as 40 gives 0.4.
    EXPECT_FLOAT_EQ(Number(LastFields("ContinuousMove"), "Velocity/PanTilt@x"), 0.5f);
    // 127 fits in int8_t but is above 100, so it is also replaced by 50.
    request = Request(4, 127);
    ASSERT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), 0);
    EXPECT_EQ(request.speed, 50);

    // Stop, and the zoom nudge followed by a stop.
    ASSERT_EQ(Run(Request(18)), 0);
    // Stop asks the device to halt both pan/tilt and zoom.
    Json::Value fields = LastFields("Stop");
    EXPECT_EQ(fields["PanTilt"].asString(), "true");
    EXPECT_EQ(fields["Zoom"].asString(), "true");
    // Command 19 sends a small zoom velocity of -0.01 with no pan/tilt part, then a Stop.
    ASSERT_EQ(Run(Request(19)), 0);
    EXPECT_EQ(Operations(Sent()), "ContinuousMove,Stop");
    fields = LastFields("ContinuousMove");
    EXPECT_FALSE(fields.isMember("Velocity/PanTilt@x"));
    EXPECT_FLOAT_EQ(Number(fields, "Velocity/Zoom@x"), -0.01f);
    // In mode 1 the same nudge uses a relative move before the Stop.
    ASSERT_EQ(Run(Request(19, 40, 1)), 0);
    EXPECT_EQ(Operations(Sent()), "RelativeMove,Stop");
}

TEST_F(NvcPtzDispatchTest, CommandsThatSendNothing)
{
    // These commands are accepted with 0 but send no request.
    for (int command : {0, 16, 17, 21, 23}) {
        EXPECT_EQ(Run(Request(command)), 0) << command;
    }
    // Commands outside the handled set return -1.
    for (int command : {-1, 32, 99}) {
        EXPECT_EQ(Run(Request(command)), -1) << command;
    }
    // The raw log, 401 answers included, stays empty: none of these cases reached the device.
    EXPECT_EQ(Operations(sim.Log()), "");
    EXPECT_EQ(NVC_Control_PTZ_Operation(dev.get(), nullptr), -1);
    nvc_ptz_request request = Request(1);
    EXPECT_EQ(NVC_Control_PTZ_Operation(nullptr, &request), -1);
    // Without a profile token, even a valid move fails with -1 and sends nothing.
    dev->profile_tn.reset();
    EXPECT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcPtzDispatchTest, PresetCommands)
{
    // 9: set a preset by name; the device's token comes back in the request.
    nvc_ptz_request request = Request(9, 40, 0, "Door", "ignored", 5);
    // The test reads the token written back into the request, so it calls the dispatcher directly.
    sim.ClearLog();
    ASSERT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), 0);
    // The device's new token replaces the "ignored" token the caller passed in, and no PresetToken
    // is sent.
    EXPECT_STREQ(request.token, "Preset_3");
    Json::Value fields = LastFields("SetPreset");
    EXPECT_EQ(fields["PresetName"].asString(), "Door");
    EXPECT_FALSE(fields.isMember("PresetToken"));
    // The device started with two presets, so "Door" is appended as the third.
    Json::Value presets = sim.Model()["presets"];
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[2]["name"].asString(), "Door");

    // 10: go to it after reading the list; speeds 0, no zoom.
    ASSERT_EQ(Run(Request(10, 40, 0, "Door", "Preset_3")), 0);
    // A go-to reads the preset list before sending GotoPreset.
    EXPECT_EQ(Operations(Sent()), "GetPresets,GotoPreset");
    fields = LastFields("GotoPreset");
    EXPECT_EQ(fields["PresetToken"].asString(), "Preset_3");
    // The go-to speed is 0 whatever the request's speed is.
    EXPECT_FLOAT_EQ(Number(fields, "Speed/PanTilt@x"), 0.0f);
    EXPECT_EQ(fields["Speed/PanTilt@space"].asString(), kDegrees);
    EXPECT_FALSE(fields.isMember("Speed/Zoom@x"));

    // 24: the list only.
    ASSERT_EQ(Run(Request(24)), 0);
    EXPECT_EQ(Operations(Sent()), "GetPresets");

    // 11: remove it.
    ASSERT_EQ(Run(Request(11, 40, 0, "Door", "Preset_3")), 0);
    // A removal also reads the list first.
    EXPECT_EQ(Operations(Sent()), "GetPresets,RemovePreset");
    presets = sim.Model()["presets"];
    ASSERT_EQ(presets.size(), 2u);
    // The preset left second is Preset_2, so it was Preset_3 that went.
    EXPECT_EQ(presets[1]["token"].asString(), "Preset_2");

    // A failing go-to or removal returns the device's error.
    EXPECT_NE(Run(Request(10, 40, 0, "Door", "Preset_3")), 0);
    // Although Preset_3 no longer exists, GotoPreset is still sent, and the nonzero result comes
    // from the device.
    EXPECT_EQ(Operations(Sent()), "GetPresets,GotoPreset");

    // A list that cannot be read stops 10, 11 and 24 before anything else is sent.
    Json::Value faults;
    // Makes every GetPresets answer with HTTP 500.
    faults["status_500"].append("GetPresets");
    ASSERT_TRUE(sim.SetFaults(faults));
    const int fault = 12;  // the engine's code for a SOAP fault
    EXPECT_EQ(Run(Request(10, 40, 0, "Gate", "Preset_1")), fault);
    EXPECT_EQ(Operations(Sent()), "GetPresets");
    EXPECT_EQ(Run(Request(11, 40, 0, "Gate", "Preset_1")), fault);
    EXPECT_EQ(Operations(Sent()), "GetPresets");
    // Command 24 reports the failed read as -1 rather than as the fault code.
    EXPECT_EQ(Run(Request(24)), -1);
    // No removal got through, so both presets remain.
    EXPECT_EQ(sim.Model()["presets"].size(), 2u);
}

TEST_F(NvcPtzDispatchTest, FocusAndHomeCommands)
{
    ASSERT_EQ(Run(Request(14, 40)), 0);
    // The focus speed is the raw request speed 40, not scaled to 0.4 as in the pan/tilt moves.
    EXPECT_FLOAT_EQ(Number(LastFields("Move"), "Focus/Continuous/Speed"), 40.0f);
    EXPECT_EQ(LastFields("Move")["VideoSourceToken"].asString(), "VideoSource_1");
    EXPECT_TRUE(sim.Model()["focus"]["moving"].asBool());
    // Command 15 sends only a Stop, and the device's focus stops moving.
    ASSERT_EQ(Run(Request(15)), 0);
    EXPECT_EQ(Operations(Sent()), "Stop");
    EXPECT_FALSE(sim.Model()["focus"]["moving"].asBool());

    // 20: the configuration's default speeds go to the home position.
    ASSERT_EQ(Run(Request(20)), 0);
    // The home command reads the PTZ configuration first and takes the speeds from it.
    EXPECT_EQ(Operations(Sent()), "GetConfiguration,GotoHomePosition");
    EXPECT_EQ(LastFields("GetConfiguration")["PTZConfigurationToken"].asString(), "PTZConfig_1");
    const Json::Value fields = LastFields("GotoHomePosition");
    // These speeds are the configuration's defaults, unrelated to the request's speed of 40.
    EXPECT_FLOAT_EQ(Number(fields, "Speed/PanTilt@x"), 0.5f);
    EXPECT_FLOAT_EQ(Number(fields, "Speed/PanTilt@y"), 0.25f);
    EXPECT_FLOAT_EQ(Number(fields, "Speed/Zoom@x"), 0.02f);
    EXPECT_EQ(fields["Speed/Zoom@space"].asString(), kMillimeter);

    // Zeroed so that any field left unset would fail the string checks below.
    nvc_ptz_config config = {};
    ASSERT_EQ(NVC_Get_PTZConfiguration(dev.get(), &config), 0);
    EXPECT_STREQ(config.name, "PTZ");
    EXPECT_STREQ(config.token, "PTZConfig_1");
    EXPECT_STREQ(config.node_token, "PTZNode_1");
    EXPECT_EQ(config.timeout_ms, 5000);
}

TEST_F(NvcPtzDispatchTest, TourCommandsWithoutATour)
{
    // 25: none gives -2 after the read.
    EXPECT_EQ(Run(Request(25)), -2);
    // Command 25 reads the tours and, finding none, returns -2 without operating anything.
    EXPECT_EQ(Operations(Sent()), "GetPresetTours");
    // With no tour, commands 26, 27 and 30 return 0. The log after 27 shows only the tour read,
    // with no removal.
    EXPECT_EQ(Run(Request(26)), 0);
    EXPECT_EQ(Run(Request(27, 40, 0, "T", "Tour_9")), 0);
    EXPECT_EQ(Operations(Sent()), "GetPresetTours");
    EXPECT_EQ(Run(Request(30)), 0);
    EXPECT_EQ(Operations(Sent()), "GetPresetTours");

    // 28: creates one and hands its token back.
    nvc_ptz_request request = Request(28, 40, 0, "Patrol");
    sim.ClearLog();
    ASSERT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), 0);
    EXPECT_EQ(Operations(Sent()), "GetPresetTours,CreatePresetTour");
    // The token of the created tour is copied into the request.
    EXPECT_STREQ(request.token, "Tour_1");
    EXPECT_EQ(sim.Model()["tours"].size(), 1u);

    // 28 again: a tour exists, nothing more is sent.
    request = Request(28, 40, 0, "Second");
    sim.ClearLog();
    ASSERT_EQ(NVC_Control_PTZ_Operation(dev.get(), &request), 0);
    // Once a tour exists, command 28 only reads the list. The token stays empty because Request
    // zeroed it.
    EXPECT_EQ(Operations(Sent()), "GetPresetTours");
    EXPECT_STREQ(request.token, "");
    EXPECT_EQ(sim.Model()["tours"].size(), 1u);
}

TEST_F(NvcPtzDispatchTest, AddingToATourCreatesOneWhenNeeded)
{
    // With no tour, the dispatcher creates one, reads the list again to learn its token, reads the
    // presets, and then modifies the tour.
    ASSERT_EQ(Run(Request(29, 40, 0, "Gate", "Preset_1", 6)), 0);
    EXPECT_EQ(Operations(Sent()),
              "GetPresetTours,CreatePresetTour,GetPresetTours,GetPresets,ModifyPresetTour");
    const Json::Value fields = LastFields("ModifyPresetTour");
    EXPECT_EQ(fields["PresetTour@token"].asString(), "Tour_1");
    EXPECT_EQ(fields["PresetTour/TourSpot/PresetDetail/PresetToken"].asString(), "Preset_1");
    // A stay of 6 becomes the duration "PT6S", which the device stores as 6000 ms.
    EXPECT_EQ(fields["PresetTour/TourSpot/StayTime"].asString(), "PT6S");
    // Speed 40 gives 0.4 on pan and tilt and 0 on zoom for the new spot.
    EXPECT_FLOAT_EQ(Number(fields, "PresetTour/TourSpot/Speed/PanTilt@x"), 0.4f);
    EXPECT_FLOAT_EQ(Number(fields, "PresetTour/TourSpot/Speed/PanTilt@y"), 0.4f);
    EXPECT_FLOAT_EQ(Number(fields, "PresetTour/TourSpot/Speed/Zoom@x"), 0.0f);
    const Json::Value tour = sim.Model()["tours"][0];
    ASSERT_EQ(tour["spots"].size(), 1u);
    EXPECT_EQ(tour["spots"][0]["preset"].asString(), "Preset_1");
    EXPECT_EQ(tour["spots"][0]["stay_ms"].asInt(), 6000);

    // A device that still lists no tour after creating one: -2.
    Json::Value model;
    // hide_tours keeps the list empty even after a creation, so the second read finds nothing.
    model["tours"] = Json::Value(Json::arrayValue);
    model["hide_tours"] = true;
    ASSERT_TRUE(ChangeModel(model));
    EXPECT_EQ(Run(Request(29, 40, 0, "Gate", "Preset_1", 6)), -2);
    // After the failed second read, no preset read and no modification follow.
    EXPECT_EQ(Operations(Sent()), "GetPresetTours,CreatePresetTour,GetPresetTours");
}

TEST_F(NvcPtzDispatchTest, TourCommandsOnAnExistingTour)
{
    // Spots of Preset_1, a preset the device no longer has, and Preset_2.
    SetTours(R"([{"token":"Tour_5","name":"Night","auto_start":true,"state":"Idle","spots":[
        {"preset":"Preset_1","pan":0.1,"tilt":0.1,"zoom":0,"stay_ms":3000},
        {"preset":"Gone","stay_ms":1000},
        {"preset":"Preset_2","pan":0.2,"tilt":0.2,"zoom":0,"stay_ms":2000}]},
        {"token":"Tour_6","name":"Day","spots":[]}])");

    // 29: the stale spot is dropped, the new one appended; name, token and auto-start kept.
    ASSERT_EQ(Run(Request(29, 40, 0, "Yard", "Preset_2", 9)), 0);
    // A tour already exists, so nothing is created and the first tour is the one modified.
    EXPECT_EQ(Operations(Sent()), "GetPresetTours,GetPresets,ModifyPresetTour");
    Json::Value fields = LastFields("ModifyPresetTour");
    EXPECT_EQ(fields["PresetTour@token"].asString(), "Tour_5");
    EXPECT_EQ(fields["PresetTour/Name"].asString(), "Night");
    EXPECT_EQ(fields["PresetTour/AutoStart"].asString(), "true");
    // The "Gone" spot names no known preset and is dropped. The old Preset_2 spot moves to index 1
    // and the new one follows at index 2; the same preset may appear twice.
    EXPECT_EQ(fields["PresetTour/TourSpot[0]/PresetDetail/PresetToken"].asString(), "Preset_1");
    EXPECT_EQ(fields["PresetTour/TourSpot[0]/StayTime"].asString(), "PT3S");
    EXPECT_EQ(fields["PresetTour/TourSpot[1]/PresetDetail/PresetToken"].asString(), "Preset_2");
    EXPECT_EQ(fields["PresetTour/TourSpot[2]/PresetDetail/PresetToken"].asString(), "Preset_2");
    EXPECT_EQ(fields["PresetTour/TourSpot[2]/StayTime"].asString(), "PT9S");
    EXPECT_EQ(sim.Model()["tours"][0]["spots"].size(), 3u);

    // 31: removes every spot of the request's preset.
    ASSERT_EQ(Run(Request(31, 40, 0, "Yard", "Preset_2")), 0);
    EXPECT_EQ(Operations(Sent()), "GetPresetTours,GetPresets,ModifyPresetTour");
    // Both Preset_2 spots were removed, leaving only Preset_1.
    Json::Value spots = sim.Model()["tours"][0]["spots"];
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0]["preset"].asString(), "Preset_1");

    // 25: operates the first tour with the mode byte.
    ASSERT_EQ(Run(Request(25, 40, 0)), 0);
    // Mode 0 sends the Start operation on the first tour, Tour_5.
    EXPECT_EQ(LastFields("OperatePresetTour")["Operation"].asString(), "Start");
    EXPECT_EQ(LastFields("OperatePresetTour")["PresetTourToken"].asString(), "Tour_5");
    EXPECT_EQ(sim.Model()["tours"][0]["state"].asString(), "Touring");
    // Mode 2 leaves the tour in the Paused state.
    ASSERT_EQ(Run(Request(25, 40, 2)), 0);
    EXPECT_EQ(sim.Model()["tours"][0]["state"].asString(), "Paused");

    // 30: clears the first tour.
    ASSERT_EQ(Run(Request(30)), 0);
    // Clearing sends a modification with no spot at all.
    EXPECT_FALSE(
        LastFields("ModifyPresetTour").isMember("PresetTour/TourSpot/PresetDetail/PresetToken"));
    EXPECT_EQ(sim.Model()["tours"][0]["spots"].size(), 0u);

    // 27: removes the tour the request names.
    ASSERT_EQ(Run(Request(27, 40, 0, "Day", "Tour_6")), 0);
    // Command 27 removes the tour by the request's token, Tour_6, and leaves the first tour in
    // place.
    EXPECT_EQ(Operations(Sent()), "GetPresetTours,RemovePresetTour");
    const Json::Value tours = sim.Model()["tours"];
    ASSERT_EQ(tours.size(), 1u);
    EXPECT_EQ(tours[0]["token"].asString(), "Tour_5");
}

}  // namespace
