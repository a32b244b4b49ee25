// The library's stream exports on real peers: a live stream by URL (KQOnvifStartRtspLive,
// KQOnvifSetRTSPLiveCommand, KQOnvifStopRtspLive) of each GStreamer mount and of the scripted
// front end's H.264 and H.265 captures, with its status order, frame heads and NAL units; the
// port rule (the record's port, else 554, never the URL's); and a preview (KQOnvifStartPreview)
// of a device connected to the simulated ONVIF device, played from the device's own address.
// In the test's own network namespace.

#include "onvif/KQOnvifs.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/RtspServerProcess.h"
#include "tests/unit/rtsp/StreamObjectSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kq_stream_test::Caller;
using namespace std::chrono_literals;

// The front end's fixed port inside this test's own namespace.
constexpr int kRtspPort = 18554;
// The ONVIF user name and password of the simulated device. LiveRecord sends the user name with a
// password of "-", so only the preview's connection uses kPassword.
const char kUser[] = "admin";
const char kPassword[] = "S3cr3t-Pw";

// KQOnvifInit runs once before the first test of the binary and KQOnvifRelease once after the
// last, so every export called here runs between the two.
class Library : public ::testing::Environment
{
public:
    void SetUp() override { KQOnvifInit(); }
    void TearDown() override { KQOnvifRelease(); }
};
// Registering at static initialisation makes the environment part of every run; gtest takes
// ownership of it, and the pointer is kept only so that the call happens.
const auto* const library = ::testing::AddGlobalTestEnvironment(new Library);

// Fixture("h264.cap"), for example, gives the KQ_RTSP_FIXTURES directory followed by
// "/rtp/h264.cap".
std::string Fixture(const std::string& name)
{
    return std::string(KQ_RTSP_FIXTURES) + "/rtp/" + name;
}

// A file that cannot be opened reads as an empty string rather than failing, so a missing fixture
// shows up as a mismatch in the comparisons that follow.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The callbacks are static members of Caller, and they find their Caller through user_data, so the
// Caller must outlive the stream. The heads are checked against channel 4 further down. A port of
// 0 leaves the choice of port to the library, as the port test shows.
kq_onvifs::rtsp_live_param LiveRecord(Caller& caller, const char* url, int port)
{
    // Value-initialised, so every field not set below is zero or null.
    kq_onvifs::rtsp_live_param live{};
    live.url = url;
    live.port = uint16_t(port);
    live.user_name = kUser;
    live.password = "-";
    live.channel = 4;
    live.stream_type = 1;
    live.data_callback = &Caller::OnData;
    live.status_callback = &Caller::OnStatus;
    live.user_data = &caller;
    return live;
}

// Stops the live stream and checks that no callback follows: the counts stay while time passes.
// (The library's worker cannot be probed from here; the stream objects' own tests do that.)
void StopAndExpectSilence(kq_onvifs::device_handle*& handle, Caller& caller)
{
    // The stop takes the handle by address and is expected to null it, so a second stop through
    // the same variable has nothing to act on.
    KQOnvifStopRtspLive(&handle);
    EXPECT_EQ(handle, nullptr);
    // A callback already running when the stop returned may finish; none starts afterwards.
    std::this_thread::sleep_for(100ms);
    // These snapshots are taken after the grace period, so a callback that was already in flight
    // is counted in the baseline and not seen as a late one.
    const auto events = caller.Copy(caller.events);
    const int frames = caller.Frames();
    // The stream would have brought more frames.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(caller.Frames(), frames);
    EXPECT_EQ(caller.Copy(caller.events).size(), events.size());
    // The Caller's record of threads must hold exactly one entry once the stream has stopped.
    EXPECT_EQ(caller.Copy(caller.threads).size(), 1u);
}

// Each test of the suite shares one RTSP server process, started once. If the start fails, every
// test fails in SetUp with the server's error text instead of reaching Port() on a server that is
// not running.
class StreamExportsOnGStreamer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Both the server and the started flag are static, so the suite setup is the only place
        // they are written, and the suite teardown deletes the server.
        server = new kq_test::RtspServerProcess();
        started = server->Start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->Error(); }

    static kq_test::RtspServerProcess* server;
    static bool started;
};

