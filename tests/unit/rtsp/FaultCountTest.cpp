// A process receiving a stream takes no page fault per frame once it is warm, on huge pages
// where the system offers them and on 4-KiB pages (the probe can disable huge pages for itself,
// so both run on any system): the probe (FaultCountProbe.cpp) plays the simulator's replay of
// 1918x1078 H.264 frames of about 8 KB through a stream object and counts the page faults its
// threads take over 500 frames (about 4 MB of the frame arena, two of its pieces and more) after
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
    // "offered": whatever pages the system gives; "small": 4-KiB pages only.
    for (const char* pages : {"offered", "small"}) {
        SCOPED_TRACE(pages);
        const std::string run = std::string(KQ_FAULT_PROBE) + " " + std::to_string(port) + " " +
                                std::to_string(kWarmUp) + " " + std::to_string(kFrames) + " " +
                                pages;
        int status = -1;
        const std::string output = kq_rtsp_test::RunCapturing(run + " 2>&1", status);
        long frames = -1;
        long faults = -1;
        long hugeKb = -1;
        std::printf("%s", output.c_str());
        const size_t line = output.rfind("frames ");
        ASSERT_NE(line, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + line, "frames %ld faults %ld huge-kb %ld", &frames,
                              &faults, &hugeKb),
                  3)
            << output;
        ASSERT_EQ(status, 0) << output;
        ASSERT_EQ(frames, kFrames);
        ASSERT_GE(faults, 0) << output;
        // On 4-KiB pages whose arena was not made resident ahead, each 8-KB frame faulted about
        // twice.
        EXPECT_LT(faults * 10, frames) << faults << " page faults over " << frames << " frames";
        if (std::string(pages) == "small") {
            EXPECT_EQ(hugeKb, 0) << "the probe's arena lay on huge pages";
        }
    }
}

}  // namespace
