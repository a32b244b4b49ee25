// The road handles of one device are closed exactly once when an earlier operation's outcome and
// a new operation's login log out at the same time. The order is fixed: the first operation's
// refused login is held on the device's thread at the logout seam (after the logout has taken
// the handles, before it closes them) while the second operation's login runs on a pool thread.
// The closes are counted through the ONVIF library's doubles and the network SDK stand-in.

#include "PipelineTestSupport.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WaitUntil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace pipeline_test;

namespace {

// The tag of the logout that follows a login result.
constexpr int kLogoutAfterLogin = 2789;
constexpr const char* kAddress = "10.1.1.20";
constexpr const char* kPassword = "S3cr3t-1";

// The seam: the first logout after a login result on the device's thread runs `whileHeld`
// before it goes on.
std::atomic<int> g_heldLogouts{0};
std::function<void(DeviceInfo*)> g_whileHeld;

void HoldFirstOutcome(DeviceInfo* device, int tag)
{
    if (tag != kLogoutAfterLogin || QThread::currentThread() != device->thread() ||
        g_heldLogouts.fetch_add(1) != 0) {
        return;
    }
    g_whileHeld(device);
}

// The ONVIF doubles' connection calls in order, heard on the calling threads.
class OnvifCalls
{
public:
    OnvifCalls()
    {
        onvif_double::SetCallObserver([this](const std::string& call) {
            if (call.rfind("KQOnvifConnection", 0) == 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_calls.push_back(call);
            }
        });
    }
    ~OnvifCalls() { onvif_double::SetCallObserver(nullptr); }
    int Count(const std::string& call) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_calls.begin(), m_calls.end(), call));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class RoadHandlesOnce : public ::testing::Test
{
protected:
    void SetUp() override
    {
        onvif_double::Reset();
        kqnet_testing::Reset();
        g_heldLogouts.store(0);
        DeviceInfo::SetLogoutSeam(&HoldFirstOutcome);
    }
    void TearDown() override
    {
        DeviceInfo::SetLogoutSeam(nullptr);
        g_whileHeld = nullptr;
        onvif_double::Reset();
        kqnet_testing::Reset();
    }

    // Runs a refused login and, while its outcome is held after taking the handles, a second
    // operation with the right password; waits until both have ended. False when the second
    // login never started while the first outcome was held.
    bool RunOverlapping(DeviceInfo& device, int operation,
                        const std::function<void()>& beforeSecond,
                        const std::function<bool()>& secondStarted)
    {
        bool startedWhileHeld = false;
        g_whileHeld = [&](DeviceInfo* held) {
            beforeSecond();
            held->SetOperationParams("admin", kPassword, "", "", "", "", "", 0, 0, 0, 0);
            held->SetStatus(StatusInWork);
            // The second login runs on a pool thread while this thread, the device's, waits.
            EXPECT_TRUE(QueueDeviceTask(operation, held));
            startedWhileHeld = kq_test::WaitUntil(secondStarted, std::chrono::seconds(10));
        };
        device.SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
        device.SetStatus(StatusInWork);
        EXPECT_TRUE(QueueDeviceTask(operation, &device));
        EXPECT_TRUE(
            PumpUntil([&] { return g_heldLogouts.load() >= 2 && device.WorkCount() == 0; }));
        PumpEvents();
        return startedWhileHeld;
    }
};

TEST_F(RoadHandlesOnce, NetworkSdkConnectionsOfOutcomeAndNextLoginStopOnce)
{
    UseRoad(true);
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kAddress, kPassword));
    auto device = MakeDevice(kAddress);
    const bool overlapped = RunOverlapping(
        *device, OpQueryVersion, [] {},
        [] { return kqnet_testing::CallsTo("KQNetConnectionStartEx").size() >= 2; });
    EXPECT_TRUE(overlapped) << "the second login did not start while the first outcome was held";

    const auto starts = kqnet_testing::CallsTo("KQNetConnectionStartEx");
    const auto stops = kqnet_testing::CallsTo("KQNetConnectionStop");
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(stops.size(), 2u) << "each connection is stopped once, and only once";
    std::vector<intptr_t> opened;
    for (const auto& start : starts) {
        EXPECT_NE(start.result, 0);
        opened.push_back(start.result);
    }
    std::vector<intptr_t> stopped;
    for (const auto& stop : stops) {
        EXPECT_EQ(stop.result, 1) << "a stop of a connection that was already stopped";
        stopped.push_back(stop.args.at(0));
    }
    std::sort(opened.begin(), opened.end());
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, opened);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    // The second operation ended with its own outcome, its road closed.
    EXPECT_EQ(device->Status(), StatusQueryDone);
    EXPECT_EQ(device->ConnectionHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(RoadHandlesOnce, OnvifConnectionsOfOutcomeAndNextLoginStopOnce)
{
    UseRoad(false);
    OnvifCalls calls;
    auto device = MakeDevice(kAddress);
    const SearchDevRsp record = kq_test::RecordBuilder(kAddress).WebPort(80);
    device->SetSearchInfo(&record, true);
    // The library refuses the first login while it starts, and takes the second.
    onvif_double::ConnectionState().answerDuringStart = 104;
    onvif_double::QueryRecord& query = onvif_double::QueryState();
    query.answer = {};
    query.answer.size = 460;
    query.answer.is_static = 1;
    const bool overlapped = RunOverlapping(
        *device, OpOnvifQueryNetwork,
        [] { onvif_double::ConnectionState().answerDuringStart = 101; },
        [&] { return calls.Count("KQOnvifConnectionStart") >= 2; });
    EXPECT_TRUE(overlapped) << "the second login did not start while the first outcome was held";

    ASSERT_TRUE(PumpUntil([&] { return calls.Count("KQOnvifConnectionStop") >= 2; }));
    // No event marks "no third stop": a short grace lets a stray one show.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(calls.Count("KQOnvifConnectionStart"), 2);
    EXPECT_EQ(calls.Count("KQOnvifConnectionStop"), 2) << "each connection is stopped once";
    EXPECT_EQ(device->Status(), StatusQueryDone);
    EXPECT_EQ(device->OnvifHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());
}

}  // namespace
