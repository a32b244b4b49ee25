// The per-device client's connection thread against the simulated device: the status sequences
// a caller sees, what the thread asks the device while it watches, and the HTTPS switch. The
// waits are shortened; the tests count cycles and statuses, never time.

#include "onvif/device/device.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/runtime/runtime.h"
#include "onvif/runtime/work_pool.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kq_test::OnvifSim;

// Tests for kq_onvifs::device, run against the OnvifSim simulated device, covering the connection
// thread, event delivery, stream and search ids and the handle functions. Recorder collects what
// the library reports through its C-style callbacks: status codes, channel-status text and alarms.
// The callbacks run on library threads and append under Recorder's mutex; the test thread waits on
// its condition variable and then compares whole sequences. Each test starts the simulator, builds
// a device with MakeDevice (or by hand), starts it, waits for statuses, stops it, and then checks
// the recorded sequences and the simulator's request log. The event and device-information tests
// also start the runtime, and the notification test starts the notify_server listener, before any
// device runs.
struct Recorder
{
    // Guards all three vectors below: callbacks append from library threads, so the test reads
    // them only through Statuses(), a WaitFor predicate, or its own lock_guard on this mutex.
    std::mutex mutex;
    // Notified after every append, so a WaitFor predicate is checked again whenever anything new
    // is recorded.
    std::condition_variable changed;
    // Status codes in arrival order; the tests compare prefixes of this list, such as {0, 101} or
    // {0, 104, 2, 0, 104, 2}.
    std::vector<int> statuses;
    // Channel-status payloads kept as text, built from the data pointer and the given length, so
    // the payload needs no terminator.
    std::vector<std::string> channel_reports;
    // Every other alarm code, paired with a copy of its alarm_info taken inside the callback.
    std::vector<std::pair<int, kq_onvifs::alarm_info>> alarms;

    // `user` is the pointer stored as param.user_data, so the Recorder has to outlive every
    // callback the device can still make.
    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->statuses.push_back(code);
        self->changed.notify_all();
    }
    // A channel-status code is kept as text of `length` bytes. Any other code is kept only when
    // its payload is exactly one alarm_info; a payload of another size is dropped, but it still
    // wakes any waiters.
    static void KQ_CALL OnAlarm(int code, const void* data, int length, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (code == kq_onvifs::alarm_channel_status) {
            self->channel_reports.emplace_back(static_cast<const char*>(data), size_t(length));
        } else if (length == int(sizeof(kq_onvifs::alarm_info))) {
            self->alarms.emplace_back(code, *static_cast<const kq_onvifs::alarm_info*>(data));
        }
        self->changed.notify_all();
    }
    // Waits (up to a minute, a hang shows as a failure) until `done` holds.
    template <typename Done>
    bool WaitFor(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate checks `done` again after each notify and after spurious
        // wakeups. It returns false only when 60 seconds pass with `done` still false. The
        // predicate receives *this while the mutex is held, so it reads the vectors directly and
        // must not lock again.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
    }
    // Returns a copy taken under the lock, so the caller can compare it while callbacks keep
    // appending.
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
};

// Builds a device for `host`:`port` with the simulator's user, routes both callbacks to
// `recorder`, and shortens the retry and event waits to 20 ms. `param.host` points into the
// caller's `host`, which stays alive across the make call.
std::shared_ptr<kq_onvifs::device> MakeDevice(Recorder& recorder, const std::string& host, int port,
                                              const char* password = OnvifSim::kPassword)
{
    kq_onvifs::connect_param param{};
    param.host = host.c_str();
    param.port = port;
    param.user = OnvifSim::kUser;
    param.password = password;
    param.user_data = &recorder;
    param.on_alarm = &Recorder::OnAlarm;
    param.on_status = &Recorder::OnStatus;
    auto made = kq_onvifs::device::make(param);
    // Only retry and event_wait are set; the other timing fields keep device_timing's defaults.
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(20);
    timing.event_wait = std::chrono::milliseconds(20);
    made->set_timing(timing);
    return made;
}

// Waits until the device has begun `cycles` more connection cycles.
void WaitCycles(kq_onvifs::device& d, unsigned cycles)
{
    // The target starts from the current count, so cycles already begun before the call do not
    // count toward `cycles`.
    const unsigned target = d.cycles() + cycles;
    kq_test::WaitUntil([&] { return d.cycles() >= target; });
    // The result of WaitUntil is not used, so a timeout surfaces here as a failed assertion.
    ASSERT_GE(d.cycles(), target);
}

