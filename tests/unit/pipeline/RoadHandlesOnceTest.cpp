// A new operation's login that runs while an earlier operation's outcome logs out: on every road
// each handle is closed exactly once, no call is made on a closed handle, and the new operation
// ends with its own result. The order is fixed: the first operation's refused login is held on
// the device's thread at a logout seam, either as the logout begins (after the outcome's owner
// check, before it takes its handles) or once it has taken them, while the second operation's
// login runs on a pool thread until its start has returned; the second road's answer is held
// back until the first outcome has ended. The calls are read from the network SDK stand-in, the
// ONVIF library's doubles and the SDK wrapper stand-in (against the simulated device).

#include "PipelineTestSupport.h"
#include "RoadCallRecords.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/http/HttpSimFixture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace pipeline_test;
using Stage = DeviceInfo::LogoutStage;

namespace {

// The tag of the logout that follows a login result.
constexpr int kLogoutAfterLogin = 2789;
constexpr const char* kWrongPassword = "wrong-S3cr3t";

// The seam: the first logout after a login result on the device's thread runs `whileHeld` at the
// chosen stage before it goes on; every such logout at that stage is counted.
std::atomic<Stage> g_holdStage{Stage::Entered};
std::atomic<int> g_heldLogouts{0};
std::function<void(DeviceInfo*)> g_whileHeld;

void HoldFirstOutcome(DeviceInfo* device, int tag, Stage stage)
{
    if (stage != g_holdStage.load() || tag != kLogoutAfterLogin ||
        QThread::currentThread() != device->thread() || g_heldLogouts.fetch_add(1) != 0) {
        return;
    }
    g_whileHeld(device);
}

// The program's own steps, with a count of the login starts that have returned.
std::atomic<int> g_startsReturned{0};

DeviceStepTable CountingSteps()
{
    DeviceStepTable table = DefaultDeviceSteps();
    // The export's step writes nothing here: on the SDK wrapper's road it is the operation that
    // needs nothing beyond the login.
    table.exportParams = [](DeviceInfo*) {};
    table.connectDevice = [](DeviceInfo* device) {
        const bool started = DefaultDeviceSteps().connectDevice(device);
        g_startsReturned.fetch_add(1);
        return started;
    };
    return table;
}

enum class RoadKind { NetworkSdk, Onvif, SdkWrapper };

// One road: a device whose first login is refused and whose second is taken, the second
// operation (its step uses the road) and how it ends, the hold on the road's answers to logins
// started from then on, and the record of the road's handles.
struct Road
{
    int operation = 0;
    int statusAfter = 0;
    std::string password;
    std::function<std::unique_ptr<DeviceInfo>()> makeDevice;
    std::function<void()> acceptNext;
    std::function<void()> holdAnswers = [] {};
    std::function<void()> releaseAnswers = [] {};
    std::function<std::vector<kq_test::HandleEvent>()> events;
};

Road MakeRoad(RoadKind kind)
{
    Road road;
    switch (kind) {
    case RoadKind::NetworkSdk:
        road.operation = OpQueryVersion;
        road.statusAfter = StatusQueryDone;
        road.password = kDevicePassword;
        road.makeDevice = [] {
            UseRoad(true);
            kqnet_testing::AddDevice(kqnet_testing::MakeDevice(kDeviceAddress, kDevicePassword));
            return MakeDevice(kDeviceAddress);
        };
        road.acceptNext = [] {};
        road.holdAnswers = [] { kqnet_testing::HoldConnectCallbacks(); };
        road.releaseAnswers = [] { kqnet_testing::ReleaseConnectCallbacks(); };
        road.events = &NetworkSdkConnectionEvents;
        break;
    case RoadKind::Onvif:
        road.operation = OpOnvifQueryNetwork;
        road.statusAfter = StatusQueryDone;
        road.password = kDevicePassword;
        road.makeDevice = [] {
            UseRoad(false);
            auto device = MakeDevice(kDeviceAddress);
            const SearchDevRsp record = kq_test::RecordBuilder(kDeviceAddress).WebPort(80);
            device->SetSearchInfo(&record, true);
            // The library refuses the first login while it starts, and takes the second.
            onvif_double::ConnectionState().answerDuringStart = 104;
            onvif_double::QueryRecord& query = onvif_double::QueryState();
            query.answer = {};
            query.answer.size = 460;
            query.answer.is_static = 1;
            return device;
        };
        // The library's answer comes during the start; the device takes it as an event, after
        // the outcome it is held in.
        road.acceptNext = [] { onvif_double::ConnectionState().answerDuringStart = 101; };
        road.events = &OnvifConnectionEvents;
        break;
    case RoadKind::SdkWrapper:
        // The export, without its step, needs nothing beyond the login.
        road.operation = OpExportParam;
        road.statusAfter = StatusLoggedIn;
        road.password = http_test::kPassword;
        road.makeDevice = [] {
            UseRoad(false);
            return MakeDevice(http_test::kDeviceIp);
        };
        road.acceptNext = [] {};
        road.holdAnswers = [] { kqsdkwrapper_testing::HoldLoginReplies(); };
        road.releaseAnswers = [] { kqsdkwrapper_testing::ReleaseLoginReplies(); };
        road.events = &SdkWrapperDeviceEvents;
        break;
    }
    return road;
}

class RoadHandlesOnce : public ::testing::TestWithParam<std::tuple<RoadKind, Stage>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http_test::Simulator().IsRunning());
        http_test::ResetSimulator();
        onvif_double::Reset();
        kqnet_testing::Reset();
        kqsdkwrapper_testing::ClearCalls();
        g_heldLogouts.store(0);
        g_startsReturned.store(0);
        g_holdStage.store(std::get<1>(GetParam()));
        m_steps = CountingSteps();
        SetDeviceSteps(&m_steps);
        DeviceInfo::SetLogoutSeam(&HoldFirstOutcome);
    }
    void TearDown() override
    {
        kqsdkwrapper_testing::ReleaseLoginReplies();
        DeviceInfo::SetLogoutSeam(nullptr);
        SetDeviceSteps(nullptr);
        g_whileHeld = nullptr;
        onvif_double::Reset();
        kqnet_testing::Reset();
    }

    DeviceStepTable m_steps{};
};

