// Stream objects against the simulator's scripted RTSP front end, which replays captured RTP
// (tests/unit/rtsp/fixtures/rtp) over the interleaved connection: the frames' NAL units equal the
// source's, a finite playback ends with its frames, one end call and 305, a dropped connection
// reports 203 and 202 again, pause and resume reach the server, two previews of one stream keep
// their frames apart, a start without a usable address reports nothing, no callback follows a
// stop, 16 objects started and stopped at random from 4 threads stay sound, and a program that
// exits while its streams play ends with status 0. In the test's own network namespace.

#include "tests/support/DeviceSimulator.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/rtsp/RtspTestSupport.h"
#include "tests/unit/rtsp/StreamObjectSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// Declared here so that posix_spawn below can pass the test's own environment on to the exit
// probe.
extern char** environ;

namespace {

using kq_stream_test::Caller;
using kq_stream_test::FakeOwner;
using namespace std::chrono_literals;

// Joins the fixture directory given to the build as KQ_RTSP_FIXTURES with the rtp subdirectory.
// The file is not checked here; the simulator or ReadFile opens it later.
std::string Fixture(const std::string& name)
{
    return std::string(KQ_RTSP_FIXTURES) + "/rtp/" + name;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the capture and elementary-stream bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty string, not an error. The callers' checks on
    // the counts they derive from the content are what catch that case.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wraps an SDP body in a whole RTSP 200 reply for a scripted DESCRIBE. Content-Length is the SDP's
// byte count, and the CSeq value is the literal {cseq} text as written.
std::string DescribeAnswer(const std::string& sdp)
{
    return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: " +
           std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// Announces a single H265 video track under payload type 96 at the 90 kHz clock. It is scripted
// only for the H.265 capture, so the client's codec matches what is replayed.
const std::string kH265Sdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H265/90000\r\na=control:trackID=1\r\n";

// One device simulator serves the whole suite. Each test starts from reset settings and a cleared
// log, so the request and connection counts below start from zero for that test.
class StreamObjectsOnScriptedServer : public ::testing::Test
{
protected:
    // The simulator is started once with the RTSP camera config, then asked which port its cam
    // front end listens on. If the start fails, port stays 0 and SetUp stops every test with the
    // simulator's error.
    static void SetUpTestSuite()
    {
        Json::Value config = kq_test::RtspCameraConfig();
        sim = new kq_test::DeviceSimulator();
        started = sim->Start(config);
        if (started) {
            Json::Value command;
            command["cmd"] = "rtsp_ports";
            // A reply without that member reads as 0 through jsoncpp's asInt.
            port = sim->Call(command)["ports"]["cam"].asInt();
        }
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << sim->Error();
        // Challenges and script are emptied and the H.264 capture is restored, so settings made by
        // an earlier test do not carry over.
        Json::Value settings;
        settings["challenges"] = Json::Value(Json::arrayValue);
        settings["script"] = Json::Value(Json::objectValue);
        settings["stream"]["capture"] = Fixture("h264.cap");
        ASSERT_TRUE(Set(settings));
        // The log is cleared only after the settings are applied. Entries about connections of
        // earlier tests may still show up after this, as OpenConnections allows.
        sim->ClearLog();
    }

    // Sends an rtsp_set for the cam device. It returns true only when the reply's ok is true; a
    // missing ok reads as false.
    static bool Set(const Json::Value& settings)
    {
        Json::Value command;
        command["cmd"] = "rtsp_set";
        command["device"] = "cam";
        command["settings"] = settings;
        return sim->Call(command)["ok"].asBool();
    }
    // A device at 127.0.0.1 whose live streams use the front end's port.
    static std::shared_ptr<FakeOwner> Owner()
    {
        auto owner = std::make_shared<FakeOwner>();
        owner->source.host = "127.0.0.1";
        // Live streams by URL take their port from here, so the tests' URLs may carry no port or a
        // wrong one.
        owner->source.port = std::to_string(port);
        owner->source.user = "admin";
        owner->source.password = "admin123";
        return owner;
    }
    // The requests the front end saw: method and URI.
    static std::vector<std::pair<std::string, std::string>> Requests()
    {
        std::vector<std::pair<std::string, std::string>> out;
        // Only entries with a method are requests; open and closed events carry none and are
        // skipped.
        for (const Json::Value& entry : sim->LogOf("rtsp")) {
            if (entry.isMember("method")) {
                out.emplace_back(entry["method"].asString(), entry["uri"].asString());
            }
        }
        return out;
    }
    // Counts requests with exactly this method since the log was cleared. For example, one pause
    // and one resume during a session give PAUSE 1 and PLAY 2, because the session's start sent
    // the first PLAY.
    static int Count(const std::string& method)
    {
        int n = 0;
        for (const auto& r : Requests()) {
            n += r.first == method ? 1 : 0;
        }
        return n;
    }
    // Counts open events only, so each reconnect adds one and closes are not subtracted.
    static int Connections()
    {
        int n = 0;
        for (const Json::Value& entry : sim->LogOf("rtsp")) {
            n += entry["event"].asString() == "open" ? 1 : 0;
        }
        return n;
    }
    // Polls done every 20 ms for at most bound (60 s by default) and returns whether it became
    // true.
    static bool Until(const std::function<bool()>& done, std::chrono::seconds bound = 60s)
    {
        return kq_test::WaitUntil(done, bound, 20ms);
    }

    static kq_test::DeviceSimulator* sim;
    static bool started;
    static int port;
};

kq_test::DeviceSimulator* StreamObjectsOnScriptedServer::sim = nullptr;

// The requests of each connection that opened within the log and is still open; empty when
// there is none.
std::string OpenConnections(kq_test::DeviceSimulator& sim)
{
    // Walks the log in order. An open adds a connection with no methods and a closed removes it.
    // Any other entry of a tracked connection appends its method. Entries of connections opened
    // before the log was cleared are never tracked, so their closes only erase nothing.
    std::map<int, std::string> open;
    for (const Json::Value& entry : sim.LogOf("rtsp")) {
        const int connection = entry["connection"].asInt();
        if (entry["event"].asString() == "open") {
            open[connection] = "";
        } else if (entry["event"].asString() == "closed") {
            open.erase(connection);
        } else if (open.count(connection) != 0) {
            open[connection] += entry["method"].asString() + " ";
        }
    }
    std::string out;
    // std::map orders the report by connection number, giving lines such as "3: DESCRIBE SETUP
    // PLAY ".
    for (const auto& [connection, methods] : open) {
        out += "\n  " + std::to_string(connection) + ": " + methods;
    }
    return out;
}
bool StreamObjectsOnScriptedServer::started = false;
int StreamObjectsOnScriptedServer::port = 0;

// Video sequence numbers run on by one from the first frame: no gap, no repeat.
void ExpectVideoSequenceWhole(const std::vector<kq_buffer::frame_head>& heads)
{
    // Audio heads are skipped, so audio may interleave freely, and the first video frame sets the
    // start, so any first number passes. A failing ASSERT_EQ returns only from this helper; the
    // calling test carries on.
    bool first = true;
    std::uint32_t next = 0;
    for (const auto& h : heads) {
        if (h.kind == 'A') {
            continue;
        }
        if (!first) {
            ASSERT_EQ(h.sequence, next);
        }
        first = false;
        next = h.sequence + 1;
    }
}

TEST_F(StreamObjectsOnScriptedServer, LiveFramesCarryTheSourceNalUnits)
{
    struct Row
    {
        const char* capture;
        const char* source;
        bool h265;
    };
    // Each row pairs an RTP capture with the elementary stream it was made from, which supplies
    // the expected NAL units.
    const Row rows[] = {{"h264.cap", "h264.es", false}, {"h265.cap", "h265.es", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capture);
        Json::Value settings;
        settings["stream"]["capture"] = Fixture(row.capture);
        settings["script"] = Json::Value(Json::objectValue);
        // Only H.265 gets a scripted DESCRIBE reply, carrying kH265Sdp, so the client is told the
        // codec that the H.265 capture holds.
        if (row.h265) {
            Json::Value describe;
            describe["raw"] = DescribeAnswer(kH265Sdp);
            settings["script"]["DESCRIBE"].append(describe);
        }
        ASSERT_TRUE(Set(settings));
        // The expected units pass through the same PictureUnits filter as the received payloads,
        // so both sides are compared alike.
        const std::vector<std::string> expected = kq_stream_test::PictureUnits(
            kq_stream_test::NalUnits(ReadFile(Fixture(row.source))), row.h265);
        ASSERT_FALSE(expected.empty());

        const auto owner = Owner();
        auto stream = kq_stream_test::MakeStream(owner);
        Caller caller;
        const kq_onvifs::preview_param param = caller.Preview(2, 0);
        // Port 9 in this URL is not used; the owner's port applies.
        stream->start_rtsp_live(&param, "rtsp://127.0.0.1:9/live");
        std::vector<std::string> units;
        // The units are rebuilt from all payloads on every poll, because callbacks keep appending
        // payloads while the wait runs.
        const bool enough = caller.WaitFor([&] {
            units.clear();
            for (const std::string& payload : caller.payloads) {
                for (const std::string& u :
                     kq_stream_test::PictureUnits(kq_stream_test::NalUnits(payload), row.h265)) {
                    units.push_back(u);
                }
            }
            return units.size() >= expected.size();
        });
        stream->stop();
        kq_stream_test::DrainWorker();
        ASSERT_TRUE(enough);
        // Frames keep arriving until the stop, so units may be longer than expected; only its
        // prefix is compared.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(units[i], expected[i]) << "unit " << i;
        }
        const auto heads = caller.Copy(caller.heads);
        for (const auto& h : heads) {
            // The codec value follows the row: 8 for the H.265 capture and 2 for H.264, as in the
            // GStreamer mounts.
            EXPECT_EQ(h.codec, row.h265 ? 8 : 2);
            EXPECT_EQ(h.channel, 2);
            EXPECT_EQ(h.flags & 0x04, 0);
            EXPECT_EQ(h.rate, 25);
        }
        ExpectVideoSequenceWhole(heads);
        const auto events = caller.Copy(caller.events);
        // At least three events are required, though only the first two are compared.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[0], "201");
        EXPECT_EQ(events[1], "202");
    }
}

TEST_F(StreamObjectsOnScriptedServer, FinitePlaybacksEachEndWithTheirFramesOneEndCallAnd305)
{
    Json::Value settings;
    settings["stream"]["capture"] = Fixture("h264.cap");
    // once makes the front end replay the capture a single time, so the recording reaches its end.
    settings["stream"]["once"] = true;
    ASSERT_TRUE(Set(settings));
    std::size_t pictures = 0;
    for (const std::string& unit : kq_stream_test::NalUnits(ReadFile(Fixture("h264.es")))) {
        // Counts pictures in the source as H.264 NAL types 1 and 5, the coded slices. The
        // frame-count check below equals this count only if every picture is a single slice.
        const int type = std::uint8_t(unit[0]) & 0x1F;
        pictures += type == 1 || type == 5 ? 1 : 0;
    }
    ASSERT_GT(pictures, 0u);

    auto owner = Owner();
    // No reconnect within the test: the recording has ended.
    rtsp::client::client_timing timing;
    // An hour-long reconnect delay keeps either object from starting a second session after its
    // recording ends. That is what keeps DESCRIBE at exactly two below.
    timing.reconnect_delay = std::chrono::hours(1);
    std::array<std::shared_ptr<kq_onvifs::rtsp_live>, 2> streams;
    std::array<Caller, 2> callers;
    // The host differs from the device's on purpose; the port, path and query must pass through
    // unchanged.
    const std::string uri = "rtsp://192.0.2.44:" + std::to_string(port) +
                            "/recording?token=R1&starttime=2026-1-2T3:4:5Z";
    for (int i = 0; i < 2; ++i) {
        // Both objects share one owner, but each has its own Caller, so their events and frames
        // are checked apart.
        streams[i] = kq_stream_test::MakeStream(owner, false);
        streams[i]->set_client_timing(timing);
        const kq_onvifs::playback_param param = callers[i].Playback(1, 0);
        streams[i]->play_record_by_time(&param, uri.c_str());
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The wait runs until 305 appears, which the test takes as the end of the playback.
        ASSERT_TRUE(callers[i].WaitFor([&] {
            return std::find(callers[i].statuses.begin(), callers[i].statuses.end(), 305) !=
                   callers[i].statuses.end();
        }));
    }
    for (auto& s : streams) {
        s->stop();
    }
    kq_stream_test::DrainWorker();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto events = callers[i].Copy(callers[i].events);
        // 304 first, a 324 somewhere, and END then 305 last make at least four events.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events.front(), "304");
        EXPECT_NE(std::find(events.begin(), events.end(), "324"), events.end());
        EXPECT_EQ(std::count(events.begin(), events.end(), "END"), 1);
        EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
                  (std::vector<std::string>{"END", "305"}));
        const auto heads = callers[i].Copy(callers[i].heads);
        EXPECT_EQ(heads.size(), pictures);  // every frame, the last one too
        ExpectVideoSequenceWhole(heads);
    }
    // The replay URI's host gave way to the device's address; its port and path stayed.
    for (const auto& r : Requests()) {
        if (r.first == "DESCRIBE") {
            EXPECT_EQ(r.second, "rtsp://127.0.0.1:" + std::to_string(port) +
                                    "/recording?token=R1&starttime=2026-1-2T3:4:5Z");
        }
    }
    EXPECT_EQ(Count("DESCRIBE"), 2);
}

