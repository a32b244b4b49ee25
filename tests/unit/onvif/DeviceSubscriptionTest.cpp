// The per-device client's event subscription over time, against the simulated device whose event
// clock only the test moves: a pull point is renewed before its term ends, and a subscription the
// device forgot (as a reboot makes it) is replaced once the device takes new ones. The waits are
// shortened; the tests wait for counters, never for time.

#include "onvif/device/device.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/runtime/runtime.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using kq_test::OnvifSim;
using kq_test::WaitUntil;

struct Alarms
{
    std::mutex mutex;
    std::condition_variable changed;
    int statuses = 0;
    int alarms = 0;

    static void KQ_CALL OnStatus(int, void* user)
    {
        auto* self = static_cast<Alarms*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->statuses;
        self->changed.notify_all();
    }
    static void KQ_CALL OnAlarm(int code, const void*, int, void* user)
    {
        auto* self = static_cast<Alarms*>(user);
        if (code == kq_onvifs::alarm_channel_status) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->alarms;
        self->changed.notify_all();
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return alarms;
    }
    // Waits (up to a minute: a hang shows as a failure) until `total` alarms came.
    bool WaitTotal(int total)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return alarms >= total; });
    }
    bool WaitMore(int count) { return WaitTotal(Count() + count); }
    bool WaitConnected()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return statuses >= 2; });
    }
};

std::shared_ptr<kq_onvifs::device> MakeDevice(Alarms& alarms, int port)
{
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = port;
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &alarms;
    param.on_alarm = &Alarms::OnAlarm;
    param.on_status = &Alarms::OnStatus;
    auto made = kq_onvifs::device::make(param);
    kq_onvifs::device_timing timing;
    timing.retry = std::chrono::milliseconds(20);
    timing.event_wait = std::chrono::milliseconds(20);
    timing.pull = std::chrono::milliseconds(100);
    made->set_timing(timing);
    return made;
}

Json::Value Motion()
{
    Json::Value message;
    message["topic"] = "tns1:VideoSource/MotionAlarm";
    message["source"]["Source"] = "VideoSourceToken_1";
    message["data"]["State"] = "true";
    message["time"] = "2024-01-02T03:04:05Z";
    Json::Value messages(Json::arrayValue);
    messages.append(message);
    return messages;
}

TEST(DeviceSubscription, APullPointIsRenewedBeforeItsTermEnds)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    OnvifSim sim;
    Json::Value settings;
    // A term of two seconds on the device's event clock; every pull delivers one alarm.
    settings["model"]["events"]["default_term"] = 2;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Alarms alarms;
    auto d = MakeDevice(alarms, sim.HttpPort());
    d->start();
    ASSERT_TRUE(alarms.WaitConnected());
    ASSERT_TRUE(alarms.WaitMore(1));

    const auto renewals = [&sim] {
        return sim.Model()["events"]["subscriptions"]["1"]["renewals"].asInt();
    };
    // Four times three quarters of the term: three terms go by, each renewal keeping it alive.
    for (int round = 0; round < 4; ++round) {
        const int before = renewals();
        ASSERT_TRUE(WaitUntil([&] { return renewals() > before; })) << round;
        sim.AdvanceClock(1.5);
    }
    EXPECT_TRUE(alarms.WaitMore(3));
    d->stop();
    const Json::Value events = sim.Model()["events"];
    EXPECT_EQ(sim.CountOf("CreatePullPointSubscription"), 1u);
    EXPECT_EQ(d->resubscriptions(), 0u);
    EXPECT_GE(events["clock"].asDouble(), 6.0);
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() == "Renew") {
            EXPECT_EQ(entry["detail"]["termination_time"].asString(), "PT2S");
        }
    }
    kq_onvifs::runtime::stop();
}

TEST(DeviceSubscription, APullPointTheDeviceForgotIsMadeAnew)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Alarms alarms;
    auto d = MakeDevice(alarms, sim.HttpPort());
    d->start();
    ASSERT_TRUE(alarms.WaitConnected());
    ASSERT_TRUE(alarms.WaitMore(1));

    // The device reboots: its subscriptions are gone and it refuses the first two new ones.
    ASSERT_TRUE(sim.DropSubscriptions(2));
    ASSERT_TRUE(WaitUntil([&] { return d->resubscriptions() >= 1; }));
    EXPECT_TRUE(alarms.WaitMore(3));
    d->stop();
    const Json::Value events = sim.Model()["events"];
    EXPECT_EQ(events["subscriptions_refused"].asInt(), 2);
    EXPECT_EQ(sim.CountOf("CreatePullPointSubscription"), 4u);
    EXPECT_EQ(d->resubscriptions(), 1u);
    kq_onvifs::runtime::stop();
}

