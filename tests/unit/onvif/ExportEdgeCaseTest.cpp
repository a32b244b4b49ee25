// The exports at their edges, one table: null and unknown arguments, calls before the device is
// ready, second stops, copy lengths, the host's time zone, the stream and search maps, the
// listener switch and the stubs; and the device queries behind GetServices and
// GetDeviceDateAndTime against the simulated device.

#include "onvif/KQOnvifs.h"
#include "onvif/device/device.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kq_test::OnvifSim;

// Collects the status codes the library reports through on_status, under one mutex, so the test
// thread can wait until a code has arrived a given number of times. Counting occurrences lets a
// test wait for the second connect_ready after a reconnect.
struct Statuses
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    // The library passes back the user_data of connect_param, which must be this Statuses object.
    // notify_all wakes every waiter so that it checks its count again.
    static void KQ_CALL On(int code, void* user)
    {
        auto* self = static_cast<Statuses*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->codes.push_back(code);
        self->changed.notify_all();
    }
    // Up to a minute: a hang shows as a failure.
    bool WaitForCount(int code, size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate runs under the lock, so a code pushed before the wait begins is still
        // counted. The call returns false only when the minute ends with the count still short.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return size_t(std::count(codes.begin(), codes.end(), code)) >= count;
        });
    }
    // Returns a copy taken under the lock, so the caller can read it while the callback thread may
    // still append.
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
};

// The statuses object must outlive the connection, because its address becomes the callback's user
// pointer.
kq_onvifs::connect_param ConnectTo(const OnvifSim& sim, Statuses& statuses)
{
    kq_onvifs::connect_param param{};
    param.host = "127.0.0.1";
    param.port = sim.HttpPort();
    param.user = OnvifSim::kUser;
    param.password = OnvifSim::kPassword;
    param.user_data = &statuses;
    param.on_status = &Statuses::On;
    return param;
}

// The library started for one test and released after it; the simulated device with it.
class ExportEdge : public ::testing::Test
{
protected:
    // An ASSERT failure in SetUp makes gtest skip the test body, so no export runs on a library
    // that did not start.
    void SetUp() override { ASSERT_EQ(KQOnvifInit(), 1); }
    void TearDown() override
    {
        // Runs before Release. It is also harmless when the test never connected or already
        // stopped, because Stop on a null variable does nothing.
        KQOnvifConnectionStop(&m_handle);
        KQOnvifRelease();
    }

    // A device of the simulator, connected and ready.
    void Connect(const Json::Value& settings = Json::Value(Json::objectValue))
    {
        // An ASSERT in a helper leaves only the helper, so callers wrap Connect in
        // ASSERT_NO_FATAL_FAILURE to end the test.
        ASSERT_TRUE(m_sim.Start(settings)) << m_sim.Error();
        const kq_onvifs::connect_param param = ConnectTo(m_sim, m_statuses);
        m_handle = KQOnvifConnectionStart(&param);
        ASSERT_NE(m_handle, nullptr);
        // The exports must run against a ready device, so this waits for the first connect_ready.
        ASSERT_TRUE(m_statuses.WaitForCount(kq_onvifs::connect_ready, 1));
    }

    OnvifSim m_sim;
    Statuses m_statuses;
    // Passed by address to the exports. Stop sets it back to null.
    kq_onvifs::device_handle* m_handle = nullptr;
};

// Operations the device log shows the parameter exports sent.
int CountOps(const Json::Value& log, const std::vector<std::string>& ops)
{
    // Adds one for each name in ops that matches an entry's "op". For example, a log of
    // GetNetworkInterfaces, GetNetworkProtocols, GetNetworkInterfaces counted for
    // {"GetNetworkInterfaces"} gives 2.
    int n = 0;
    for (const Json::Value& entry : log) {
        for (const std::string& op : ops) {
            n += entry["op"].asString() == op ? 1 : 0;
        }
    }
    return n;
}

