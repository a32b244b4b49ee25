// The recording search worker on a device that owns a handle opened against the simulated
// device: stop while the chain runs, after it ended and without a connection; the worker holding
// the device's last reference; a stop of a search waiting for another one's chain; a stop of the
// device during a search; many searches and a playback on one handle; a playback by time of the
// per-device client during a search.

#include "onvif/device/device.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_record.h"
#include "onvif/onvif_client/search_record.h"
#include "onvif/rtsp/rtsp_live.h"
#include "onvif/runtime/runtime.h"
#include "tests/support/ConnectionReady.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kq_onvifs::search_record;
using kq_test::Operations;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A device as the per-device client holds one: its client handle (null while not connected)
// and its map of searches, which it destroys with itself.
class FixtureDevice : public kq_onvifs::search_target
{
public:
    explicit FixtureDevice(std::shared_ptr<nvc_dev_handle> handle) : m_handle(std::move(handle)) {}

    ~FixtureDevice() override
    {
        std::map<search_record*, std::shared_ptr<search_record>> searches;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            searches.swap(m_searches);
        }
        searches.clear();
        if (onDestroyed) {
            onDestroyed();
        }
    }

    std::shared_ptr<nvc_dev_handle> client_handle() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handle;
    }

    void Keep(const std::shared_ptr<search_record>& search)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searches[search.get()] = search;
    }

    std::function<void()> onDestroyed;

private:
    std::mutex m_mutex;
    std::shared_ptr<nvc_dev_handle> m_handle;
    std::map<search_record*, std::shared_ptr<search_record>> m_searches;
};

// The library's runtime, from the start of a test to its end.
struct RunningLibrary
{
    RunningLibrary() : started(kq_onvifs::runtime::start()) {}
    ~RunningLibrary() { kq_onvifs::runtime::stop(); }
    RunningLibrary(const RunningLibrary&) = delete;
    RunningLibrary& operator=(const RunningLibrary&) = delete;
    const bool started;
};

class SearchRecordTest : public ::testing::Test
{
protected:
    void StartDevice(const Json::Value& settings = Json::Value(Json::objectValue))
    {
        Json::Value own = settings;
        own["auth"] = "digest";
        ASSERT_TRUE(sim.Start(own)) << sim.Error();
        int error = 0;
        nvc_dev_param param = sim.Param();
        handle.reset(nvc_dev_open(&param, &error), nvc_dev_close);
        ASSERT_TRUE(handle) << "error " << error;
        ASSERT_EQ(NVC_Get_profiles(handle.get()), 0);
        sim.ClearLog();
    }

    // Only the named operation answers after `seconds`.
    bool Delay(const char* op, double seconds)
    {
        Json::Value settings;
        settings["faults"]["delay"] = seconds;
        settings["fault_ops"].append(op);
        return sim.Set(settings);
    }

    bool WaitForLogged(const std::string& op, int count = 1)
    {
        const auto logged = [&] {
            int seen = 0;
            for (const Json::Value& entry : sim.Log()) {
                seen += entry["op"].asString() == op ? 1 : 0;
            }
            return seen >= count;
        };
        return kq_test::WaitUntil(logged, std::chrono::seconds(30), std::chrono::milliseconds(10));
    }

    int Logged(const std::string& op)
    {
        int seen = 0;
        for (const Json::Value& entry : sim.Log()) {
            seen += entry["op"].asString() == op ? 1 : 0;
        }
        return seen;
    }

    // The replay addresses the handle holds now (read under its recording lock).
    std::vector<std::string> ReplayAddresses()
    {
        std::lock_guard<nvc_recording_lock> guard(handle->recording_lock);
        std::vector<std::string> addresses;
        for (const nvc_replay_address& entry : handle->capa->extension.replay_addresses) {
            addresses.emplace_back(entry.address);
        }
        return addresses;
    }

    static kq_onvifs::search_month_request Month()
    {
        kq_onvifs::search_month_request request;
        std::memset(&request, 0x5a, sizeof(request));
        return request;
    }