// After connecting, the connection thread is watched for three more cycles. Apart from the event
// thread's operations, it may send only GetServices, and it may report no status beyond {0, 101},
// even through the stop.
TEST(DeviceConnection, ASingleChannelDeviceIsReadyAndThenOnlyKeptAlive)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    // Two statuses are the connect sequence {0, 101} that is checked again at the end.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    // Drops the connect-time requests, so the loop below sees only what the watching cycles asked.
    sim.ClearLog();
    WaitCycles(*d, 3);
    EXPECT_TRUE(d->ready());
    EXPECT_EQ(d->local_address(), "127.0.0.1");
    d->stop();
    // The stop clears ready() and drops the client, which the next line checks.
    EXPECT_FALSE(d->ready());
    EXPECT_EQ(d->client(), nullptr);
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
    // One channel: one channel-status report, after the connection.
    EXPECT_EQ(recorder.channel_reports,
              (std::vector<std::string>{"{\"data\":[{\"ChnStatus\":2}]}"}));
    // Operations gives the logged operation names joined by commas; the loop below splits them one
    // name at a time.
    const std::string operations = kq_test::Operations(sim.Log());
    ASSERT_FALSE(operations.empty());
    for (size_t at = 0; at < operations.size();) {
        // For the last name, find returns npos; min clamps that to size(), so the last name is
        // taken whole and `at` then moves past the end.
        const size_t end = std::min(operations.find(',', at), operations.size());
        const std::string name = operations.substr(at, end - at);
        // The event thread's pulls are its own; the connection thread only keeps alive.
        if (name != "CreatePullPointSubscription" && name != "PullMessages" &&
            name != "Unsubscribe") {
            EXPECT_EQ(name, "GetServices") << operations;
        }
        at = end + 1;
    }
}

// With digest authentication and a wrong password, each attempt reports 0, 104, 2. Waiting for six
// statuses covers two full attempts, which shows that the thread retries after a refusal.
TEST(DeviceConnection, ARefusedDeviceReportsRefusedAndLostAtEveryAttempt)
{
    OnvifSim sim;
    Json::Value settings;
    settings["auth"] = "digest";
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort(), "wrong-password");
    d->start();
    // On a timeout, this prints the statuses collected so far.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 6; }))
        << testing::PrintToString(recorder.Statuses());
    d->stop();
    const std::vector<int> statuses = recorder.Statuses();
    // Guards the begin() + 6 below against a shorter list.
    ASSERT_GE(statuses.size(), 6u);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 6),
              (std::vector<int>{0, 104, 2, 0, 104, 2}));
}

// None of these hosts is a dotted four-part IPv4 address: a name, an IPv6 literal, three parts,
// and trailing characters. Each one must give 0, 2 at every attempt, with the simulator logging no
// request at all.
TEST(DeviceConnection, AHostThatIsNoIPv4AddressFailsWithoutARequest)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    // Each literal is copied into a string, whose c_str MakeDevice passes on.
    for (const std::string host : {"camera.local", "::1", "127.0.0", "127.0.0.1x"}) {
        sim.ClearLog();
        // A fresh Recorder for each host keeps one device's statuses out of the next host's check.
        // The device is stopped before the Recorder leaves the loop body.
        Recorder recorder;
        auto d = MakeDevice(recorder, host, sim.HttpPort());
        d->start();
        ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 4; })) << host;
        d->stop();
        const std::vector<int> statuses = recorder.Statuses();
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 4),
                  (std::vector<int>{0, 2, 0, 2}))
            << host;
        // The simulator logged nothing, so the failure happened before any request was sent.
        EXPECT_EQ(sim.Log().size(), 0u) << host;
    }
}