TEST_F(ExportEdge, AConnectionWithNoTextsFailsAndIsTriedAgainUntilStopped)
{
    Statuses statuses;
    // Host, port, user and password all stay zero. Only the callback is set.
    kq_onvifs::connect_param param{};
    param.user_data = &statuses;
    param.on_status = &Statuses::On;
    kq_onvifs::device_handle* handle = KQOnvifConnectionStart(&param);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(statuses.WaitForCount(kq_onvifs::connect_lost, 1));
    KQOnvifConnectionStop(&handle);
    EXPECT_EQ(handle, nullptr);
    const std::vector<int> codes = statuses.Codes();
    // Retries may add further codes before Stop, so only the first two are checked.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], kq_onvifs::connect_attempt);
    EXPECT_EQ(codes[1], kq_onvifs::connect_lost);
    // A second stop finds the variable null and does nothing.
    KQOnvifConnectionStop(&handle);
    EXPECT_EQ(handle, nullptr);
    // A null parameter block yields no handle at all.
    EXPECT_EQ(KQOnvifConnectionStart(nullptr), nullptr);
}

TEST_F(ExportEdge, TheNetworkReadBeforeTheDeviceIsReadySendsNothing)
{
    Json::Value settings;
    settings["faults"]["delay"] = 1;  // the connection takes a while
    ASSERT_TRUE(m_sim.Start(settings)) << m_sim.Error();
    const kq_onvifs::connect_param param = ConnectTo(m_sim, m_statuses);
    m_handle = KQOnvifConnectionStart(&param);
    ASSERT_NE(m_handle, nullptr);
    kq_onvifs::network_param record;
    // Fills every byte with 0x5a, so any write by the library would show.
    std::memset(&record, 0x5a, sizeof record);
    kq_onvifs::param_request request{};
    request.type = kq_onvifs::param_type_network;
    request.query_record = &record;
    // The device is not yet ready, so the query answers 0.
    EXPECT_EQ(KQOnvifQueryParamEx(&m_handle, &request), 0);
    // Stops before the checks, so the record and the log are read with no connection left running.
    KQOnvifConnectionStop(&m_handle);
    EXPECT_EQ(record.size, 0x5a5a5a5a) << "the record was touched";
    // The read would begin with the interfaces, which the connection itself never asks for (it
    // does read the protocols).
    const Json::Value log = m_sim.Log();
    EXPECT_EQ(CountOps(log, {"GetNetworkInterfaces"}), 0) << kq_test::Operations(log);
    const std::vector<int> codes = m_statuses.Codes();
    // Confirms that the query above really ran before the device became ready.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(kq_onvifs::connect_ready)), 0);
}

TEST_F(ExportEdge, UnknownAndInertTypeCodesAnswerZeroOnAReadyDevice)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Drops the requests of the connection itself, so only those made by the loop below are
    // counted.
    m_sim.ClearLog();
    kq_onvifs::network_param record{};
    // Each code is either unknown or takes no action. All three exports must answer 0 for each of
    // them.
    for (const int type : {999, 0, -1, 505, 508, 516, 524, 570, 571, 587}) {
        kq_onvifs::param_request request{};
        request.type = type;
        request.set_record = &record;
        request.query_record = &record;
        // Every record pointer is set, so a 0 cannot come from a missing record.
        request.user_data = &record;
        EXPECT_EQ(KQOnvifQueryParam(&m_handle, &request), 0) << type;
        EXPECT_EQ(KQOnvifQueryParamEx(&m_handle, &request), 0) << type;
        EXPECT_EQ(KQOnvifSetParam(&m_handle, &request), 0) << type;
    }
    EXPECT_EQ(CountOps(m_sim.Log(), {"GetNetworkInterfaces", "GetNetworkProtocols",
                                     "SetNetworkProtocols", "GetDeviceInformation"}),
              0);
    kq_onvifs::param_request network{};
    network.type = kq_onvifs::param_type_network;
    EXPECT_EQ(KQOnvifQueryParamEx(&m_handle, nullptr), 0);
    // A network request with no query_record answers 0 even on a ready device.
    EXPECT_EQ(KQOnvifQueryParamEx(&m_handle, &network), 0) << "no record to fill";
    kq_onvifs::device_handle* none = nullptr;
    network.query_record = &record;
    // Both a null handle variable and a null pointer to one answer 0.
    EXPECT_EQ(KQOnvifQueryParamEx(&none, &network), 0);
    EXPECT_EQ(KQOnvifQueryParamEx(nullptr, &network), 0);
}