TEST_F(StreamObjectsOnScriptedServer, DroppedConnectionReports203Then202AfterTheReconnect)
{
    Json::Value settings;
    settings["stream"]["capture"] = Fixture("h264.cap");
    // After one replay the server drops the connection. This preview, unlike the playbacks above,
    // is expected to reconnect.
    settings["stream"]["once"] = true;
    ASSERT_TRUE(Set(settings));
    const auto owner = Owner();
    auto stream = kq_stream_test::MakeStream(owner);
    Caller caller;
    const kq_onvifs::preview_param param = caller.Preview(1, 0);
    stream->start_rtsp_live(&param, "rtsp://127.0.0.1/live");
    // Only a 202 that comes after the 203 proves that a new session followed the drop.
    const bool again = caller.WaitFor([&] {
        const auto& s = caller.statuses;
        const auto dropped = std::find(s.begin(), s.end(), 203);
        return dropped != s.end() && std::find(dropped, s.end(), 202) != s.end();
    });
    stream->stop();
    kq_stream_test::DrainWorker();
    ASSERT_TRUE(again);
    const auto statuses = caller.Copy(caller.statuses);
    // At least five statuses: 201, 202 and 209, then the 203 and the later 202.
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
              (std::vector<int>{201, 202, 209}));
    // Every session end is followed by the next session's 202.
    const auto dropped = std::find(statuses.begin(), statuses.end(), 203);
    EXPECT_EQ(std::find(statuses.begin(), dropped, 202) - statuses.begin(), 1);
    // A second open event shows that the reconnect reached the server as a new connection.
    EXPECT_GE(Connections(), 2);
}