// Credentials the open record cannot hold are never cut: the device is told nothing, and the
// caller hears what a wrong password gives (104, then 2), at every attempt.
TEST(DeviceConnection, CredentialsThatDoNotFitAreRefusedAsWrongOnesWithoutARequest)
{
    // One row per credential length; the rows bracket the limit: 31 characters fit in either
    // field, 32 do not.
    struct Case
    {
        size_t user;      // characters of the user name (0: the device's own)
        size_t password;  // characters of the password, which the device also has
        bool fits;
    };
    // The refused rows first: a request of a device that connected may still reach the log
    // after its stop, and a refused row must see none.
    const Case cases[] = {
        {0, 32, false}, {0, 64, false}, {0, 200, false},
        {32, 8, false}, {0, 31, true},  {31, 8, true},
    };
    OnvifSim sim;
    Json::Value digest;
    // The credentials that fit must reach the device whole, or it refuses them.
    digest["auth"] = "digest";
    ASSERT_TRUE(sim.Start(digest)) << sim.Error();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.user) + " " + std::to_string(c.password));
        const std::string user =
            c.user == 0 ? std::string(OnvifSim::kUser) : std::string(c.user, 'u');
        const std::string password(c.password, 'p');
        Json::Value settings;
        settings["user"] = user;
        settings["password"] = password;
        // The simulator now expects exactly these credentials, so a fitting row is accepted only
        // if they arrive unaltered.
        ASSERT_TRUE(sim.Set(settings));
        sim.ClearLog();

        Recorder recorder;
        kq_onvifs::connect_param param{};
        param.host = "127.0.0.1";
        param.port = sim.HttpPort();
        param.user = user.c_str();
        param.password = password.c_str();
        param.user_data = &recorder;
        param.on_status = &Recorder::OnStatus;
        // Built by hand rather than with MakeDevice: this device has no alarm callback, and only
        // the retry wait is shortened.
        auto d = kq_onvifs::device::make(param);
        kq_onvifs::device_timing timing;
        timing.retry = std::chrono::milliseconds(20);
        d->set_timing(timing);
        d->start();
        // A fitting row must connect ({0, 101}) and must have reached the simulator with at least
        // one request.
        if (c.fits) {
            ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
            d->stop();
            EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
            EXPECT_GT(sim.Log().size(), 0u);
            // Skips the refused-row checks below.
            continue;
        }
        ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 6; }));
        d->stop();
        const std::vector<int> statuses = recorder.Statuses();
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 6),
                  (std::vector<int>{0, 104, 2, 0, 104, 2}));
        // An empty log shows the credentials were rejected before any request was made.
        EXPECT_EQ(sim.Log().size(), 0u);
    }
}

// GetNetworkProtocols answers with HTTP 500; the device still reaches {0, 101}, and its client
// stays on HTTP (https 0).
TEST(DeviceConnection, ADeviceThatDoesNotTellItsProtocolsStillConnects)
{
    OnvifSim sim;
    Json::Value settings;
    settings["faults"]["status_500"].append("GetNetworkProtocols");
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    ASSERT_NE(d->client(), nullptr);
    EXPECT_EQ(d->client()->https, 0);
    d->stop();
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
}

// The simulator opens an HTTPS listener on an ephemeral port, and its model lists HTTP and HTTPS
// as enabled with their ports. After connecting, the client must use TLS on that HTTPS port.
TEST(DeviceConnection, HttpsListedMovesTheClientToTls)
{
    OnvifSim sim;
    Json::Value settings;
    settings["https_port"] = 0;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Json::Value protocols(Json::arrayValue);
    Json::Value http;
    http["name"] = "HTTP";
    http["enabled"] = true;
    http["ports"].append(sim.HttpPort());
    protocols.append(http);
    Json::Value https;
    https["name"] = "HTTPS";
    https["enabled"] = true;
    https["ports"].append(sim.HttpsPort());
    protocols.append(https);
    Json::Value change;
    change["model"]["network"]["protocols"] = protocols;
    ASSERT_TRUE(sim.Set(change));

    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    // A shared handle copy kept past the stop, which the final check reads.
    const auto client = d->client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->https, 1);
    EXPECT_EQ(client->https_port, sim.HttpsPort());
    d->stop();
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
    // The handle a user still holds stays open until that user lets go.
    EXPECT_EQ(client->https, 1);
}

// Posts a Notify to the library's listener from `from`; answers the listener's reply.
std::string PostNotify(const std::string& from, const std::string& messages)
{
    const std::string body =
        "<s:Envelope><s:Body><wsnt:Notify>" + messages + "</wsnt:Notify></s:Body></s:Envelope>";
    const std::string request =
        "POST /onvif_notify_server HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The port comes from the notify_server singleton, so the listener must already be started.
    peer.sin_port = htons(kq_onvifs::notify_server::instance().port());
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[256];
        // Reads until the peer closes (0) or an error occurs (-1).
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, size_t(got));
        }
    }
    ::close(fd);
    return answer;
}

// Builds one NotificationMessage with the given topic, UtcTime and State value; the Source item is
// always VideoSourceToken_2.
std::string Notification(const std::string& topic, const std::string& time,
                         const std::string& value)
{
    return "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">" +
           topic + "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" + time +
           "\"><tt:Source>"
           "<tt:SimpleItem Name=\"Source\" Value=\"VideoSourceToken_2\"/></tt:Source><tt:Data>"
           "<tt:SimpleItem Name=\"State\" Value=\"" +
           value +
           "\"/></tt:Data></tt:Message></wsnt:Message>"
           "</wsnt:NotificationMessage>";
}