    // The per-device client connected to a simulated device of `recordings` recordings, each
    // replay address answered after `replaySeconds`; it opens its own handle, not the one above.
    std::shared_ptr<kq_onvifs::device> ConnectDevice(int recordings, double replaySeconds)
    {
        Json::Value settings;
        settings["model"]["recordings"]["count"] = recordings;
        StartDevice(settings);
        handle.reset();
        if (HasFatalFailure() || !Delay("GetReplayUri", replaySeconds)) {
            ADD_FAILURE() << "the simulated device did not start";
            return nullptr;
        }
        auto device = ready.MakeDevice("127.0.0.1", sim.HttpPort(), kq_test::OnvifSim::kUser,
                                       kq_test::OnvifSim::kPassword);
        device->start();
        if (!ready.Wait(kq_test::kWaitLimit)) {
            ADD_FAILURE() << "the device did not connect";
            device->stop();
            return nullptr;
        }
        return device;
    }

    kq_test::OnvifSim sim;
    std::shared_ptr<nvc_dev_handle> handle;
    kq_test::ConnectionReady ready;
};

// A stop lets the call in flight finish and sends nothing after it, whichever call of the chain
// it meets. The call answers after 3 s, far longer than the test takes to stop once it saw the
// request.
TEST_F(SearchRecordTest, StopDuringACallEndsTheChainAfterThatCall)
{
    struct Row
    {
        const char* held;
        const char* sent;
    };
    const Row rows[] = {
        {"GetRecordingSummary", "GetRecordingSummary"},
        {"FindRecordings", "GetRecordingSummary,FindRecordings"},
        {"GetRecordingSearchResults",
         "GetRecordingSummary,FindRecordings,GetRecordingSearchResults"},
        {"GetReplayUri",
         "GetRecordingSummary,FindRecordings,GetRecordingSearchResults,GetReplayUri"},
    };
    StartDevice();
    auto device = std::make_shared<FixtureDevice>(handle);
    const auto request = Month();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.held);
        ASSERT_TRUE(Delay(row.held, 3));
        sim.ClearLog();
        auto search = std::make_shared<search_record>(device);
        ASSERT_EQ(search->start(&request), 0);
        ASSERT_TRUE(WaitForLogged(row.held));
        EXPECT_EQ(search->stop(), 0);
        EXPECT_EQ(Operations(sim.Log()), row.sent);
        // No replay address list is left that could pass for the whole one.
        EXPECT_TRUE(ReplayAddresses().empty());
        EXPECT_EQ(handle->capa->extension.replay_count, 0);
        EXPECT_EQ(search->stop(), 0) << "a second stop has nothing to wait for";
    }
    // A stopped search may start again and then asks everything.
    ASSERT_TRUE(sim.SetFaults(Json::Value(Json::objectValue)));
    sim.ClearLog();
    auto search = std::make_shared<search_record>(device);
    ASSERT_EQ(search->start(&request), 0);
    ASSERT_TRUE(kq_test::WaitUntil([this] { return ReplayAddresses().size() == 3; }));
    EXPECT_EQ(search->stop(), 0);
    EXPECT_EQ(Operations(sim.Log()),
              "GetRecordingSummary,FindRecordings,GetRecordingSearchResults,GetReplayUri,"
              "GetReplayUri,GetReplayUri");
    EXPECT_EQ(handle->capa->extension.replay_count, 3);
}

// Three recordings whose replay addresses each take 1 s: a stop while the first request is in
// flight waits for that request only, not for the two after it.
TEST_F(SearchRecordTest, StopAmongSlowReplayAddressesReturnsWithinOneExchange)
{
    StartDevice();
    ASSERT_TRUE(Delay("GetReplayUri", 1));
    auto device = std::make_shared<FixtureDevice>(handle);
    auto search = std::make_shared<search_record>(device);
    const auto request = Month();
    ASSERT_EQ(search->start(&request), 0);
    ASSERT_TRUE(WaitForLogged("GetReplayUri"));
    const int sentBefore = Logged("GetReplayUri");
    const auto before = Clock::now();
    EXPECT_EQ(search->stop(), 0);
    // The request in flight, at most: the whole chain would take 2.5 s more.
    EXPECT_LT(SecondsSince(before), 2.0);
    EXPECT_LE(Logged("GetReplayUri"), sentBefore + 1);
    EXPECT_LT(Logged("GetReplayUri"), 3);
    EXPECT_TRUE(ReplayAddresses().empty());
    EXPECT_EQ(handle->capa->extension.replay_count, 0);
}

