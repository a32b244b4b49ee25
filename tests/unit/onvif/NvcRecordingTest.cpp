// Recording search and replay operations against the simulated device over real HTTP: where
// each request goes, what it asks, and what the handle's recording state holds afterwards.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_record.h"
#include "tests/support/ScopedReadingBudgets.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using kq_test::Handle;
using kq_test::Open;
using kq_test::Operations;

namespace {

// Fixture with one simulated device and one open handle. Each test calls StartDevice itself, so it
// can pass settings before anything is opened.
class NvcRecordingTest : public ::testing::Test
{
protected:
    // Starts the simulator, opens a handle on it and reads the profiles. It adds digest
    // authentication only when the caller left "auth" unset. An ASSERT failure here returns from
    // this helper only, so the calling test goes on and may hold an empty dev.
    void StartDevice(Json::Value settings = Json::Value(Json::objectValue))
    {
        if (!settings.isMember("auth")) {
            settings["auth"] = "digest";
        }
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        int error = 0;
        dev = Open(sim.Param(), &error);
        ASSERT_TRUE(dev) << "error " << error;
        // Profiles are read here because the summary and find calls refuse a handle without them,
        // as MissingPreconditionsSendNothing shows.
        ASSERT_EQ(NVC_Get_profiles(dev.get()), 0);
        // Clearing the log last keeps the open and profile exchanges out of every test's request
        // list.
        sim.ClearLog();
    }

    // Replaces only the recordings part of the simulated model. It returns false when the
    // simulator rejects the settings.
    bool ChangeRecordings(const Json::Value& recordings)
    {
        Json::Value settings;
        settings["model"]["recordings"] = recordings;
        return sim.Set(settings);
    }

    // Find, results and replay addresses, as a playback runs them.
    int Chain()
    {
        // The handle's recording lock is held for the whole chain. All three calls read or write
        // the same search token and lists under dev->capa->extension.
        std::lock_guard<nvc_recording_lock> guard(dev->recording_lock);
        int result = NVC_FindRecordings(dev.get());
        // Each step runs only when the one before returned 0. The first nonzero code is returned
        // as it is, for example 401 from a refused replay address.
        if (result == 0) {
            result = NVC_GetRecordResults(dev.get());
        }
        int marker = 0;
        return result != 0 ? result : NVC_QueryRemotePlayback(dev.get(), &marker);
    }

    // Copies the stored tokens into strings so whole lists can be compared with one EXPECT_EQ.
    std::vector<std::string> Tokens()
    {
        std::vector<std::string> tokens;
        for (const nvc_recording_token& entry : dev->capa->extension.recording_tokens) {
            tokens.emplace_back(entry.token);
        }
        return tokens;
    }

    // An entry that was never filled, or was cleared, has an empty address and shows up as "".
    std::vector<std::string> ReplayAddresses()
    {
        std::vector<std::string> addresses;
        for (const nvc_replay_address& entry : dev->capa->extension.replay_addresses) {
            addresses.emplace_back(entry.address);
        }
        return addresses;
    }

    // Builds the replay address the simulator gives by default for a token: the loopback RTSP
    // host, with the model's recording window as query parameters.
    static std::string Replay(const std::string& token)
    {
        return "rtsp://127.0.0.1:554/recording?token=" + token +
               "&starttime=2026-01-01T00:00:00Z&endtime=2026-12-01T00:00:00Z";
    }