TEST(DeviceSubscription, ANotificationSubscriptionTheDeviceForgotIsMadeAnew)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    kq_onvifs::notify_server& listener = kq_onvifs::notify_server::instance();
    ASSERT_TRUE(listener.start());
    OnvifSim sim;
    Json::Value settings;
    settings["model"]["capabilities"]["Events"]["WSPullPointSupport"] = false;
    ASSERT_TRUE(sim.Start(settings)) << sim.Error();
    Alarms alarms;
    auto d = MakeDevice(alarms, sim.HttpPort());
    d->start();
    ASSERT_TRUE(alarms.WaitConnected());
    ASSERT_TRUE(WaitUntil([&] { return sim.CountOf("SetSynchronizationPoint") >= 1; }));
    ASSERT_TRUE(sim.Notify(Motion())["ok"].asBool());
    ASSERT_TRUE(alarms.WaitTotal(1));

    // The device forgets the subscription; the renewal's fault leads to a new one, refused once.
    ASSERT_TRUE(sim.DropSubscriptions(1));
    ASSERT_TRUE(WaitUntil([&] { return d->resubscriptions() >= 1; }));
    const Json::Value posted = sim.Notify(Motion());
    EXPECT_TRUE(posted["ok"].asBool()) << posted.toStyledString();
    EXPECT_TRUE(alarms.WaitTotal(2));
    d->stop();
    EXPECT_EQ(sim.CountOf("Subscribe"), 3u);
    EXPECT_EQ(sim.Model()["events"]["subscriptions_refused"].asInt(), 1);
    listener.stop();
    kq_onvifs::runtime::stop();
}

}  // namespace

namespace {

TEST(DeviceTokens, AProfileTokenOfSixtyFourCharactersConnects)
{
    OnvifSim sim;
    const std::string token = "Profile_" + std::string(56, 'p');
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Json::Value profiles = sim.Model()["profiles"];
    profiles[0]["token"] = token;
    Json::Value change;
    change["model"]["profiles"] = profiles;
    ASSERT_TRUE(sim.Set(change));
    Alarms alarms;
    auto d = MakeDevice(alarms, sim.HttpPort());
    d->start();
    ASSERT_TRUE(alarms.WaitConnected());
    EXPECT_TRUE(d->ready());
    d->stop();
    // The stream address was asked for the profile the device named, whole.
    bool asked = false;
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() == "GetStreamUri" &&
            entry["fields"].toStyledString().find(token) != std::string::npos) {
            asked = true;
            EXPECT_EQ(entry["status"].asInt(), 200);
        }
    }
    EXPECT_TRUE(asked);
}

TEST(DeviceTokens, APresetTokenTheCallersRecordCannotHoldFailsTheCall)
{
    struct Case
    {
        size_t prefix;  // the device's preset tokens: this many characters and a digit
        int answer;
    };
    for (const Case c : {Case{30, 1}, Case{31, 0}, Case{63, 0}}) {
        SCOPED_TRACE(c.prefix);
        OnvifSim sim;
        Json::Value settings;
        settings["model"]["preset_token_prefix"] = std::string(c.prefix, 'T');
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        Alarms alarms;
        auto d = MakeDevice(alarms, sim.HttpPort());
        d->start();
        ASSERT_TRUE(alarms.WaitConnected());
        kq_onvifs::ptz_param record{};
        record.value = 3;
        record.speed = 50;
        record.preset_speed = 60;
        record.stay_time = 5;
        std::memset(record.token, 'x', sizeof record.token);
        EXPECT_EQ(d->ptz_control(91, &record), c.answer);
        d->stop();
        const std::string kept(record.token, strnlen(record.token, sizeof record.token));
        if (c.answer == 1) {
            EXPECT_EQ(kept, std::string(c.prefix, 'T') + "1");
        } else {
            EXPECT_EQ(kept, std::string(sizeof record.token, 'x')) << "never a cut token";
        }
    }
}

}  // namespace