kq_test::RtspServerProcess* StreamExportsOnGStreamer::server = nullptr;
bool StreamExportsOnGStreamer::started = false;

// Each mount is opened, played until enough has arrived, sent one command, then stopped. The
// status order and the frame heads are checked only after the stop, so that a failed wait still
// closes the stream.
TEST_F(StreamExportsOnGStreamer, LiveStreamOfEachMount)
{
    struct Mount
    {
        const char* url;  // its port is not used: the record's is
        int video_codec;  // 0: no frame may come
        bool audio;
    };
    // Each URL names port 1, where nothing listens, so a connection can reach the mount only
    // through the record's port. The mjpeg mount is listed with codec 0 because it must give
    // statuses but no frames.
    const Mount mounts[] = {
        {"rtsp://127.0.0.1:1/h264", 2, false},    {"rtsp://127.0.0.1:1/h265", 8, false},
        {"rtsp://127.0.0.1:1/pcmu", 2, true},     {"rtsp://127.0.0.1:1/g726-40", 2, true},
        {"rtsp://127.0.0.1:1/g726-32", 2, false}, {"rtsp://127.0.0.1:1/mjpeg", 0, false},
    };
    for (const Mount& m : mounts) {
        SCOPED_TRACE(m.url);
        Caller caller;
        // The record's port is the server's real port, while the URL's port 1 is left unused.
        const kq_onvifs::rtsp_live_param live = LiveRecord(caller, m.url, server->Port());
        kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&live);
        ASSERT_NE(handle, nullptr);
        int video = 0;
        int audio = 0;
        // The predicate counts again from zero on each call, because the heads keep growing
        // between calls. A video mount is done once it has 3 statuses and at least 20 video heads,
        // plus 5 audio heads if the mount has audio. Mjpeg needs only the statuses.
        const bool done = caller.WaitFor([&] {
            video = 0;
            audio = 0;
            for (const auto& h : caller.heads) {
                (h.kind == 'A' ? audio : video) += 1;
            }
            const bool reported = caller.statuses.size() >= 3;
            return m.video_codec == 0 ? reported
                                      : reported && video >= 20 && (!m.audio || audio >= 5);
        });
        // For mjpeg the wait ends as soon as the statuses arrive, so the extra 800 ms gives any
        // picture that should not come the time to arrive before the heads are checked for
        // emptiness.
        if (m.video_codec == 0 && done) {
            // Pictures would have come by now.
            std::this_thread::sleep_for(800ms);
        }
        // Command 1 is sent while the stream is still open and must return 1.
        EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&handle, 1), 1);
        StopAndExpectSilence(handle, caller);
        // The assertion comes after the stop, so that a timed-out wait still leaves no stream
        // running.
        ASSERT_TRUE(done);
        const auto statuses = caller.Copy(caller.statuses);
        // Taking begin() + 3 is in range only because done held, and done required at least 3
        // statuses.
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
                  (std::vector<int>{201, 202, 209}));
        const auto heads = caller.Copy(caller.heads);
        if (m.video_codec == 0) {
            EXPECT_TRUE(heads.empty());
            continue;
        }
        // Every head, audio included, carries the record's channel 4 and has flag bit 0x04 set.
        // Video heads must also carry the mount's codec number and a rate of 25.
        for (const auto& h : heads) {
            EXPECT_EQ(h.channel, 4);
            EXPECT_EQ(h.flags & 0x04, 0x04);
            if (h.kind != 'A') {
                EXPECT_EQ(h.codec, m.video_codec);
                EXPECT_EQ(h.rate, 25);
            }
        }
        // Mounts without audio must not produce even one 'A' head.
        if (!m.audio) {
            EXPECT_EQ(audio, 0);
        }
    }
}

