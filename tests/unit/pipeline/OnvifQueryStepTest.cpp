// Operation 9, the ONVIF network query, with the library's query export replaced by its double
// (tests/support/KQOnvifsDoubles.h).

#include "PipelineTestSupport.h"
#include "core/device/DevicePipeline.h"
#include "core/device/DeviceTasks.h"
#include "onvif/KQOnvifs.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/RecordBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace pipeline_test;

namespace {

// A reference to the double's query state, bound once for the whole file. Each test writes its
// answer and result through it, and onvif_double::Reset() in SetUp runs before every fixture test.
onvif_double::QueryRecord& g_onvif = onvif_double::QueryState();

class OnvifQueryStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(false);
        onvif_double::Reset();
        // Stands in for the connection: the device is flagged connected and connect code 101 is
        // posted, the same code the change tests have the double answer with, so the operation
        // reaches its query step.
        m_recorder.onConnect = [](DeviceInfo* d) {
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
    }

    // Queues operation 9, lets the recorder run the queued work on its worker, then pumps events
    // so posted results land on the device. The work count must be back to 0 before the status is
    // read.
    int Run(DeviceInfo& device)
    {
        device.SetStatus(StatusInWork);
        EXPECT_TRUE(QueueDeviceTask(OpOnvifQueryNetwork, &device));
        m_recorder.RunQueuedOnWorker();
        PumpEvents();
        EXPECT_EQ(device.WorkCount(), 0);
        return device.Status();
    }

    StepRecorder m_recorder;
};

TEST_F(OnvifQueryStepTest, AnswerUpdatesTheFoundRecord)
{
    struct Case
    {
        uint8_t isStatic;
        int mode;
    };
    // Each case pairs the record's is_static byte with the table's network mode: 1 gives mode 2
    // and 0 (dhcp 1) gives mode 0.
    for (const Case& c : {Case{1, 2}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.isStatic));
        auto device = MakeDevice("10.1.1.20");
        // Cleared first, so no field of an earlier case carries over. The size 460 matches what
        // the step itself writes before the call.
        g_onvif.answer = {};
        g_onvif.answer.size = 460;
        const uint8_t ip[4] = {192, 168, 200, 255};
        const uint8_t mask[4] = {255, 255, 0, 0};
        const uint8_t gateway[4] = {192, 168, 0, 1};
        std::memcpy(g_onvif.answer.ip, ip, 4);
        std::memcpy(g_onvif.answer.netmask, mask, 4);
        std::memcpy(g_onvif.answer.gateway, gateway, 4);
        g_onvif.answer.http_port = 8080;
        g_onvif.answer.is_static = c.isStatic;
        g_onvif.answer.dhcp = c.isStatic ? 0 : 1;

        EXPECT_EQ(Run(*device), StatusQueryDone);
        // The request asks for type 511 and has no set record, so it is a pure query. On entry the
        // record's size was 460 and every other byte was zero.
        EXPECT_EQ(g_onvif.request.type, 511);
        EXPECT_EQ(g_onvif.request.set_record, nullptr);
        EXPECT_EQ(g_onvif.request.on_result, nullptr);
        EXPECT_EQ(g_onvif.sizeOnEntry, 460);
        EXPECT_TRUE(g_onvif.restZeroOnEntry);
        EXPECT_EQ(device->GetIP(), "192.168.200.255");
        EXPECT_EQ(device->GetNetmask(), "255.255.0.0");
        EXPECT_EQ(device->GetGateway(), "192.168.0.1");
        EXPECT_EQ(device->SearchInfo().nWebPort, 8080);
        EXPECT_EQ(device->SearchInfo().nNetworkMode, c.mode);
    }
}

TEST_F(OnvifQueryStepTest, AnyResultButOneFailsAndKeepsTheRecord)
{
    // Only result 1 counts as success; 0, 2 and -1 each fail. The device keeps the address and web
    // port it had before.
    for (int result : {0, 2, -1}) {
        SCOPED_TRACE(result);
        auto device = MakeDevice("10.1.1.20");
        g_onvif.result = result;
        g_onvif.answer.is_static = 1;
        EXPECT_EQ(Run(*device), StatusQueryFailed);
        EXPECT_EQ(device->GetIP(), "10.1.1.20");
        EXPECT_EQ(device->SearchInfo().nWebPort, 80);
    }
}