TEST_F(SearchRecordTest, StopAfterTheChainEndedReturnsAtOnce)
{
    StartDevice();
    auto device = std::make_shared<FixtureDevice>(handle);
    auto search = std::make_shared<search_record>(device);
    kq_onvifs::search_day_request day;
    std::memset(&day, 1, sizeof(day));
    ASSERT_EQ(search->start(&day), 0);
    kq_test::WaitUntil([this] { return ReplayAddresses().size() == 3; }, std::chrono::seconds(30));
    ASSERT_EQ(ReplayAddresses().size(), 3u);
    // Any request from here on would wait 5 s.
    ASSERT_TRUE(Delay("GetRecordingSummary", 5));
    sim.ClearLog();
    const auto before = Clock::now();
    EXPECT_EQ(search->stop(), 0);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(4));
    EXPECT_EQ(Operations(sim.Log()), "");
}

TEST_F(SearchRecordTest, WithoutAHandleOrADeviceTheSearchEndsAtOnce)
{
    StartDevice();
    const auto request = Month();
    {
        // Not connected: the handle it may later get stays untouched.
        auto device = std::make_shared<FixtureDevice>(nullptr);
        auto search = std::make_shared<search_record>(device);
        ASSERT_EQ(search->start(&request), 0);
        EXPECT_EQ(search->stop(), 0);
    }
    {
        // The device is gone.
        auto device = std::make_shared<FixtureDevice>(handle);
        auto search = std::make_shared<search_record>(device);
        device.reset();
        ASSERT_EQ(search->start(&request), 0);
        EXPECT_EQ(search->stop(), 0);
    }
    {
        // A null request starts nothing.
        auto device = std::make_shared<FixtureDevice>(handle);
        auto search = std::make_shared<search_record>(device);
        EXPECT_EQ(search->start(static_cast<const kq_onvifs::search_month_request*>(nullptr)), 0);
        EXPECT_EQ(search->start(static_cast<const kq_onvifs::search_day_request*>(nullptr)), 0);
        EXPECT_EQ(search->stop(), 0);
    }
    EXPECT_EQ(Operations(sim.Log()), "");
    EXPECT_STREQ(handle->capa->extension.search_token, "");
    EXPECT_TRUE(handle->capa->extension.recording_tokens.empty());
    EXPECT_TRUE(handle->capa->extension.replay_addresses.empty());
}

TEST_F(SearchRecordTest, WorkerDroppingTheLastReferenceFreesTheDeviceOnItsThread)
{
    StartDevice();
    ASSERT_TRUE(Delay("FindRecordings", 0.3));
    std::mutex mutex;
    std::condition_variable changed;
    bool destroyed = false;
    std::thread::id destroyer;

    auto device = std::make_shared<FixtureDevice>(handle);
    handle.reset();  // the device owns the handle alone now
    device->onDestroyed = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        destroyed = true;
        destroyer = std::this_thread::get_id();
        changed.notify_all();
    };
    {
        auto search = std::make_shared<search_record>(device);
        const auto request = Month();
        ASSERT_EQ(search->start(&request), 0);
        device->Keep(search);  // the device's map holds the search from here on
    }
    ASSERT_TRUE(WaitForLogged("FindRecordings"));
    device.reset();  // the worker holds the last reference now

    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return destroyed; }));
    EXPECT_NE(destroyer, std::this_thread::get_id()) << "freed by the worker";
    lock.unlock();
    // The chain ran to its end before the device went.
    EXPECT_EQ(Logged("GetReplayUri"), 3);
}