// The scripted front end (at kRtspPort) and the simulated ONVIF device, both at 127.0.0.1; the
// device names its streams at a private address with the front end's port.
class StreamExportsOnSimulator : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Json::Value config;
        config["protocols"].append("onvif");
        config["protocols"].append("rtsp");
        Json::Value device;
        device["id"] = "cam";
        device["address"] = "127.0.0.1";
        config["devices"].append(device);
        Json::Value onvif;
        onvif["user"] = kUser;
        onvif["password"] = kPassword;
        // The {token} part of the template is kept in the URI. The preview test checks only the
        // prefix up to "/live/".
        onvif["model"]["stream_uri"] =
            "rtsp://10.20.30.40:" + std::to_string(kRtspPort) + "/live/{token}";
        config["onvif"]["devices"]["cam"] = onvif;
        // The front end listens on kRtspPort and plays the H.264 capture unless a test changes it.
        config["rtsp"]["defaults"]["port"] = kRtspPort;
        config["rtsp"]["defaults"]["stream"]["capture"] = Fixture("h264.cap");
        sim = new kq_test::DeviceSimulator();
        started = sim->Start(config);
        if (started) {
            // The HTTP port is looked up only after a successful start. It stays 0 otherwise, and
            // SetUp's assertion stops every test before that port is used.
            http_port = sim->Command("onvif_ports")["ports"]["cam"]["http"].asInt();
        }
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    // Tests change the script and the capture, so each test starts again from an empty script and
    // the H.264 capture. Clearing the log afterwards lets DescribeUris see only the requests of
    // the current test.
    void SetUp() override
    {
        ASSERT_TRUE(started) << sim->Error();
        Json::Value settings;
        // An empty object leaves no scripted answers, so every request gets the simulator's
        // default reply.
        settings["script"] = Json::Value(Json::objectValue);
        settings["stream"]["capture"] = Fixture("h264.cap");
        ASSERT_TRUE(SetRtsp(settings));
        sim->ClearLog();
    }
    // Sends one rtsp_set command for the "cam" device and returns the reply's "ok" flag, which is
    // false when the flag is absent.
    static bool SetRtsp(const Json::Value& settings)
    {
        Json::Value command;
        command["cmd"] = "rtsp_set";
        command["device"] = "cam";
        command["settings"] = settings;
        return sim->Call(command)["ok"].asBool();
    }
    // Returns the URIs of the DESCRIBE requests in the simulator's RTSP log, in the order the log
    // lists them.
    static std::vector<std::string> DescribeUris()
    {
        std::vector<std::string> out;
        for (const Json::Value& entry : sim->LogOf("rtsp")) {
            if (entry["method"].asString() == "DESCRIBE") {
                out.push_back(entry["uri"].asString());
            }
        }
        return out;
    }

    static kq_test::DeviceSimulator* sim;
    static bool started;
    static int http_port;
};

kq_test::DeviceSimulator* StreamExportsOnSimulator::sim = nullptr;
bool StreamExportsOnSimulator::started = false;
int StreamExportsOnSimulator::http_port = 0;