TEST_F(ExportEdge, DevInfoCopiesAtMostItsRecordAndNothingForNoLength)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Row
    {
        int length;
        size_t copied;
    };
    // Each row gives a length and the bytes expected to be written. A length above the record's
    // size copies only the record, so 5000 yields 1232. Negative and zero lengths copy nothing but
    // still return true.
    for (const Row row : {Row{10, 10}, Row{5000, 1232}, Row{-1, 0}, Row{0, 0}}) {
        // The 6000-byte buffer is larger than any length tried, so a write past the record stays
        // inside it and shows up.
        std::vector<unsigned char> out(6000, 0xee);
        EXPECT_TRUE(KQOnvifGetDevInfo(&m_handle, out.data(), row.length)) << row.length;
        size_t touched = 0;
        while (touched < out.size() && out[touched] != 0xee) {
            ++touched;
        }
        // The record starts with the device class (2: one video source), then zero.
        if (row.copied > 0) {
            EXPECT_EQ(out[0], 2) << row.length;
            EXPECT_EQ(out[row.copied - 1] != 0xee, true) << row.length;
        }
        // Every byte from the expected count onward must still hold the fill. ASSERT stops at the
        // first stray byte.
        for (size_t i = row.copied; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0xee) << "length " << row.length << " wrote byte " << i;
        }
    }
    kq_onvifs::dev_info info{};
    ASSERT_TRUE(KQOnvifGetDevInfo(&m_handle, &info, int(sizeof info)));
    EXPECT_STREQ(info.model, "IPC-S1");
    EXPECT_STREQ(info.mac, "00:11:22:33:44:55");
    EXPECT_EQ(info.channel_count, 1);
    // A null buffer still answers true.
    EXPECT_TRUE(KQOnvifGetDevInfo(&m_handle, nullptr, 100));
    kq_onvifs::device_handle* none = nullptr;
    // A null handle answers false.
    EXPECT_FALSE(KQOnvifGetDevInfo(&none, &info, int(sizeof info)));
}

TEST(ExportTimeZone, WritesTheHostsOffsetToUtc)
{
    struct Row
    {
        const char* tz;
        const char* expected;
    };
    // TZ is process-wide, so its value is kept and restored after the loop.
    const char* kept = std::getenv("TZ");
    // A copy is needed because setenv may make the getenv pointer invalid.
    const std::string saved = kept != nullptr ? kept : "";
    // POSIX TZ texts name the offset west of UTC.
    for (const Row row :
         {Row{"UTC0", "+00:00"}, Row{"<-0330>3:30", "-03:30"}, Row{"<+0530>-5:30", "+05:30"},
          Row{"<+09>-9", "+09:00"}, Row{"<-10>10", "-10:00"}}) {
        setenv("TZ", row.tz, 1);
        char out[16];
        // Fills the buffer with 'x' so that a write past the text shows in out[7].
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(KQOnvifGetLocalTimeZone(out), 0);
        EXPECT_STREQ(out, row.expected) << row.tz;
        // The longest answer, such as "+05:30", is 6 characters plus its terminator, so byte 7
        // must be untouched. For example, "<+0530>-5:30" lies five and a half hours east and comes
        // out as +05:30.
        EXPECT_EQ(out[7], 'x') << "more than 7 bytes written for " << row.tz;
    }
    if (kept != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library read the restored TZ, so later tests see the host's own zone.
    tzset();
}

TEST_F(ExportEdge, StreamCommandsAndStopsActOnlyOnTheStreamsTheDeviceHolds)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&m_handle, 0), 0);
    // Command 0 answers 0 and command 3 answers 1, even while the device holds no stream.
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&m_handle, 3), 1) << "no streams: still 1";
    kq_onvifs::device_handle* none = nullptr;
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&none, 3), 0);
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(nullptr, 3), 0);

    kq_onvifs::preview_param preview{};
    preview.channel = 1;
    const int id = KQOnvifStartPreview(&m_handle, &preview);
    ASSERT_GE(id, 2);
    // Gives the shared device behind the handle, so the test can inspect its stream map directly.
    const std::shared_ptr<kq_onvifs::device> target = kq_onvifs::device_of(&m_handle);
    // Zero, negative and unknown ids must each leave the running preview in place.
    for (const int other : {0, -5, id + 100}) {
        KQOnvifStopPreview(&m_handle, other);
        EXPECT_NE(target->stream(id), nullptr) << "stop of " << other;
    }
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&m_handle, 3), 1);
    KQOnvifStopPreview(&m_handle, id);
    // Stopping with its own id removes the stream.
    EXPECT_EQ(target->stream(id), nullptr);
    EXPECT_FALSE(KQOnvifStopPlayRecord(&m_handle, 0));
    // StopPlayRecord answers false for 0 and true for this id, which the map no longer holds.
    EXPECT_TRUE(KQOnvifStopPlayRecord(&m_handle, id)) << "also for an id the map lacks";

    // A live stream by address: its own device, no ONVIF connection.
    EXPECT_EQ(KQOnvifStartRtspLive(nullptr), nullptr);
    kq_onvifs::rtsp_live_param live{};
    live.url = "rtsp://127.0.0.1:8554/live";
    kq_onvifs::device_handle* live_handle = KQOnvifStartRtspLive(&live);
    ASSERT_NE(live_handle, nullptr);
    // A device started from an address holds its stream under id 1.
    EXPECT_NE(kq_onvifs::device_of(&live_handle)->stream(1), nullptr);
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&live_handle, 0), 0);
    EXPECT_EQ(KQOnvifSetRTSPLiveCommand(&live_handle, 1), 1);
    KQOnvifStopRtspLive(&live_handle);
    EXPECT_EQ(live_handle, nullptr);
}