// A playback by time on a device whose search is busy with twenty slow replay addresses (10 s
// of chain) stops that search after its request in flight and asks its own address.
TEST_F(SearchRecordTest, APlaybackDuringASearchDoesNotWaitForItsChain)
{
    const auto device = ConnectDevice(20, 0.5);
    ASSERT_NE(device, nullptr);
    sim.ClearLog();
    kq_onvifs::search_month_request month{};
    const int search = device->search_record_by_month(&month);
    ASSERT_GT(search, 0);
    ASSERT_TRUE(WaitForLogged("GetReplayUri", 2));

    kq_onvifs::playback_param playback{};
    playback.start_time = {2026, 2, 3, 4, 5, 6, 0};
    playback.end_time = {2026, 2, 3, 5, 0, 0, 0};
    const int sentBefore = Logged("GetReplayUri");
    const auto before = Clock::now();
    const int played = device->play_record_by_time(&playback);
    // The search's request in flight and the playback's own chain, with room to spare; the
    // search's chain would hold it 8 s more.
    EXPECT_LT(SecondsSince(before), 5.0);
    EXPECT_GT(played, 0);
    const auto stream = std::dynamic_pointer_cast<kq_onvifs::rtsp_live>(device->stream(played));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(
        stream->url(),
        "rtsp://127.0.0.1:554/recording?token=Recording_1&starttime=2026-2-3T4:5:6Z&endtime=2026-2-3T5:0:0Z");
    // At most the search's request in flight, then the playback's one.
    EXPECT_LE(Logged("GetReplayUri"), sentBefore + 2);
    std::string lastAsked;
    for (const Json::Value& entry : sim.Log()) {
        if (entry["op"].asString() == "GetReplayUri") {
            lastAsked = entry["detail"]["recording_token"].asString();
        }
    }
    EXPECT_EQ(lastAsked, "Recording_1") << "the playback asked its own address last";
    // The search keeps its id until it is stopped.
    EXPECT_TRUE(device->stop_search(search));
    device->stop();
}

// Two month searches of one device whose eight replay addresses take 1 s each: the second waits
// for the first's chain, and a stop of it returns at once rather than after that chain (7 s
// more), through the device's own search map; the first runs on to its whole list.
TEST_F(SearchRecordTest, StopOfASearchWaitingForAnotherReturnsAtOnce)
{
    const auto device = ConnectDevice(8, 1);
    ASSERT_NE(device, nullptr);
    const std::shared_ptr<nvc_dev_handle> client = device->client();
    ASSERT_NE(client, nullptr);
    sim.ClearLog();
    kq_onvifs::search_month_request month{};
    const int first = device->search_record_by_month(&month);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForLogged("GetReplayUri"));
    const int second = device->search_record_by_month(&month);
    ASSERT_GT(second, 0);

    const int sentBefore = Logged("GetReplayUri");
    const auto before = Clock::now();
    EXPECT_TRUE(device->stop_search(second));
    // Less than one replay address exchange, with room to spare.
    EXPECT_LT(SecondsSince(before), 2.0);
    EXPECT_LE(Logged("GetReplayUri"), sentBefore + 1);

    // The first chain holds the recording lock until it has ended.
    const auto whole = [&client] {
        std::lock_guard<nvc_recording_lock> guard(client->recording_lock);
        return client->capa->extension.replay_count == 8;
    };
    ASSERT_TRUE(kq_test::WaitUntil(whole, std::chrono::seconds(60)));
    {
        std::lock_guard<nvc_recording_lock> guard(client->recording_lock);
        const nvc_capa_extension& state = client->capa->extension;
        ASSERT_EQ(state.replay_addresses.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_NE(std::strstr(state.replay_addresses[i].address,
                                  ("Recording_" + std::to_string(i + 1)).c_str()),
                      nullptr)
                << state.replay_addresses[i].address;
        }
    }
    // The second search sent nothing (the device's connection watch may have asked its own).
    for (const char* op : {"GetRecordingSummary", "FindRecordings", "GetRecordingSearchResults"}) {
        EXPECT_EQ(Logged(op), 1) << op;
    }
    EXPECT_EQ(Logged("GetReplayUri"), 8);
    EXPECT_TRUE(device->stop_search(first));
    device->stop();
}