TEST_F(StreamObjectsOnScriptedServer, AFrameAboveTheBufferReports210Or306AndReconnects)
{
    Json::Value settings;
    // The capture is built with 9u << 20, which is 9,437,184 bytes, for the frame that is meant to
    // exceed the buffer.
    settings["stream"]["capture"] = kq_rtsp_test::BigFrameCapture(9u << 20);
    ASSERT_TRUE(Set(settings));
    const auto owner = Owner();
    // A preview: 210 each time a session ends on the frame, then 202 after the reconnect.
    {
        auto stream = kq_stream_test::MakeStream(owner);
        Caller caller;
        const kq_onvifs::preview_param param = caller.Preview(1, 0);
        stream->start_rtsp_live(&param, "rtsp://127.0.0.1/live");
        // The wait needs a 210 followed by a 202, which shows that a new session began after the
        // oversized frame.
        const bool again = caller.WaitFor([&] {
            const auto& s = caller.statuses;
            const auto ended = std::find(s.begin(), s.end(), 210);
            return ended != s.end() && std::find(ended, s.end(), 202) != s.end();
        });
        stream->stop();
        kq_stream_test::DrainWorker();
        ASSERT_TRUE(again);
        const auto statuses = caller.Copy(caller.statuses);
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
                  (std::vector<int>{201, 202, 209}));
        // An oversized frame must report 210, never the 203 of a dropped connection.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 203), 0);
        EXPECT_TRUE(caller.Copy(caller.heads).empty());
    }
    // A playback: the end call, then 306.
    {
        auto stream = kq_stream_test::MakeStream(owner);
        Caller caller;
        const kq_onvifs::playback_param param = caller.Playback(1, 0);
        const std::string uri = "rtsp://127.0.0.1:" + std::to_string(port) + "/recording";
        stream->play_record_by_time(&param, uri.c_str());
        ASSERT_TRUE(caller.WaitFor([&] {
            return std::find(caller.statuses.begin(), caller.statuses.end(), 306) !=
                   caller.statuses.end();
        }));
        stream->stop();
        kq_stream_test::DrainWorker();
        const auto events = caller.Copy(caller.events);
        // 306 must come directly after END, and no 305 may appear at all, so this ending differs
        // from a recording that finishes normally.
        const auto ended = std::find(events.begin(), events.end(), "306");
        ASSERT_NE(ended, events.end());
        ASSERT_NE(ended, events.begin());
        EXPECT_EQ(*(ended - 1), "END");
        EXPECT_EQ(std::count(events.begin(), events.end(), "305"), 0);
    }
}