// For each codec, the NAL units rebuilt from the delivered payloads must match, unit by unit and
// in order, the picture units of the source stream that the capture was made from.
TEST_F(StreamExportsOnSimulator, LiveFramesCarryTheSourceNalUnits)
{
    struct Row
    {
        const char* capture;
        const char* source;
        bool h265;
    };
    const Row rows[] = {{"h264.cap", "h264.es", false}, {"h265.cap", "h265.es", true}};
    // Port 9 in the URL is never used. The record passes kRtspPort instead.
    const std::string url = "rtsp://127.0.0.1:9/live";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capture);
        Json::Value settings;
        settings["stream"]["capture"] = Fixture(row.capture);
        settings["script"] = Json::Value(Json::objectValue);
        // For H.265 the DESCRIBE reply is scripted as raw text, with a description announcing
        // H265/90000 on payload type 96.
        if (row.h265) {
            const std::string sdp =
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\nm=video 0 RTP/AVP "
                "96\r\na=rtpmap:96 H265/90000\r\na=control:trackID=1\r\n";
            Json::Value describe;
            // Content-Length is computed from the description itself, so the header always matches
            // the body that follows.
            describe["raw"] = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: "
                              "application/sdp\r\nContent-Length: " +
                              std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
            settings["script"]["DESCRIBE"].append(describe);
        }
        ASSERT_TRUE(SetRtsp(settings));
        // The expected units are taken from the source elementary stream with the same helpers
        // that split the payloads, so both sides are reduced alike.
        const auto expected = kq_stream_test::PictureUnits(
            kq_stream_test::NalUnits(ReadFile(Fixture(row.source))), row.h265);
        Caller caller;
        const kq_onvifs::rtsp_live_param live = LiveRecord(caller, url.c_str(), kRtspPort);
        kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&live);
        ASSERT_NE(handle, nullptr);
        std::vector<std::string> units;
        // The units are rebuilt from all payloads on each call. The wait ends once at least as
        // many units as the source holds have arrived and 3 statuses are in.
        const bool enough = caller.WaitFor([&] {
            units.clear();
            for (const std::string& payload : caller.payloads) {
                for (const std::string& u :
                     kq_stream_test::PictureUnits(kq_stream_test::NalUnits(payload), row.h265)) {
                    units.push_back(u);
                }
            }
            return units.size() >= expected.size() && caller.statuses.size() >= 3;
        });
        StopAndExpectSilence(handle, caller);
        // Only the first expected.size() units are compared, so units delivered beyond the
        // source's length do not affect the result.
        ASSERT_TRUE(enough);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(units[i], expected[i]) << "unit " << i;
        }
        const auto statuses = caller.Copy(caller.statuses);
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
                  (std::vector<int>{201, 202, 209}));
        // Every head must carry the codec number for the row's codec, the record's channel 4, flag
        // bit 0x04 and a rate of 25.
        for (const auto& h : caller.Copy(caller.heads)) {
            EXPECT_EQ(h.codec, row.h265 ? 8 : 2);
            EXPECT_EQ(h.channel, 4);
            EXPECT_EQ(h.flags & 0x04, 0x04);
            EXPECT_EQ(h.rate, 25);
        }
    }
}

// A TCP listener on 127.0.0.1 that counts the connections it accepts.
class Listener
{
public:
    // ok() is false if bind or listen failed. Port 554 is a privileged port, so binding it depends
    // on the test's namespace allowing it.
    explicit Listener(int port)
    {
        // SO_REUSEADDR lets the port be bound again right after an earlier run's sockets closed.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A backlog of 8 holds several pending connections between two calls of Accept.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 8) == 0;
    }
    ~Listener() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    // Waits up to `wait` for the first pending connection, then accepts the rest of the queue
    // without waiting. Each peer is closed at once, so nothing can be played through it. The
    // return value is the total over all calls: Accept(0ms) only counts connections that are
    // already pending.
    int Accept(std::chrono::milliseconds wait)
    {
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, int(wait.count())) == 1) {
            const int peer = ::accept(m_fd, nullptr, nullptr);
            if (peer >= 0) {
                ::close(peer);
                ++m_accepted;
            }
            // After the first round, poll only drains the connections that are already queued.
            wait = 0ms;
        }
        return m_accepted;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_accepted = 0;
};

// First the record's port is 0 and the URL names 8554: the library must dial 554 and never 8554.
// Then the record names kRtspPort with the same URL: the stream must play, 8554 must stay
// untouched, and the front end must see kRtspPort in the DESCRIBE URI.
TEST_F(StreamExportsOnSimulator, LiveStreamPortIsTheRecordsElse554)
{
    Listener standard(554);
    Listener named(8554);
    ASSERT_TRUE(standard.ok());
    ASSERT_TRUE(named.ok());
    Caller refused;
    // This Caller is named "refused" because the 554 listener closes each connection as soon as it
    // accepts it, so this stream never plays.
    const kq_onvifs::rtsp_live_param to_554 = LiveRecord(refused, "rtsp://127.0.0.1:8554/x", 0);
    kq_onvifs::device_handle* handle = KQOnvifStartRtspLive(&to_554);
    ASSERT_NE(handle, nullptr);
    int accepted = 0;
    // Up to 600 rounds of 100 ms each, about a minute, for the first connection to reach 554.
    for (int round = 0; round < 600 && accepted == 0; ++round) {
        accepted = standard.Accept(100ms);
    }
    EXPECT_GE(accepted, 1);
    // A wait of zero counts only the connections already queued on 8554, and there must be none.
    EXPECT_EQ(named.Accept(0ms), 0);
    KQOnvifStopRtspLive(&handle);

    // The second stream plays from the front end, so its frames, the silence after its stop, and
    // its DESCRIBE URI can all be checked.
    Caller playing;
    const kq_onvifs::rtsp_live_param to_record =
        LiveRecord(playing, "rtsp://127.0.0.1:8554/x", kRtspPort);
    handle = KQOnvifStartRtspLive(&to_record);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(playing.WaitFor([&] { return playing.frames >= 5; }));
    StopAndExpectSilence(handle, playing);
    EXPECT_EQ(named.Accept(0ms), 0);
    // at(0) throws if no DESCRIBE was logged, which fails the test instead of reading out of
    // range.
    EXPECT_EQ(DescribeUris().at(0), "rtsp://127.0.0.1:" + std::to_string(kRtspPort) + "/x");
}