// A device stopped while its month search waits 0.5 s for each of forty replay addresses: the
// stop returns without waiting for the search, which sends nothing after its call in flight and
// then lets go of the device; the handle it held keeps no replay address list. Started again,
// the device runs a new search to its whole list. The library runs, as under KQOnvifInit: its
// main loop ends the stopped device's subscription with the handle the search holds.
TEST_F(SearchRecordTest, DeviceStopEndsItsRunningSearchAfterTheCallInFlight)
{
    const RunningLibrary library;
    ASSERT_TRUE(library.started);
    constexpr int kRecordings = 40;
    const auto device = ConnectDevice(kRecordings, 0.5);
    ASSERT_NE(device, nullptr);
    std::shared_ptr<nvc_dev_handle> client = device->client();
    ASSERT_NE(client, nullptr);
    sim.ClearLog();
    kq_onvifs::search_month_request month{};
    const int first = device->search_record_by_month(&month);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForLogged("GetReplayUri", 2));

    const int sentBefore = Logged("GetReplayUri");
    const auto before = Clock::now();
    device->stop();
    EXPECT_LT(SecondsSince(before), 2.0);
    // The worker's reference is the only other one; the rest of its chain would take 19 s.
    ASSERT_TRUE(kq_test::WaitUntil([&device] { return device.use_count() == 1; }));
    EXPECT_LE(Logged("GetReplayUri"), sentBefore + 1);
    {
        std::lock_guard<nvc_recording_lock> guard(client->recording_lock);
        EXPECT_TRUE(client->capa->extension.replay_addresses.empty());
        EXPECT_EQ(client->capa->extension.replay_count, 0);
    }
    client.reset();

    // The stop left nothing behind that would end a later search.
    ASSERT_TRUE(sim.SetFaults(Json::Value(Json::objectValue)));
    device->start();
    ASSERT_TRUE(kq_test::WaitUntil([&device] { return device->ready(); }));
    client = device->client();
    ASSERT_NE(client, nullptr);
    const int second = device->search_record_by_month(&month);
    ASSERT_GT(second, first);
    const auto whole = [&client] {
        std::lock_guard<nvc_recording_lock> guard(client->recording_lock);
        return client->capa->extension.replay_count == kRecordings;
    };
    EXPECT_TRUE(kq_test::WaitUntil(whole));
    EXPECT_TRUE(device->stop_search(first));
    EXPECT_TRUE(device->stop_search(second));
    device->stop();
}

// Ten searches and a playback-style chain on one handle at once: the recording lock keeps every
// chain whole, so the results a search asks for are always those of its own find.
TEST_F(SearchRecordTest, TenSearchesAndAPlaybackShareOneHandle)
{
    StartDevice();
    auto device = std::make_shared<FixtureDevice>(handle);
    std::vector<std::shared_ptr<search_record>> searches;
    const auto request = Month();
    for (int i = 0; i < 10; ++i) {
        searches.push_back(std::make_shared<search_record>(device));
        ASSERT_EQ(searches.back()->start(&request), 0);
        device->Keep(searches.back());
    }
    std::atomic<int> playbackFailures{0};
    std::thread playback([&] {
        for (int round = 0; round < 3; ++round) {
            std::lock_guard<nvc_recording_lock> guard(handle->recording_lock);
            nvc_dev_handle* dev = handle.get();
            int marker = 0;
            if (NVC_FindRecordings(dev) != 0 || NVC_GetRecordResults(dev) != 0 ||
                NVC_QueryRemotePlayback(dev, &marker) != 0) {
                ++playbackFailures;
                continue;
            }
            // What the chain left is whole while the lock is held.
            const nvc_capa_extension& state = dev->capa->extension;
            if (state.recording_count != 3 || state.replay_addresses.size() != 3 ||
                state.replay_count != 3 ||
                std::strstr(state.replay_addresses[2].address, state.recording_tokens[2].token) ==
                    nullptr) {
                ++playbackFailures;
            }
        }
    });
    playback.join();
    // A stop would end a search still waiting for the lock: every chain runs to its end first
    // (three replay addresses each for ten searches and three playback rounds).
    EXPECT_TRUE(WaitForLogged("GetReplayUri", 3 * 13));
    for (const auto& search : searches) {
        EXPECT_EQ(search->stop(), 0);
    }
    EXPECT_EQ(playbackFailures.load(), 0);
    EXPECT_EQ(ReplayAddresses().size(), 3u);

    // Every results request names the token of the find just before it.
    std::string lastFound;
    int finds = 0;
    for (const Json::Value& entry : sim.Log()) {
        if (entry["status"].asInt() != 200) {
            continue;
        }
        const std::string op = entry["op"].asString();
        if (op == "FindRecordings") {
            lastFound = entry["detail"]["search_token"].asString();
            ++finds;
        } else if (op == "GetRecordingSearchResults") {
            EXPECT_EQ(entry["detail"]["search_token"].asString(), lastFound);
        }
    }
    EXPECT_EQ(finds, 13);
    EXPECT_EQ(Logged("GetRecordingSummary"), 10);
}

}  // namespace