// A message as the simulator's notifier and pull point send it.
Json::Value SimMessage(const std::string& topic, const std::string& source,
                       const std::string& value, const std::string& time)
{
    // The JSON form the simulator turns into a message: one Source item, one State data item, and
    // the time.
    Json::Value message;
    message["topic"] = topic;
    message["source"]["Source"] = source;
    message["data"]["State"] = value;
    message["time"] = time;
    return message;
}

// Polls every 10 ms, up to kWaitLimit, until the simulator has logged `name` at least `count`
// times, and returns whether it did.
bool WaitOperation(OnvifSim& sim, const std::string& name, size_t count)
{
    return kq_test::WaitUntil([&] { return sim.CountOf(name) >= count; }, kq_test::kWaitLimit,
                              std::chrono::milliseconds(10));
}

// In notification mode, the device subscribes and sets a synchronization point. The simulator then
// posts two messages, which become two alarms, while a post from another address is ignored. Each
// event wait that runs out renews the subscription, and after the stop the subscription is ended
// and further posts are ignored.
TEST(DeviceEvents, NotificationModeFromSubscriptionToEventsToUnsubscribe)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    kq_onvifs::notify_server& listener = kq_onvifs::notify_server::instance();
    ASSERT_TRUE(listener.start());
    OnvifSim sim;
    Json::Value settings;
    // Notification mode: the device announces no pull points.
    settings["model"]["capabilities"]["Events"]["WSPullPointSupport"] = false;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    // Both operations must be logged before posting, so that the subscription exists when the
    // Notify arrives.
    ASSERT_TRUE(WaitOperation(sim, "Subscribe", 1));
    ASSERT_TRUE(WaitOperation(sim, "SetSynchronizationPoint", 1));

    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The device posts two messages in one Notify, written in three segments.
    Json::Value messages(Json::arrayValue);
    messages.append(SimMessage("tns1:VideoSource/MotionAlarm", "VideoSourceToken_2", "true",
                               "2024-01-02T03:04:05Z"));
    messages.append(SimMessage("tns1:VideoSource/SignalLoss", "VideoSourceToken_2", "false",
                               "2024-01-02T03:04:06Z"));
    const Json::Value posted = sim.Notify(messages, 3);
    ASSERT_TRUE(posted["ok"].asBool()) << posted.toStyledString();
    // The listener answers the device with an empty 200 and closes the connection.
    EXPECT_EQ(posted["answer"].asString(), ok);
    // A peer that is not the device: closed at once, unread and unanswered.
    EXPECT_EQ(PostNotify("127.0.0.2", Notification("tns1:VideoSource/MotionAlarm",
                                                   "2024-01-02T03:04:07Z", "true")),
              "");
    {
        // No wait comes before this check, so both alarms must already be recorded by the time the
        // posts above have returned.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.alarms.size(), 2u);
        // First message as posted: VideoSourceToken_2 gives channel 2, "true" gives state 1, and
        // the year and second come from its UtcTime.
        EXPECT_EQ(recorder.alarms[0].first, 191);
        EXPECT_EQ(recorder.alarms[0].second.channel, 2);
        EXPECT_EQ(recorder.alarms[0].second.state, 1);
        EXPECT_EQ(recorder.alarms[0].second.year, 2024);
        EXPECT_EQ(recorder.alarms[0].second.second, 5);
        // The second message follows in posting order: "false" gives state 0, and second 6 comes
        // from its UtcTime.
        EXPECT_EQ(recorder.alarms[1].first, 189);
        EXPECT_EQ(recorder.alarms[1].second.state, 0);
        EXPECT_EQ(recorder.alarms[1].second.second, 6);
    }

    // One renewal per event wait that ran out.
    kq_test::WaitUntil([&] { return d->event_ticks() >= 3; });
    ASSERT_GE(d->event_ticks(), 3u);
    d->stop();
    // The stop cuts a renewal under way off: the last one may not have reached the device.
    const size_t renewals = sim.CountOf("Renew");
    EXPECT_TRUE(renewals == d->event_ticks() || renewals + 1 == d->event_ticks())
        << renewals << " renewals, " << d->event_ticks() << " event waits";
    // The stop left the unsubscription to the library's loop.
    EXPECT_TRUE(WaitOperation(sim, "Unsubscribe", 1));
    // After the stop the device gets nothing more: its address holds no subscription now.
    EXPECT_EQ(PostNotify("127.0.0.1", Notification("tns1:VideoSource/MotionAlarm",
                                                   "2024-01-02T03:04:08Z", "true")),
              "");
    // Still two: neither the foreign post nor the post after the stop produced an alarm.
    EXPECT_EQ(recorder.alarms.size(), 2u);
    // Both are stopped so that later tests start them fresh.
    listener.stop();
    kq_onvifs::runtime::stop();
}