TEST_F(ExportEdge, ARecordingSearchIsStoppedByTheIdItWasGiven)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    kq_onvifs::record_search_param request{};
    EXPECT_EQ(KQOnvifSearchRecordByMonth(&m_handle, nullptr), nullptr);
    void* month = KQOnvifSearchRecordByMonth(&m_handle, &request);
    void* day = KQOnvifSearchRecordByDay(&m_handle, &request);
    ASSERT_NE(month, nullptr);
    ASSERT_NE(day, nullptr);
    // The returned pointers carry integer ids, which are cast back to int to pass to the stop
    // export.
    const int month_id = int(reinterpret_cast<intptr_t>(month));
    const int day_id = int(reinterpret_cast<intptr_t>(day));
    EXPECT_NE(month_id, day_id);
    // Ids 0 and -1 answer 0.
    EXPECT_EQ(KQOnvifStopSearchRecord(&m_handle, 0), 0);
    EXPECT_EQ(KQOnvifStopSearchRecord(&m_handle, -1), 0);
    EXPECT_EQ(KQOnvifStopSearchRecord(&m_handle, month_id), 1);
    const std::shared_ptr<kq_onvifs::device> target = kq_onvifs::device_of(&m_handle);
    EXPECT_FALSE(target->stop_search(month_id)) << "the month search is gone";
    // This call ends the day search as well. Only the month search was stopped through the export.
    EXPECT_TRUE(target->stop_search(day_id)) << "the day search stays until its own stop";
    EXPECT_EQ(KQOnvifStopSearchRecord(&m_handle, month_id), 1) << "an id no longer held";
    kq_onvifs::device_handle* none = nullptr;
    // A null handle answers 0 even for a valid id.
    EXPECT_EQ(KQOnvifStopSearchRecord(&none, day_id), 0);
}