    kq_test::OnvifSim sim;
    // Declared after sim, so it is destroyed first: the handle closes while the simulated device
    // is still running.
    Handle dev;
};

// Only one video source with exactly one relay output sends the summary to the device service. Any
// other pair sends it to the search service. The window and the recording count are stored either
// way.
TEST_F(NvcRecordingTest, SummaryGoesToTheDeviceServiceOfASingleCamera)
{
    StartDevice();
    struct Case
    {
        int videoSources;
        int relays;
        const char* path;
    };
    const Case cases[] = {
        {1, 1, "/onvif/device_service"},
        {2, 1, "/onvif/search_service"},
        {1, 0, "/onvif/search_service"},
        {1, 2, "/onvif/search_service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.videoSources) + " channels, " + std::to_string(c.relays) +
                     " relays");
        Json::Value settings;
        settings["model"]["capabilities"]["DeviceIO"]["VideoSources"] = c.videoSources;
        settings["model"]["capabilities"]["DeviceIO"]["RelayOutputs"] = c.relays;
        // The recording count is sources plus relays, so the stored number is known in advance;
        // for example {2, 1} expects 3.
        settings["model"]["recordings"]["count"] = c.videoSources + c.relays;
        ASSERT_TRUE(sim.Set(settings));
        // Capabilities are read again after each change so the handle holds the new source and
        // relay counts the path depends on.
        ASSERT_EQ(NVC_Get_Capabilities(dev.get()), 0);
        sim.ClearLog();
        ASSERT_EQ(NVC_GetRecordSummary(dev.get()), 0);
        const Json::Value log = sim.Log();
        ASSERT_EQ(Operations(log), "GetRecordingSummary");
        EXPECT_EQ(log[0]["path"].asString(), c.path);
        // The window bounds are stored as seconds since the epoch, so they are compared through
        // ParseUtc.
        EXPECT_EQ(dev->capa->extension.data_from, kq_test::ParseUtc("2026-01-01T00:00:00Z"));
        EXPECT_EQ(dev->capa->extension.data_until, kq_test::ParseUtc("2026-12-01T00:00:00Z"));
        EXPECT_EQ(dev->capa->extension.recording_number, c.videoSources + c.relays);
    }
}

TEST_F(NvcRecordingTest, ChainAsksAsTheStandardSaysAndFillsTheLists)
{
    StartDevice();
    ASSERT_EQ(Chain(), 0);
    // A fresh simulator hands out its first search token, and its default model has three
    // recordings.
    EXPECT_STREQ(dev->capa->extension.search_token, "SearchToken_1");
    EXPECT_EQ(Tokens(), (std::vector<std::string>{"Recording_1", "Recording_2", "Recording_3"}));
    EXPECT_EQ(dev->capa->extension.recording_count, 3);
    EXPECT_EQ(ReplayAddresses(),
              (std::vector<std::string>{Replay("Recording_1"), Replay("Recording_2"),
                                        Replay("Recording_3")}));
    EXPECT_EQ(dev->capa->extension.replay_count, 3);

    const Json::Value log = sim.Log();
    // The handle answers the device's digest challenge at once: one exchange per call.
    ASSERT_EQ(Operations(log), "FindRecordings,GetRecordingSearchResults,GetReplayUri,"
                               "GetReplayUri,GetReplayUri");
    // Find carries no scope. It asks for max_matches 1 and a keep-alive of PT60S (60 seconds).
    const Json::Value& find = log[0]["detail"];
    EXPECT_EQ(log[0]["path"].asString(), "/onvif/search_service");
    EXPECT_TRUE(find["scope"].isNull() || find["scope"].asInt() == 0) << "no search scope";
    EXPECT_EQ(find["max_matches"].asString(), "1");
    EXPECT_EQ(find["keep_alive"].asString(), "PT60S");
    // The results request reuses the token from find. Its max_results of 500 is the same cap that
    // AnAnswerBeyondTheAskedResultsKeepsTheFirstFiveHundred checks.
    const Json::Value& results = log[1]["detail"];
    EXPECT_EQ(log[1]["path"].asString(), "/onvif/search_service");
    EXPECT_EQ(results["search_token"].asString(), "SearchToken_1");
    EXPECT_EQ(results["min_results"].asString(), "1");
    EXPECT_EQ(results["max_results"].asString(), "500");
    EXPECT_EQ(results["wait_time"].asString(), "PT20S");
    // The replay requests start at log index 2, after the two search requests. There is one per
    // token, in stored order, each for unicast RTP over RTSP with no tunnel.
    for (int i = 0; i < 3; ++i) {
        const Json::Value& replay = log[Json::ArrayIndex(2 + i)];
        EXPECT_EQ(replay["path"].asString(), "/onvif/device_service");
        EXPECT_EQ(replay["detail"]["recording_token"].asString(),
                  "Recording_" + std::to_string(i + 1));
        EXPECT_EQ(replay["detail"]["stream"].asString(), "RTP-Unicast");
        EXPECT_EQ(replay["detail"]["protocol"].asString(), "RTSP");
        EXPECT_FALSE(replay["detail"]["tunnel"].asBool());
    }
}

// A results answer still in the Searching state returns 0 but leaves the lists and counts as they
// were. The next results call, which gets the finished search, replaces them.
TEST_F(NvcRecordingTest, SearchStillRunningStoresNothing)
{
    StartDevice();
    ASSERT_EQ(Chain(), 0);
    Json::Value recordings;
    recordings["count"] = 5;
    recordings["searching"] = 1;
    // With "searching" set, the next results answer reports the state Searching, as the last log
    // entry below shows.
    ASSERT_TRUE(ChangeRecordings(recordings));
    ASSERT_EQ(NVC_FindRecordings(dev.get()), 0);
    // A second find on the same simulator stores a new token in place of the first.
    EXPECT_STREQ(dev->capa->extension.search_token, "SearchToken_2");
    EXPECT_EQ(NVC_GetRecordResults(dev.get()), 0);
    EXPECT_EQ(Tokens().size(), 3u) << "the previous list stays";
    EXPECT_EQ(dev->capa->extension.recording_count, 3);
    EXPECT_EQ(sim.Log()[Json::ArrayIndex(sim.Log().size() - 1)]["detail"]["state"].asString(),
              "Searching");
    // This second results call gets the finished list of five, which replaces the three.
    EXPECT_EQ(NVC_GetRecordResults(dev.get()), 0);
    EXPECT_EQ(Tokens().size(), 5u);
    EXPECT_EQ(dev->capa->extension.recording_count, 5);
}

TEST_F(NvcRecordingTest, RefusedTokenLeavesItsEntryEmptyAndTheRestGoOn)
{
    // The device wants a WS-Security token after a 401. A call starts with a token once one was
    // taken; the refused token is refused at every step of the ladder, and the call after that
    // refusal climbs the whole ladder (plain, digest, WS-Security) again.
    Json::Value settings;
    // With "wsse_after_401", the device answers 401 until a WS-Security token is sent.
    settings["auth"] = "wsse_after_401";
    StartDevice(settings);
    Json::Value recordings;
    recordings["tokens"].append("cam-a");
    recordings["tokens"].append("cam-b");
    recordings["tokens"].append("cam-c");
    // Every replay request for cam-b is answered 401, whatever authentication it carries.
    recordings["refused"].append("cam-b");
    ASSERT_TRUE(ChangeRecordings(recordings));
    // A refusal in the middle still makes the chain return 401, yet cam-c after it is asked and
    // stored. replay_count counts only filled entries: 2 here, with cam-b's entry left empty.
    EXPECT_EQ(Chain(), 401);
    EXPECT_EQ(ReplayAddresses(), (std::vector<std::string>{Replay("cam-a"), "", Replay("cam-c")}));
    EXPECT_EQ(dev->capa->extension.replay_count, 2);

    std::vector<Json::Value> replays;
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() == "GetReplayUri") {
            replays.push_back(entry);
        }
    }
    // The token is logged for requests the authentication let through.
    const struct
    {
        // Each row is one HTTP exchange: the recording token as the simulator logged it, the
        // status, the digest outcome, and whether WS-Security was accepted. Rows with an empty
        // token are exchanges the authentication turned away before the body was read. The last
        // three rows are the plain, digest and WS-Security steps that end in cam-c's 200.
        const char* token;
        int status;
        const char* digest;
        bool wsse;
    } expected[] = {
        {"cam-a", 200, "", true}, {"cam-b", 401, "", true}, {"", 401, "ok", false},
        {"cam-b", 401, "", true}, {"", 401, "", false},     {"", 401, "ok", false},
        {"cam-c", 200, "", true},
    };
    // Checking the size first keeps the indexed loop below within replays.
    ASSERT_EQ(replays.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < replays.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replays[i]["detail"]["recording_token"].asString(), expected[i].token);
        EXPECT_EQ(replays[i]["status"].asInt(), expected[i].status);
        EXPECT_EQ(replays[i]["digest"].asString(), expected[i].digest);
        EXPECT_EQ(replays[i]["wsse"]["ok"].asBool(), expected[i].wsse);
    }

    // With the last one refused too, the result is its code; with none, 0.
    recordings["refused"].append("cam-c");
    // With cam-b and cam-c both refused, only cam-a is filled, and the result is still 401.
    ASSERT_TRUE(ChangeRecordings(recordings));
    EXPECT_EQ(Chain(), 401);
    EXPECT_EQ(dev->capa->extension.replay_count, 1);
    recordings["refused"] = Json::Value(Json::arrayValue);
    // With an empty refused list, all three entries are filled and the chain returns 0. So the
    // entries left empty before are filled again by a later chain.
    ASSERT_TRUE(ChangeRecordings(recordings));
    EXPECT_EQ(Chain(), 0);
    EXPECT_EQ(dev->capa->extension.replay_count, 3);
}