// In pull mode, the simulator holds the device's pull until messages exist. Three messages added
// at once answer that held pull in a single response, and the device reports them last to first.
TEST(DeviceEvents, PullModeDispatchesEachAnswerLastToFirst)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    OnvifSim sim;
    Json::Value settings;
    // Pull mode: the device offers pull points. It holds a pull until messages come, and
    // delivers each message once.
    settings["model"]["events"]["pull_hold"] = true;
    settings["model"]["events"]["pull_once"] = true;
    settings["model"]["events"]["messages"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    // Reads the simulator's count of held pulls from its model on each call.
    const auto waiting = [&sim] { return sim.Model()["events"]["pulls_waiting"].asInt(); };
    kq_test::WaitUntil([&] { return waiting() == 1; }, kq_test::kWaitLimit,
                       std::chrono::milliseconds(10));
    // One pull is parked, so the messages added below answer a held pull rather than a later one.
    ASSERT_EQ(waiting(), 1);

    // Three messages reach the held pull in one answer.
    Json::Value change;
    // A reference into `change`, so the appends below build the message array inside it.
    Json::Value& messages = change["model"]["events"]["messages"];
    messages.append(SimMessage("tns1:VideoSource/MotionAlarm", "VideoSourceToken_1", "true",
                               "2024-01-02T03:04:05Z"));
    messages.append(SimMessage("tns1:VideoSource/SignalLoss", "VideoSourceToken_2", "false",
                               "2024-01-02T03:04:06Z"));
    messages.append(SimMessage("tns1:Device/HardwareFailure/StorageFull", "VideoSourceToken_3",
                               "true", "2024-01-02T03:04:07Z"));
    ASSERT_TRUE(sim.Set(change));
    // Waits for all three alarms before stopping, so none is cut off.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.alarms.size() >= 3; }));
    d->stop();
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.alarms.size(), 3u);
        // Rows in dispatch order, the reverse of posting order. The channel follows the
        // VideoSourceToken number, and the second comes from each message's time.
        const struct
        {
            int code, channel, state, second;
        } expected[] = {{kq_onvifs::alarm_storage_full, 3, 1, 7},  // third to first
                        {kq_onvifs::alarm_signal_loss, 2, 0, 6},
                        {kq_onvifs::alarm_motion, 1, 1, 5}};
        for (size_t i = 0; i < 3; ++i) {
            const kq_onvifs::alarm_info& info = recorder.alarms[i].second;
            EXPECT_EQ(recorder.alarms[i].first, expected[i].code) << i;
            EXPECT_EQ(info.channel, expected[i].channel) << i;
            EXPECT_EQ(info.state, expected[i].state) << i;
            EXPECT_EQ(info.second, expected[i].second) << i;
            // All three timestamps share the same date and hour.
            EXPECT_EQ(info.year, 2024) << i;
            EXPECT_EQ(info.month, 1) << i;
            EXPECT_EQ(info.day, 2) << i;
            EXPECT_EQ(info.hour, 3) << i;
        }
    }
    // One pull point, no notification subscription; each pull asks for five messages over the
    // product's five seconds, with its WS-Addressing action and the pull point as its target.
    EXPECT_EQ(sim.CountOf("CreatePullPointSubscription"), 1u);
    EXPECT_EQ(sim.CountOf("Subscribe"), 0u);
    bool checked = false;
    // Checks every logged PullMessages request; `checked` makes sure at least one was seen.
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() != "PullMessages") {
            continue;
        }
        checked = true;
        EXPECT_EQ(entry["detail"]["timeout"].asString(), "PT5S");
        // /onvif/subscription/1 is the path of the only pull point created, which the count above
        // confirms.
        EXPECT_EQ(entry["path"].asString(), "/onvif/subscription/1");
        EXPECT_EQ(
            entry["wsa"]["action"].asString(),
            "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest");
        EXPECT_NE(entry["wsa"]["to"].asString().find("/onvif/subscription/1"), std::string::npos);
    }
    EXPECT_TRUE(checked);
    // The stop left the pull point's end to the library's loop.
    EXPECT_TRUE(WaitOperation(sim, "Unsubscribe", 1));
    kq_onvifs::runtime::stop();
}