TEST_F(StreamObjectsOnScriptedServer, PauseAndResumeReachTheServerWhileRunning)
{
    auto owner = Owner();
    auto never_started = kq_stream_test::MakeStream(owner);
    // set_command returns 0 without a session and 1 while one runs; the same object is checked
    // again after its stop below.
    EXPECT_EQ(never_started->set_command(0), 0);

    auto stream = kq_stream_test::MakeStream(owner);
    Caller caller;
    const kq_onvifs::preview_param param = caller.Preview(1, 0);
    stream->start_rtsp_live(&param, "rtsp://127.0.0.1/live");
    // Waiting for frames first ensures the session is playing before it is paused.
    ASSERT_TRUE(caller.WaitFor([&] { return caller.frames >= 5; }));
    EXPECT_EQ(stream->set_command(0), 1);
    // The requests go out apart from this thread, so the counts are polled. PLAY reaches 2 because
    // the session's start sent the first.
    EXPECT_TRUE(Until([] { return Count("PAUSE") == 1; }));
    EXPECT_EQ(stream->set_command(1), 1);
    EXPECT_TRUE(Until([] { return Count("PLAY") == 2; }));
    // Frames counted after the resume show that delivery started again.
    const int before = caller.Frames();
    EXPECT_TRUE(caller.WaitFor([&] { return caller.frames >= before + 5; }));
    stream->stop();
    EXPECT_EQ(stream->set_command(0), 0);
    kq_stream_test::DrainWorker();
    const auto methods = Requests();
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(Count("PAUSE"), 1);
}