TEST_F(StreamExportsOnSimulator, PreviewPlaysTheDevicesStreamAddressFromItsOwnHost)
{
    // Collects the connection's status codes. OnStatus runs on a library thread, so each code is
    // added under the mutex, and waiters are woken after each addition.
    struct Connection
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> codes;
        static void KQ_CALL OnStatus(int code, void* user)
        {
            auto* self = static_cast<Connection*>(user);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->codes.push_back(code);
            self->changed.notify_all();
        }
    } connection;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = http_port;
    param.user = kUser;
    param.password = kPassword;
    param.user_data = &connection;
    param.on_status = &Connection::OnStatus;
    kq_onvifs::device_handle* handle = KQOnvifConnectionStart(&param);
    ASSERT_NE(handle, nullptr);
    {
        std::unique_lock<std::mutex> lock(connection.mutex);
        // Up to 60 s for status 101 to appear anywhere among the codes. The previews are started
        // only after that.
        ASSERT_TRUE(connection.changed.wait_for(lock, 60s, [&] {
            return std::find(connection.codes.begin(), connection.codes.end(), 101) !=
                   connection.codes.end();
        }));
    }
    Caller caller;
    // The preview record comes from the Caller, so its frames and events land in the same Caller
    // that the live tests use.
    const kq_onvifs::preview_param preview = caller.Preview(0, 0);
    const int id = KQOnvifStartPreview(&handle, &preview);
    ASSERT_GT(id, 0);
    Caller beyond;
    // A second preview with a first argument of 5 must still get an id, but its Caller must never
    // receive an event (checked after the connection stops).
    const kq_onvifs::preview_param far = beyond.Preview(5, 0);
    const int far_id = KQOnvifStartPreview(&handle, &far);
    ASSERT_GT(far_id, 0);
    ASSERT_TRUE(caller.WaitFor([&] { return caller.frames >= 10; }));
    // far_id is stopped twice, and before id, so a repeated stop or an earlier stop must not
    // disturb the preview that is still playing.
    KQOnvifStopPreview(&handle, far_id);
    KQOnvifStopPreview(&handle, far_id);
    KQOnvifStopPreview(&handle, id);
    // Frames are counted after the last stop. The count must not grow while the stream would
    // otherwise have delivered more frames.
    const int frames = caller.Frames();
    // The stream would have brought more frames.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(caller.Frames(), frames);
    KQOnvifConnectionStop(&handle);
    // The events are read only after KQOnvifConnectionStop, so any event that came late would
    // already be recorded.
    EXPECT_TRUE(beyond.Copy(beyond.events).empty());
    EXPECT_EQ(caller.Copy(caller.events).at(0), "202");
    // Exactly one DESCRIBE was sent, so the preview with the first argument of 5 never reached the
    // front end.
    const auto uris = DescribeUris();
    ASSERT_EQ(uris.size(), 1u);
    EXPECT_EQ(uris[0].rfind("rtsp://127.0.0.1:" + std::to_string(kRtspPort) + "/live/", 0), 0u)
        << uris[0];
}

}  // namespace