// With four channels, and profiles on channels 1 and 3, each report lists 2 at positions one and
// three and 0 elsewhere. A report follows the connection and each watch, and a change in profiles
// makes a watch fetch the stream addresses again.
TEST(DeviceConnection, AFourChannelDeviceReportsItsChannelsAfterEveryWatch)
{
    OnvifSim sim;
    Json::Value settings;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    ASSERT_TRUE(sim.SetChannels(4, {1, 3}));
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    // After 101, and after each of three watches.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.channel_reports.size() >= 4; }));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Watches add channel reports but no statuses.
        EXPECT_EQ(recorder.statuses, (std::vector<int>{0, 101}));
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(
                recorder.channel_reports[i],
                "{\"data\":[{\"ChnStatus\":2},{\"ChnStatus\":0},{\"ChnStatus\":2},{\"ChnStatus\":0}]}")
                << i;
        }
    }
    // Channel 2 gains a profile: the watch sees the change and fetches the stream addresses again.
    const size_t fetched = sim.CountOf("GetStreamUri");
    ASSERT_TRUE(sim.SetChannels(4, {1, 2, 3}));
    const std::string changed =
        "{\"data\":[{\"ChnStatus\":2},{\"ChnStatus\":2},{\"ChnStatus\":2},{\"ChnStatus\":0}]}";
    // Only the last report is compared, since reports made before a watch noticed the change still
    // carry the old text.
    ASSERT_TRUE(recorder.WaitFor([&](Recorder& r) { return r.channel_reports.back() == changed; }));
    d->stop();
    EXPECT_GT(sim.CountOf("GetStreamUri"), fetched);
}

// Preview and playback ids share one counter starting at 2, an RTSP live stream sits at id 1, and
// searches have their own counter starting at 1.
TEST(DeviceConnection, StreamAndSearchIds)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));

    kq_onvifs::preview_param preview{};
    EXPECT_EQ(d->start_preview(&preview), 2);
    EXPECT_EQ(d->start_preview(&preview), 3);
    kq_onvifs::playback_param playback{};
    playback.start_time = {2026, 2, 3, 4, 5, 6, 0};
    playback.end_time = {2026, 2, 3, 5, 0, 0, 0};
    // The third stream id goes to the playback. Its URL carries the times unpadded, as 4:5:6
    // rather than 04:05:06.
    EXPECT_EQ(d->play_record_by_time(&playback), 4);
    // The playback stream is an rtsp_live; a null here would mean it is some other stream type.
    const auto played = std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(d->stream(4));
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(
        played->url(),
        "rtsp://127.0.0.1:554/recording?token=Recording_1&starttime=2026-2-3T4:5:6Z&endtime=2026-2-3T5:0:0Z");

    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1:554/live";
    live.user_name = "viewer";
    live.password = "pw";
    EXPECT_TRUE(d->start_rtsp_live(&live));
    // start_rtsp_live returns only a bool; the stream it started is found at id 1.
    ASSERT_NE(d->stream(1), nullptr);
    EXPECT_FALSE(d->start_rtsp_live(nullptr));

    kq_onvifs::search_month_request month{};
    kq_onvifs::search_day_request day{};
    EXPECT_EQ(d->search_record_by_month(&month), 1);
    EXPECT_EQ(d->search_record_by_day(&day), 2);
    EXPECT_EQ(d->search_record_by_month(nullptr), 0);
    EXPECT_TRUE(d->stop_search(1));
    // A search can be stopped only once; the second stop of id 1 finds nothing.
    EXPECT_FALSE(d->stop_search(1));
    EXPECT_TRUE(d->stop_search(2));
    d->stop();
}

// A playback asks the replay address of the recording it plays, however many the device lists,
// and another recording's refused address does not stop it.
TEST(DeviceConnection, APlaybackAsksOnlyTheReplayAddressItPlays)
{
    OnvifSim sim;
    Json::Value settings;
    settings["model"]["recordings"]["count"] = 2000;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    kq_onvifs::playback_param playback{};
    playback.start_time = {2026, 2, 3, 4, 5, 6, 0};
    playback.end_time = {2026, 2, 3, 5, 0, 0, 0};
    const std::string played =
        "rtsp://127.0.0.1:554/recording?token=Recording_1&starttime=2026-2-3T4:5:6Z&endtime=2026-2-3T5:0:0Z";

    sim.ClearLog();
    // The first stream this device makes, so it takes id 2.
    EXPECT_EQ(d->play_record_by_time(&playback), 2);
    EXPECT_EQ(sim.CountOf("GetRecordingSearchResults"), 1u);
    EXPECT_EQ(sim.CountOf("GetReplayUri"), 1u);
    auto stream = std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(d->stream(2));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->url(), played);

    Json::Value refused;
    refused["model"]["recordings"]["count"] = 3;
    refused["model"]["recordings"]["refused"].append("Recording_2");
    ASSERT_TRUE(sim.Set(refused));
    sim.ClearLog();
    // The next id; the refused Recording_2 is never asked for, so GetReplayUri is logged once.
    EXPECT_EQ(d->play_record_by_time(&playback), 3);
    EXPECT_EQ(sim.CountOf("GetReplayUri"), 1u);
    stream = std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(d->stream(3));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->url(), played);
    d->stop();
}