// On the ONVIF road, through the program's own steps and worker pool: a second operation asked
// while the first one's connection has not answered is refused and sends nothing; the first
// login's deadline closes its connection and frees the device, and the second operation, asked
// again, opens its own and ends with its own outcome.
TEST(OnvifRoadPipelineTest, UnansweredLoginEndsByItsDeadlineBeforeTheNextOperation)
{
    UseRoad(false);
    onvif_double::Reset();
    std::mutex callsMutex;
    std::vector<std::string> calls;
    // Records only calls whose names begin with "KQOnvifConnection" (rfind at position 0), so just
    // starts and stops are compared.
    onvif_double::SetCallObserver([&](const std::string& call) {
        if (call.rfind("KQOnvifConnection", 0) == 0) {
            std::lock_guard<std::mutex> lock(callsMutex);
            calls.push_back(call);
        }
    });
    // Copies the list under the lock, since the observer runs on worker threads.
    auto callsSoFar = [&] {
        std::lock_guard<std::mutex> lock(callsMutex);
        return calls;
    };

    auto device = MakeDevice("10.1.1.20");
    const SearchDevRsp record = kq_test::RecordBuilder("10.1.1.20").WebPort(80);
    device->SetSearchInfo(&record, true);
    device->SetOperationParams("admin", "wrong-S3cr3t", "", "", "", "", "", 0, 0, 0, 0);
    device->SetStatus(StatusInWork);
    // A 300 ms login deadline is in force while the first operation starts, so its end comes
    // quickly. The normal deadline is restored once the start is seen.
    DevicePipeline::SetAnswerDeadlines(300, DevicePipeline::kUpgradeAnswerMs);
    ASSERT_TRUE(QueueDeviceTask(OpOnvifQueryNetwork, device.get()));
    ASSERT_TRUE(PumpUntil([&] { return device->IsConnected(); }));  // started, no answer
    DevicePipeline::SetAnswerDeadlines(DevicePipeline::kLoginAnswerMs,
                                       DevicePipeline::kUpgradeAnswerMs);

    // The first login still holds the device, so this request is refused with StatusBusyOther and
    // makes no second start.
    EXPECT_FALSE(QueueDeviceTask(OpOnvifQueryNetwork, device.get()));
    EXPECT_EQ(device->Status(), StatusBusyOther);
    EXPECT_EQ(callsSoFar(), std::vector<std::string>{"KQOnvifConnectionStart"});
    ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0; }));
    EXPECT_EQ(device->Status(), StatusLoginFailed) << "ended by the deadline";
    EXPECT_FALSE(device->IsConnected());

    // Only now does the start answer, so the second login succeeds and its query is answered.
    onvif_double::ConnectionState().answerDuringStart = 101;
    g_onvif.answer = {};
    g_onvif.answer.size = 460;
    g_onvif.answer.is_static = 1;
    device->SetOperationParams("admin", "S3cr3t-1", "", "", "", "", "", 0, 0, 0, 0);
    ASSERT_TRUE(QueueDeviceTask(OpOnvifQueryNetwork, device.get()));
    // Four calls means the second connection's start and stop have both happened.
    ASSERT_TRUE(PumpUntil([&] { return device->WorkCount() == 0 && callsSoFar().size() >= 4; }));
    // No event marks "no further call": a short grace lets a stray one show.
    PumpUntil([] { return false; }, 100);

    EXPECT_EQ(callsSoFar(),
              (std::vector<std::string>{"KQOnvifConnectionStart", "KQOnvifConnectionStop",
                                        "KQOnvifConnectionStart", "KQOnvifConnectionStop"}))
        << "the first connection was closed before the second was opened";
    EXPECT_EQ(device->Status(), StatusQueryDone) << "the second operation's own outcome";
    EXPECT_EQ(device->OnvifHandle(), nullptr);
    EXPECT_FALSE(device->IsConnected());
    // With no fixture here, the double is reset by hand at both ends.
    onvif_double::Reset();
}

}  // namespace