TEST_P(RoadHandlesOnce, NewLoginDuringAnEarlierOutcomeClosesEachHandleOnce)
{
    const Road road = MakeRoad(std::get<0>(GetParam()));
    auto device = road.makeDevice();
    bool startedWhileHeld = false;
    g_whileHeld = [&](DeviceInfo* held) {
        road.acceptNext();
        road.holdAnswers();
        held->SetOperationParams("admin", QString::fromStdString(road.password), "", "", "", "", "",
                                 0, 0, 0, 0);
        held->SetStatus(StatusInWork);
        // The second login runs on a pool thread while this thread, the device's, waits. The
        // first operation holds the device until its logout has returned: the second is
        // submitted past that refusal, to the pipeline's own guards behind it.
        SubmitBehindTheHold(road.operation, held);
        startedWhileHeld = kq_test::WaitUntil([] { return g_startsReturned.load() >= 2; },
                                              std::chrono::seconds(10));
    };
    device->SetOperationParams("admin", kWrongPassword, "", "", "", "", "", 0, 0, 0, 0);
    device->SetStatus(StatusInWork);
    ASSERT_TRUE(QueueDeviceTask(road.operation, device.get()));
    // Once the first outcome has ended, the second road answers; then both outcomes have logged
    // out, and nothing holds the device any more.
    bool released = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (startedWhileHeld && !released) {
            road.releaseAnswers();
            released = true;
        }
        return g_heldLogouts.load() >= 2 && device->WorkCount() == 0;
    }));
    PumpEvents();

    EXPECT_TRUE(startedWhileHeld) << "the second login did not start while the first was held";
    const std::vector<kq_test::HandleEvent> events = road.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const kq_test::HandleEvent& event) {
                                return event.use == kq_test::HandleUse::Opened;
                            }),
              2);
    EXPECT_EQ(kq_test::HandleFaults(events), std::vector<std::string>{});
    // The second operation ended with its own result, and nothing of either road is open.
    EXPECT_EQ(device->Status(), road.statusAfter);
    EXPECT_EQ(device->ConnectionHandle(), nullptr);
    EXPECT_EQ(device->OnvifHandle(), nullptr);
    EXPECT_EQ(device->SdkDeviceHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<RoadKind, Stage>>& info)
{
    static const char* const kRoads[] = {"NetworkSdk", "Onvif", "SdkWrapper"};
    const char* stage =
        std::get<1>(info.param) == Stage::Entered ? "BeforeTheOutcomeTakes" : "AfterItTook";
    return std::string(kRoads[int(std::get<0>(info.param))]) + stage;
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadHandlesOnce,
                         ::testing::Combine(::testing::Values(RoadKind::NetworkSdk, RoadKind::Onvif,
                                                              RoadKind::SdkWrapper),
                                            ::testing::Values(Stage::Entered, Stage::HandlesTaken)),
                         CaseName);

}  // namespace