// This replay URL carries no start or end time, so a playback is refused with 0 even while
// connected.
TEST(DeviceConnection, APlaybackWithoutAReadableReplayRangeIsRefused)
{
    OnvifSim sim;
    Json::Value settings;
    settings["model"]["recordings"]["replay_uri"] = "rtsp://{host}:554/recording?token={token}";
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    kq_onvifs::playback_param playback{};
    EXPECT_EQ(d->play_record_by_time(&playback), 0);  // not connected
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    EXPECT_EQ(d->play_record_by_time(&playback), 0);
    kq_onvifs::preview_param preview{};
    // Had the refused playback taken an id, this preview would get 3.
    EXPECT_EQ(d->start_preview(&preview), 2);  // the refused playback took no id
    d->stop();
}

TEST(DeviceConnection, PtzPresetSetReturnsTheDevicesToken)
{
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    kq_onvifs::ptz_param record{};
    record.value = 3;
    record.speed = 50;
    record.preset_speed = 60;
    record.stay_time = 5;
    EXPECT_EQ(d->ptz_control(91, &record), 0);  // not connected
    d->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));
    // The token buffer is filled with 'x' so any byte the call leaves unwritten shows up in the
    // check below.
    std::memset(record.token, 'x', sizeof record.token);
    EXPECT_EQ(d->ptz_control(91, &record), 1);
    // strnlen bounds the read to the buffer, which may hold no terminator.
    const std::string token(record.token, strnlen(record.token, sizeof record.token));
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(token.find('x'), std::string::npos);
    EXPECT_EQ(d->ptz_control(93, &record), 1);
    // A null parameter is refused with 0.
    EXPECT_EQ(d->ptz_control(0, nullptr), 0);
    d->stop();
    const std::string operations = kq_test::Operations(sim.Log());
    EXPECT_NE(operations.find("SetPreset"), std::string::npos) << operations;
    EXPECT_NE(operations.find("GotoPreset"), std::string::npos) << operations;
}

TEST(DeviceConnection, DeviceInformationAndTheReportItQueues)
{
    // The reports go to the runtime's work pool.
    ASSERT_TRUE(kq_onvifs::runtime::start());
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", sim.HttpPort());
    kq_onvifs::dev_info info;
    EXPECT_FALSE(d->get_dev_info(&info, sizeof info));  // not connected
    d->start();
    // The first channel report arrives after the connection, so the device information is
    // available from here on.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.channel_reports.size() >= 1; }));

    // The 0x5a fill shows any field the call leaves alone; the reserved fields must come back
    // zero.
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_TRUE(d->get_dev_info(&info, sizeof info));
    EXPECT_EQ(info.device_class, 2);
    EXPECT_EQ(info.channel_count, 1);
    EXPECT_STREQ(info.firmware_version, "V5.4.1 build 240101");
    EXPECT_STREQ(info.hardware_id, "HW-1.0");
    EXPECT_STREQ(info.model, "IPC-S1");
    EXPECT_STREQ(info.serial_number, "SN0001");
    EXPECT_STREQ(info.mac, "00:11:22:33:44:55");
    EXPECT_EQ(info.reserved1, 0);
    for (const uint8_t byte : info.reserved3) {
        ASSERT_EQ(byte, 0);
    }
    // A short buffer gets only its length.
    unsigned char head[9];
    std::memset(head, 0x5a, sizeof head);
    // Only 8 bytes are written: head[0] receives the device_class value 2, and head[8] keeps the
    // fill.
    ASSERT_TRUE(d->get_dev_info(head, 8));
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[8], 0x5a);
    // Each query queued one channel-status report; the runtime's end runs what is queued.
    kq_onvifs::runtime::stop();
    ASSERT_TRUE(kq_onvifs::runtime::start());
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Read after the restart, so the reports queued before the stop had run by then.
        EXPECT_EQ(recorder.channel_reports.size(), 3u);
    }
    d->stop();
}