TEST_F(ExportEdge, TheListenerSwitchAndTheStubs)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Init started the listener.
    EXPECT_EQ(KQOnvifAlarmSubscribe(&m_handle, 1), -1);
    // Switching off succeeds once. A second switch-off answers -1.
    EXPECT_EQ(KQOnvifAlarmSubscribe(&m_handle, 0), 0);
    EXPECT_EQ(KQOnvifAlarmSubscribe(&m_handle, 0), -1);
    // Listens again on its port, which the simulator (started after it) must not hold.
    EXPECT_EQ(KQOnvifAlarmSubscribe(&m_handle, 1), 0);
    kq_onvifs::device_handle* none = nullptr;
    // A null handle answers -1 whatever the switch.
    EXPECT_EQ(KQOnvifAlarmSubscribe(&none, 1), -1);
    EXPECT_TRUE(KQOnvifSubscribeAlarm(&m_handle, "127.0.0.1", 0));
    EXPECT_TRUE(KQOnvifUnsubscribeAlarm(&m_handle, "127.0.0.1", 0));
    // After Unsubscribe the listener is off, so switching it off again answers -1.
    EXPECT_EQ(KQOnvifAlarmSubscribe(&m_handle, 0), -1) << "the unsubscription stopped it";
    EXPECT_FALSE(KQOnvifSubscribeAlarm(nullptr, "127.0.0.1", 0));
    EXPECT_FALSE(KQOnvifUnsubscribeAlarm(&none, "127.0.0.1", 0));
    // The stubs take any arguments. Each of these values gets 0 or false.
    for (const int a : {0, 1, -7}) {
        EXPECT_EQ(KQOnvifRemoteTest(a, -a), 0);
        EXPECT_FALSE(KQOnvifGetDevPages(-a, a));
    }
    EXPECT_EQ(KQOnvifPTZControl(&m_handle, 1, nullptr), -1);
    EXPECT_EQ(KQOnvifAsyncCapture(&none, 1), 0);
}

TEST_F(ExportEdge, ServicesNameFirmwareUpgradeAndTheOsdOfTheMediaServiceInUse)
{
    unsigned char out[2] = {0xee, 0xee};
    kq_onvifs::device_handle* none = nullptr;
    // A null handle answers false before any device exists.
    EXPECT_FALSE(KQOnvifGetServices(&none, out));
    Json::Value settings;
    // The two services disagree on OSD, so the answer shows which one was read.
    settings["model"]["media2_caps"]["OSD"] = false;
    settings["model"]["media_caps"]["OSD"] = true;
    ASSERT_NO_FATAL_FAILURE(Connect(settings));
    ASSERT_TRUE(KQOnvifGetServices(&m_handle, out));
    // The device offers media2: its flag counts, not that of the media service.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);

    Json::Value osd;
    osd["model"]["media2_caps"]["OSD"] = true;
    // Changes the running simulator's model. The library sees the change only after it reconnects.
    ASSERT_TRUE(m_sim.Set(osd));
    KQOnvifReconnect(&m_handle);
    // The first connect_ready was already counted, so this waits for a second one.
    ASSERT_TRUE(m_statuses.WaitForCount(kq_onvifs::connect_ready, 2));
    ASSERT_TRUE(KQOnvifGetServices(&m_handle, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
}

TEST_F(ExportEdge, DeviceDateAndTimeComesWholeFromTheDeviceClock)
{
    Json::Value settings;
    // The fixed UTC clock as year, month, day, hour, minute and second.
    settings["model"]["time"]["fixed_utc"] = Json::Value(Json::arrayValue);
    for (const int part : {2026, 3, 4, 5, 6, 7}) {
        settings["model"]["time"]["fixed_utc"].append(part);
    }
    settings["model"]["time"]["tz"] = "CET-1CEST,M3.5.0,M10.5.0/3";
    ASSERT_NO_FATAL_FAILURE(Connect(settings));
    kq_onvifs::date_time_info clock;
    // Fills the record with 0x5a, so any field left unwritten would show.
    std::memset(&clock, 0x5a, sizeof clock);
    ASSERT_TRUE(KQOnvifGetDeviceDateAndTime(&m_handle, &clock));
    EXPECT_STREQ(clock.time_zone, "CET-1CEST,M3.5.0,M10.5.0/3");
    // The year 2026 is reported as 26.
    EXPECT_EQ(clock.year, 26);
    EXPECT_EQ(clock.month, 3);
    EXPECT_EQ(clock.day, 4);
    EXPECT_EQ(clock.hour, 5);
    EXPECT_EQ(clock.minute, 6);
    EXPECT_EQ(clock.second, 7);
    EXPECT_EQ(clock.date_time_type, 0);
    EXPECT_EQ(clock.zero2[0], 0) << "the whole record comes from a zeroed one";
    // A null record answers false.
    EXPECT_FALSE(KQOnvifGetDeviceDateAndTime(&m_handle, nullptr));
    kq_onvifs::device_handle* none = nullptr;
    EXPECT_FALSE(KQOnvifGetDeviceDateAndTime(&none, &clock));
}

}  // namespace