TEST_F(StreamObjectsOnScriptedServer, TwoPreviewsOfOneStreamEachGetOnlyTheirOwnFrames)
{
    auto owner = Owner();
    // The address names another host; the object plays from the owner's host with this address's
    // port and path.
    const std::string address = "rtsp://192.0.2.10:" + std::to_string(port) + "/live/ch0";
    // Only channel 0 with stream type 0 has an address; any other pair gets an empty one. Each
    // start_preview asks once, so asked_uri is 2 below.
    owner->uri_of = [address](int channel, int stream_type) {
        return channel == 0 && stream_type == 0 ? address : std::string();
    };
    std::array<std::shared_ptr<kq_onvifs::rtsp_live>, 2> streams;
    std::array<Caller, 2> callers;
    for (int i = 0; i < 2; ++i) {
        streams[i] = kq_stream_test::MakeStream(owner);
        const kq_onvifs::preview_param param = callers[i].Preview(0, 0);
        streams[i]->start_preview(&param);
    }
    EXPECT_NE(streams[0]->index(), streams[1]->index());
    for (int i = 0; i < 2; ++i) {
        // With 150 frames per object, any mixing of the two sessions would show as a gap or repeat
        // in the sequence checks below.
        ASSERT_TRUE(callers[i].WaitFor([&] { return callers[i].frames >= 150; }));
    }
    for (auto& s : streams) {
        EXPECT_EQ(s->url(), address);
        s->stop();
    }
    kq_stream_test::DrainWorker();
    EXPECT_EQ(owner->asked_uri, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectVideoSequenceWhole(callers[i].Copy(callers[i].heads));
        // A preview's first event is 202, whereas a live stream by URL begins with 201.
        EXPECT_EQ(callers[i].Copy(callers[i].events)[0], "202");
    }
    // Played from the device's own address, with the address's port and path.
    int describes = 0;
    for (const auto& r : Requests()) {
        if (r.first == "DESCRIBE") {
            ++describes;
            EXPECT_EQ(r.second, "rtsp://127.0.0.1:" + std::to_string(port) + "/live/ch0");
        }
    }
    // One DESCRIBE per preview shows that the objects opened separate sessions.
    EXPECT_EQ(describes, 2);
}