TEST_F(NvcRecordingTest, FiveHundredRecordingsAndALaterSearchReplacesTheLists)
{
    StartDevice();
    Json::Value recordings;
    recordings["count"] = 500;
    ASSERT_TRUE(ChangeRecordings(recordings));
    ASSERT_EQ(Chain(), 0);
    // All 500 tokens are kept, in order, and each gets its replay address.
    ASSERT_EQ(Tokens().size(), 500u);
    EXPECT_EQ(Tokens()[499], "Recording_500");
    EXPECT_EQ(dev->capa->extension.recording_count, 500);
    ASSERT_EQ(ReplayAddresses().size(), 500u);
    EXPECT_EQ(ReplayAddresses()[499], Replay("Recording_500"));
    EXPECT_EQ(dev->capa->extension.replay_count, 500);

    // Resetting to null drops "count", so only the two named tokens remain. The lists and counts
    // are replaced, not appended to: they go from 500 to 2.
    recordings = Json::Value();
    recordings["tokens"].append("later-1");
    recordings["tokens"].append("later-2");
    ASSERT_TRUE(ChangeRecordings(recordings));
    ASSERT_EQ(Chain(), 0);
    EXPECT_EQ(Tokens(), (std::vector<std::string>{"later-1", "later-2"}));
    EXPECT_EQ(dev->capa->extension.recording_count, 2);
    EXPECT_EQ(ReplayAddresses(), (std::vector<std::string>{Replay("later-1"), Replay("later-2")}));
    EXPECT_EQ(dev->capa->extension.replay_count, 2);
}