TEST(DeviceHandle, SearchesReachTheirDeviceThroughTheCell)
{
    kq_onvifs::search_month_request month{};
    kq_onvifs::search_day_request day{};
    kq_onvifs::device_handle* cell = nullptr;
    // No cell, or a variable without one: nothing runs.
    EXPECT_EQ(kq_onvifs::device_of(nullptr), nullptr);
    EXPECT_EQ(kq_onvifs::device_of(&cell), nullptr);
    EXPECT_EQ(kq_onvifs::search_record_by_month(&cell, &month), 0);
    EXPECT_EQ(kq_onvifs::search_record_by_day(nullptr, &day), 0);
    EXPECT_EQ(kq_onvifs::stop_search_record(&cell, 1), 0);
    // Freeing an empty cell, or a null pointer, does nothing.
    kq_onvifs::free_device(&cell);
    kq_onvifs::free_device(nullptr);

    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Recorder recorder;
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = sim.HttpPort();
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &recorder;
    param.on_status = &Recorder::OnStatus;
    // make_device returns a cell; only a weak_ptr is kept below, so the test itself never keeps
    // the device alive.
    cell = kq_onvifs::make_device(param);
    ASSERT_NE(cell, nullptr);
    const std::weak_ptr<kq_onvifs::device> watched = kq_onvifs::device_of(&cell);
    ASSERT_NE(watched.lock(), nullptr);
    watched.lock()->start();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.statuses.size() >= 2; }));

    // Both searches run their chains on the device's own client.
    EXPECT_EQ(kq_onvifs::search_record_by_month(&cell, &month), 1);
    EXPECT_EQ(kq_onvifs::search_record_by_day(&cell, &day), 2);
    EXPECT_EQ(kq_onvifs::search_record_by_month(&cell, nullptr), 0);
    // One GetRecordingSummary per search chain; both must be under way before any stop.
    ASSERT_TRUE(WaitOperation(sim, "GetRecordingSummary", 2));
    // Id 0 names no search, so 0 is returned.
    EXPECT_EQ(kq_onvifs::stop_search_record(&cell, 0), 0);
    EXPECT_EQ(kq_onvifs::stop_search_record(&cell, 1), 1);
    EXPECT_EQ(kq_onvifs::stop_search_record(&cell, 1), 1);  // already gone: nothing to stop
    // The second search is still in the device's map when the cell goes: freeing stops the
    // device, and the device ends with its last reference, its search with it.
    kq_onvifs::free_device(&cell);
    // free_device clears the caller's cell.
    EXPECT_EQ(cell, nullptr);
    // With the cell cleared, calls through it do nothing and return 0.
    EXPECT_EQ(kq_onvifs::search_record_by_month(&cell, &month), 0);
    // A chain still under way holds the device until it ends.
    kq_test::WaitUntil([&] { return watched.expired(); });
    EXPECT_TRUE(watched.expired());
    // Freeing the device added no status after 101.
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{0, 101}));
}

// A pool with two workers runs 50 tasks. drain waits until all of them have run, returns at once
// when nothing is queued, and leaves the pool able to take and run later submissions.
TEST(WorkPool, DrainRunsWhatIsQueuedAndTheNextSubmissionStartsAgain)
{
    kq_onvifs::work_pool pool(2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        // `ran` is captured by reference; it is atomic because both workers increment it.
        ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    }
    pool.drain();
    EXPECT_EQ(ran.load(), 50);
    pool.drain();  // nothing to do
    ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    pool.drain();
    EXPECT_EQ(ran.load(), 51);
}

// A device that was never started still hands out preview ids from 2, but its streams have no
// address to play, so commands return 0. After stop, the device no longer lists the stream, while
// the handle the test holds still answers.
TEST(DeviceConnection, PreviewIdsCountFromTwo)
{
    Recorder recorder;
    auto d = MakeDevice(recorder, "127.0.0.1", 80);
    kq_onvifs::preview_param preview{};
    EXPECT_EQ(d->start_preview(&preview), 2);
    EXPECT_EQ(d->start_preview(&preview), 3);
    EXPECT_EQ(d->start_preview(nullptr), 0);
    const auto stream = d->stream(3);
    ASSERT_NE(stream, nullptr);
    // Not connected: the device has no stream address for it, so nothing plays.
    EXPECT_EQ(stream->set_command(0), 0);
    d->stop();
    EXPECT_EQ(stream->set_command(0), 0);
    // The stop removed the device's streams; only handles held outside the device, like `stream`,
    // remain.
    EXPECT_EQ(d->stream(2), nullptr);
}

}  // namespace
