// The frame arena's 32 MiB are held only by a process that plays a stream: right after
// KQOnvifInit little of the arena is resident, and once a stream's first frames have come it is
// resident whole, so that the rest of its first lap takes no page fault (FaultCountTest.cpp
// counts those). The probe (ArenaResidencyProbe.cpp) is a fresh process with the shared library,
// playing the simulator's scripted camera; in the test's own network namespace.

#include "tests/support/DeviceSimulator.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdio>
#include <string>

namespace {

TEST(FrameArenaResidency, ResidentOnlyOnceAStreamPlays)
{
    Json::Value config = kq_test::RtspCameraConfig();
    config["rtsp"]["defaults"]["stream"]["capture"] =
        std::string(KQ_RTSP_FIXTURES) + "/rtp/h264.cap";
    kq_test::DeviceSimulator sim;
    ASSERT_TRUE(sim.Start(config)) << sim.Error();
    const int port = kq_test::RtspCameraPort(sim);
    ASSERT_GT(port, 0);

    int status = -1;
    const std::string output = kq_rtsp_test::RunCapturing(
        std::string(KQ_ARENA_PROBE) + " " + std::to_string(port) + " 3 2>&1", status);
    long pages = -1;
    long atInit = -1;
    long afterFrames = -1;
    int inside = -1;
    const size_t line = output.rfind("pages ");
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + line, "pages %ld init %ld frames %ld inside %d", &pages,
                          &atInit, &afterFrames, &inside),
              4)
        << output;
    ASSERT_EQ(status, 0) << output;
    ASSERT_GT(pages, 0);
    // The frames were stored in the mapping measured.
    EXPECT_EQ(inside, 1) << output;
    // The first block's head lies on one page (one huge page where the kernel gives those).
    EXPECT_LE(atInit * 8, pages) << atInit << " of " << pages << " pages resident after init";
    EXPECT_EQ(afterFrames, pages) << afterFrames << " of " << pages
                                  << " pages resident after the first frames";
}

}  // namespace
