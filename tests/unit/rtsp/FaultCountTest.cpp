// A process receiving a stream takes no page fault per frame once it is warm: the probe
// (FaultCountProbe.cpp) plays the simulator's replay of 1918x1078 H.264 frames of about 8 KB
// through a stream object and counts its minor page faults with getrusage over 500 frames after
// a warm-up. In the test's own network namespace; not in the sanitizer trees, whose shadow
// memory and quarantine fault on their own.

#include "tests/support/DeviceSimulator.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdio>
#include <string>

namespace {

TEST(StreamPageFaults, AWarmStreamTakesNoPageFaultPerFrame)
{
    Json::Value config = kq_test::RtspCameraConfig();
    config["rtsp"]["defaults"]["stream"]["capture"] =
        std::string(KQ_RTSP_FIXTURES) + "/rtp/h264-1918x1078.cap";
    kq_test::DeviceSimulator sim;
    ASSERT_TRUE(sim.Start(config)) << sim.Error();
    const int port = kq_test::RtspCameraPort(sim);
    ASSERT_GT(port, 0);

    constexpr long kWarmUp = 100;
    constexpr long kFrames = 500;
    const std::string run = std::string(KQ_FAULT_PROBE) + " " + std::to_string(port) + " " +
                            std::to_string(kWarmUp) + " " + std::to_string(kFrames);
    int status = -1;
    const std::string output = kq_rtsp_test::RunCapturing(run + " 2>&1", status);
    long frames = -1;
    long faults = -1;
    const size_t line = output.rfind("frames ");
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + line, "frames %ld faults %ld", &frames, &faults), 2)
        << output;
    ASSERT_EQ(status, 0) << output;
    ASSERT_EQ(frames, kFrames);
    // Without ready arena pages each 8-KB frame of the first lap faulted about twice.
    EXPECT_LT(faults * 10, frames) << faults << " minor page faults over " << frames << " frames";
}

}  // namespace