// A device may list more results than were asked for: the first 500 are kept, so the whole chain
// asks at most 500 replay addresses; a caller that wants fewer names how many.
TEST_F(NvcRecordingTest, AnAnswerBeyondTheAskedResultsKeepsTheFirstFiveHundred)
{
    // The answer of 2,000 results is read whole before the first 500 are kept; a sanitizer tree
    // reads it many times slower than the product's budget assumes.
    kq_test::ScopedReadingBudgets budgets(kq_test::TreeReadingBudgets());
    StartDevice();
    Json::Value recordings;
    recordings["count"] = 2000;
    ASSERT_TRUE(ChangeRecordings(recordings));
    // The device lists 2000 results; only the first 500 are stored.
    ASSERT_EQ(Chain(), 0);
    const std::vector<std::string> tokens = Tokens();
    EXPECT_EQ(tokens.size(), 500u);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front(), "Recording_1");
    EXPECT_EQ(tokens.back(), "Recording_500");
    EXPECT_EQ(dev->capa->extension.recording_count, 500);
    // CountOf shows that replay requests stop at the 500 kept tokens.
    EXPECT_EQ(sim.CountOf("GetReplayUri"), 500u);
    EXPECT_EQ(dev->capa->extension.replay_count, 500);

    // The first address only: one request, the other entries empty.
    sim.ClearLog();
    int marker = 0;
    // The third argument limits the query to the first N stored tokens. With 1, one request is
    // sent, entry 0 is filled, the other 499 entries are emptied, and replay_count becomes 1.
    EXPECT_EQ(NVC_QueryRemotePlayback(dev.get(), &marker, 1), 0);
    const Json::Value log = sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["op"].asString(), "GetReplayUri");
    EXPECT_EQ(log[0]["detail"]["recording_token"].asString(), "Recording_1");
    const std::vector<std::string> addresses = ReplayAddresses();
    // The address list keeps the length of the token list, not the number asked.
    ASSERT_EQ(addresses.size(), 500u);
    EXPECT_EQ(addresses[0], Replay("Recording_1"));
    EXPECT_EQ(addresses[1], "");
    EXPECT_EQ(dev->capa->extension.replay_count, 1);
}

