// Operation 9, the ONVIF network query, with the library's query export replaced by its double
// (tests/support/KQOnvifsDoubles.h).

#include "PipelineTestSupport.h"
#include "core/device/DeviceTasks.h"
#include "onvif/KQOnvifs.h"
#include "tests/support/KQOnvifsDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace pipeline_test;

namespace {

onvif_double::QueryRecord& g_onvif = onvif_double::QueryState();

class OnvifQueryStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(false);
        onvif_double::Reset();
        m_recorder.onConnect = [](DeviceInfo* d) {
            d->SetConnected(true);
            PostConnectCode(d, 101);
        };
    }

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
    for (const Case& c : {Case{1, 2}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.isStatic));
        auto device = MakeDevice("10.1.1.20");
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

}  // namespace