TEST_F(StreamObjectsOnScriptedServer, StartsWithoutAUsableAddressReportNothing)
{
    struct Row
    {
        const char* name;
        bool owner_gone;
        std::string address;  // of the preview's channel and stream type
    };
    // The rows give an empty address, an IPv6 literal missing its closing bracket, and a valid
    // address whose owner is released before the start.
    const Row rows[] = {
        {"channel beyond the table", false, ""},
        {"address that does not parse", false, "rtsp://[::1/live"},
        {"device gone", true, "rtsp://127.0.0.1:" + std::to_string(port) + "/live"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto owner = Owner();
        // The lambda holds row by reference; rows outlives every use in this loop.
        owner->uri_of = [&row](int, int) { return row.address; };
        auto stream = kq_stream_test::MakeStream(owner);
        // The test's reference is dropped here; the object is expected to find the device gone
        // when it starts.
        if (row.owner_gone) {
            owner.reset();
        }
        Caller caller;
        const kq_onvifs::preview_param param = caller.Preview(7, 1);
        stream->start_preview(&param);
        EXPECT_FALSE(stream->running());
        // With no session, set_command returns 0, as it does for an object never started.
        EXPECT_EQ(stream->set_command(1), 0);
        // A session would have started by now.
        std::this_thread::sleep_for(300ms);
        kq_stream_test::DrainWorker();
        // A second stop on an object that is not running must report nothing either.
        stream->stop();
        stream->stop();
        kq_stream_test::DrainWorker();
        EXPECT_TRUE(caller.Copy(caller.events).empty());
    }
    // A live stream by a URL that does not parse ends the same way.
    const auto owner = Owner();
    auto stream = kq_stream_test::MakeStream(owner);
    Caller caller;
    const kq_onvifs::preview_param param = caller.Preview(1, 0);
    // The space in the host makes the URL fail to parse.
    stream->start_rtsp_live(&param, "rtsp://exa mple/");
    EXPECT_FALSE(stream->running());
    stream->stop();
    kq_stream_test::DrainWorker();
    EXPECT_TRUE(caller.Copy(caller.events).empty());
    // No row, nor this last start, may have opened a connection since the log was cleared.
    EXPECT_EQ(Connections(), 0);
}

TEST_F(StreamObjectsOnScriptedServer, NoCallbackFollowsAStopOnceAProbeHasRun)
{
    auto owner = Owner();
    // a: stopped from this thread; b: stops itself from inside its tenth data callback;
    // clock: keeps playing, to show that the worker went on meanwhile.
    auto a = kq_stream_test::MakeStream(owner);
    auto b = kq_stream_test::MakeStream(owner);
    auto clock = kq_stream_test::MakeStream(owner);
    Caller ca;
    Caller cb;
    Caller cc;
    // The callback holds only a weak pointer, so it neither keeps b alive nor acts once b is gone.
    std::weak_ptr<kq_onvifs::rtsp_live> weak_b = b;
    int b_calls = 0;  // on the worker only
    cb.on_data = [weak_b, &b_calls] {
        // The tenth data callback stops b from the worker itself, so cb.Frames() must stay at
        // exactly 10.
        if (++b_calls == 10) {
            if (auto self = weak_b.lock()) {
                self->stop();
            }
        }
    };
    const kq_onvifs::preview_param pa = ca.Preview(1, 0);
    const kq_onvifs::preview_param pb = cb.Preview(1, 0);
    const kq_onvifs::preview_param pc = cc.Preview(1, 0);
    a->start_rtsp_live(&pa, "rtsp://127.0.0.1/live");
    b->start_rtsp_live(&pb, "rtsp://127.0.0.1/live");
    clock->start_rtsp_live(&pc, "rtsp://127.0.0.1/live");
    ASSERT_TRUE(ca.WaitFor([&] { return ca.frames >= 20; }));
    ASSERT_TRUE(cb.WaitFor([&] { return cb.frames >= 10; }));
    a->stop();
    // Draining after a's stop lets the worker finish what it had in hand first, so any later
    // change to the snapshot would be a callback after the stop.
    kq_stream_test::DrainWorker();
    const auto a_events = ca.Copy(ca.events);
    const int a_frames = ca.Frames();
    const int c_frames = cc.Frames();
    // clock must gain 50 more frames, proving that the worker kept running callbacks while a's
    // stayed unchanged.
    ASSERT_TRUE(cc.WaitFor([&] { return cc.frames >= c_frames + 50; }));
    clock->stop();
    kq_stream_test::DrainWorker();
    EXPECT_EQ(ca.Copy(ca.events), a_events);
    EXPECT_EQ(ca.Frames(), a_frames);
    EXPECT_EQ(cb.Frames(), 10);
    EXPECT_FALSE(b->running());
    // DrainWorker returns the worker's thread id, which every caller's set of callback threads
    // must equal.
    const std::thread::id worker = kq_stream_test::DrainWorker();
    for (Caller* c : {&ca, &cb, &cc}) {
        EXPECT_EQ(c->Copy(c->threads), std::set<std::thread::id>{worker});
    }
}

TEST_F(StreamObjectsOnScriptedServer, SixteenObjectsStartedAndStoppedAtRandomFromFourThreads)
{
    // KQ_STRESS_SEED repeats a logged run.
    const char* given = std::getenv("KQ_STRESS_SEED");
    // KQ_STRESS_SEED is read as decimal, and a value that does not parse gives 0. The seed is
    // printed so that a failing run can be repeated.
    const unsigned seed =
        given != nullptr ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::printf("stream stress seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto owner = Owner();
    // Every channel has an address on the front end; channel 2, for example, gives /live/2.
    owner->uri_of = [](int channel, int) {
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/live/" + std::to_string(channel);
    };
    constexpr int kObjects = 16;
    constexpr int kSteps = 60;
    std::array<std::shared_ptr<kq_onvifs::rtsp_live>, kObjects> streams;
    std::array<Caller, kObjects> callers;
    for (auto& s : streams) {
        s = kq_stream_test::MakeStream(owner);
    }
    const std::string live = "rtsp://127.0.0.1/live";
    const std::string replay = "rtsp://127.0.0.1:" + std::to_string(port) + "/recording";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread seeds its own engine with seed + t, so the four call sequences differ
            // but repeat with the seed; only their interleaving varies from run to run.
            std::mt19937 random(seed + unsigned(t));
            for (int step = 0; step < kSteps; ++step) {
                // random() % 16 picks the object and % 6 the action. 0 is a preview, 1 a live
                // stream by URL, 2 a playback and 3 a pause or resume, while 4 and 5 both stop, so
                // a stop is twice as likely as any one start.
                const int i = int(random() % kObjects);
                switch (random() % 6) {
                case 0: {
                    // i % 3 spreads the objects over channels 0 to 2, so several objects share
                    // each channel.
                    const kq_onvifs::preview_param p = callers[i].Preview(i % 3, 0);
                    streams[i]->start_preview(&p);
                    break;
                }
                case 1: {
                    const kq_onvifs::preview_param p = callers[i].Preview(i % 3, 1);
                    streams[i]->start_rtsp_live(&p, live.c_str());
                    break;
                }
                case 2: {
                    const kq_onvifs::playback_param p = callers[i].Playback(i % 3, 0);
                    streams[i]->play_record_by_time(&p, replay.c_str());
                    break;
                }
                case 3: streams[i]->set_command(int(random() % 2)); break;
                default: streams[i]->stop(); break;
                }
                // Random gaps between the calls, to vary their interleaving.
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A final stop for every object, whatever state the random steps left it in.
    for (auto& s : streams) {
        s->stop();
    }
    const std::thread::id worker = kq_stream_test::DrainWorker();
    std::vector<int> frames;
    for (Caller& c : callers) {
        frames.push_back(c.Frames());
        for (const std::thread::id& id : c.Copy(c.threads)) {
            EXPECT_EQ(id, worker);
        }
    }
    // Nothing follows the stops.
    std::this_thread::sleep_for(300ms);
    kq_stream_test::DrainWorker();
    for (int i = 0; i < kObjects; ++i) {
        // The frame counts taken right after the stops must not change during the pause.
        EXPECT_EQ(callers[i].Frames(), frames[i]) << i;
    }
    // The objects are released before the check, so connections closed on destruction are counted
    // too.
    streams = {};
    // Every connection the objects opened is closed again. (Connections of the tests before may
    // close within this log, so each connection is followed by its number.)
    EXPECT_TRUE(Until([] { return OpenConnections(*sim).empty(); }))
        << "still open:" << OpenConnections(*sim);
}

TEST_F(StreamObjectsOnScriptedServer, AProgramExitingWhileItsStreamsPlayEndsWithStatusZero)
{
    const std::string port_text = std::to_string(port);
    // argv[0] is the probe's path and argv[1] the front end's port as text. posix_spawn takes a
    // null-terminated array of non-const strings, hence the casts.
    char* argv[] = {const_cast<char*>(KQ_STREAM_EXIT_PROBE), const_cast<char*>(port_text.c_str()),
                    nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, KQ_STREAM_EXIT_PROBE, nullptr, nullptr, argv, environ), 0);
    int status = -1;
    // waitpid blocks until the probe ends. A probe ended by a signal fails WIFEXITED, and the raw
    // status is printed.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The RTSP test program's stream-object mode prints the object's callbacks: a live stream's
// statuses and frames, a finite playback's end call.
TEST_F(StreamObjectsOnScriptedServer, PlayProgramPlaysThroughAStreamObject)
{
    struct Row
    {
        const char* mode;
        const char* path;
        bool once;
        const char* limit;
        std::vector<std::string> lines;  // each must appear, in this order
    };
    // The live row is limited to five frames, while the playback row replays once, so its
    // recording ends by itself.
    const Row rows[] = {
        {"live",
         "/live",
         false,
         "--frames 5",
         {"status 201", "status 202", "frame kind=I codec=2 channel=1"}},
        // Ends with the recording's end call.
        {"playback", "/recording", true, "", {"status 304", "frame kind=I", " end\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Json::Value settings;
        settings["stream"]["capture"] = Fixture("h264.cap");
        settings["stream"]["once"] = row.once;
        ASSERT_TRUE(Set(settings));
        const std::string command =
            std::string(KQ_RTSP_PLAY) + " --object " + row.mode + " " + row.limit +
            " --duration 60 rtsp://127.0.0.1:" + std::to_string(port) + row.path;
        int status = -1;
        const std::string output = kq_rtsp_test::RunCapturing(command, status);
        EXPECT_EQ(status, 0) << output;
        size_t at = 0;
        // Each search starts where the previous line was found, so the lines must appear in the
        // row's order. " end\n" matches a line that ends in end.
        for (const std::string& line : row.lines) {
            at = output.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << output;
        }
    }
}

}  // namespace