TEST_F(NvcRecordingTest, TokensAreWholeAndAddressesCutToTheirFields)
{
    StartDevice();
    // A reference token may have 64 characters; the entry keeps them all.
    const std::string token(64, 't');
    Json::Value recordings;
    recordings["tokens"].append(token);
    // The simulator fills in {host} and {token}. The 300-character path makes the address longer
    // than an entry holds.
    recordings["replay_uri"] = "rtsp://{host}:554/" + std::string(300, 'u') + "/{token}";
    ASSERT_TRUE(ChangeRecordings(recordings));
    ASSERT_EQ(Chain(), 0);
    EXPECT_EQ(Tokens(), (std::vector<std::string>{token}));
    ASSERT_EQ(ReplayAddresses().size(), 1u);
    EXPECT_EQ(ReplayAddresses()[0],
              ("rtsp://127.0.0.1:554/" + std::string(300, 'u')).substr(0, 255));
    // The token sent for the replay address is the stored one.
    const Json::Value log = sim.Log();
    // The last logged request is the replay request, and it carries all 64 characters of the
    // token.
    EXPECT_EQ(log[Json::ArrayIndex(log.size() - 1)]["detail"]["recording_token"].asString(), token);
}

TEST_F(NvcRecordingTest, MissingPreconditionsSendNothing)
{
    StartDevice();
    int marker = 0;
    // Each operation refuses a null handle with -1.
    EXPECT_EQ(NVC_GetRecordSummary(nullptr), -1);
    EXPECT_EQ(NVC_FindRecordings(nullptr), -1);
    EXPECT_EQ(NVC_GetRecordResults(nullptr), -1);
    EXPECT_EQ(NVC_QueryRemotePlayback(nullptr, &marker), -1);
    // A null marker pointer is refused too, even with a valid handle.
    EXPECT_EQ(NVC_QueryRemotePlayback(dev.get(), nullptr), -1);
    // No search yet: no token for the results; no recordings: no replay request, result 0.
    EXPECT_EQ(NVC_GetRecordResults(dev.get()), -1);
    EXPECT_EQ(NVC_QueryRemotePlayback(dev.get(), &marker), 0);
    EXPECT_EQ(dev->capa->extension.replay_count, 0);
    // None of the calls above sent a request.
    EXPECT_EQ(Operations(sim.Log()), "");

    // Without a search service address.
    char saved[nvc_address_size];
    // The search address is saved and put back so the profile checks below run on an otherwise
    // complete handle.
    std::memcpy(saved, dev->capa->extension.search_address, sizeof(saved));
    dev->capa->extension.search_address[0] = '\0';
    // Without a search address, summary, find and results are all refused before any request is
    // sent.
    EXPECT_EQ(NVC_GetRecordSummary(dev.get()), -1);
    EXPECT_EQ(NVC_FindRecordings(dev.get()), -1);
    EXPECT_EQ(NVC_GetRecordResults(dev.get()), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
    std::memcpy(dev->capa->extension.search_address, saved, sizeof(saved));

    // Without profiles.
    dev->profile_tn.reset();
    // After profile_tn is reset, summary and find return -1 and send nothing.
    EXPECT_EQ(NVC_GetRecordSummary(dev.get()), -1);
    EXPECT_EQ(NVC_FindRecordings(dev.get()), -1);
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(NvcRecordingTest, ClosingTheHandleFreesTheLists)
{
    // Run under AddressSanitizer: the lists belong to the handle and leave with it.
    StartDevice();
    ASSERT_EQ(Chain(), 0);
    ASSERT_EQ(Tokens().size(), 3u);
    // release() hands the pointer to nvc_dev_close, so the Handle deleter does not close it a
    // second time. The lists are then freed with the handle.
    EXPECT_EQ(nvc_dev_close(dev.release()), 0);
}

}  // namespace
