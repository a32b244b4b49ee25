// The frame arena's 32 MiB are held only as far as streams have written into them: a start to a
// closed port makes none of it resident beyond what KQOnvifInit left, and once a stream's first
// frames have come, the resident pages cover what the frames took and at most a piece or two
// (of 2 MiB) more, made resident ahead of the writer so that it takes no page fault
// (FaultCountTest.cpp counts those). The probe (ArenaResidencyProbe.cpp) is a fresh process with
// the shared library, playing the simulator's scripted camera; in the test's own network
// namespace.

#include "tests/support/DeviceSimulator.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

TEST(FrameArenaResidency, ResidentOnlyAsFarAsTheStreamsWrite)
{
    Json::Value config = kq_test::RtspCameraConfig();
    config["rtsp"]["defaults"]["stream"]["capture"] =
        std::string(KQ_RTSP_FIXTURES) + "/rtp/h264-1918x1078.cap";
    kq_test::DeviceSimulator sim;
    ASSERT_TRUE(sim.Start(config)) << sim.Error();
    const int port = kq_test::RtspCameraPort(sim);
    ASSERT_GT(port, 0);

    // About 2.4 MB of frames of about 8 KB: past the arena's first piece.
    int status = -1;
    const std::string output = kq_rtsp_test::RunCapturing(
        std::string(KQ_ARENA_PROBE) + " " + std::to_string(port) + " 300 2>&1", status);
    long pages = -1;
    long atInit = -1;
    long afterClosed = -1;
    long afterFrames = -1;
    unsigned long reach = 0;
    int covered = -1;
    int inside = -1;
    std::printf("%s", output.c_str());
    const size_t line = output.rfind("pages ");
    ASSERT_NE(line, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + line,
                          "pages %ld init %ld closed %ld frames %ld reach %lu covered %d inside %d",
                          &pages, &atInit, &afterClosed, &afterFrames, &reach, &covered, &inside),
              7)
        << output;
    ASSERT_EQ(status, 0) << output;
    ASSERT_GT(pages, 0);
    const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    const unsigned long piece = 2097152;
    // The frames were stored in the mapping measured, on resident pages.
    EXPECT_EQ(inside, 1) << output;
    EXPECT_EQ(covered, 1) << output;
    // The first block's head lies on one page (one huge page where the kernel gives those).
    EXPECT_LE(atInit * page, piece) << atInit << " of " << pages << " pages resident after init";
    EXPECT_LE(afterClosed, atInit)
        << afterClosed << " pages resident after the closed start, " << atInit << " after init";
    // Up to the end of the frames' last piece, the piece made ready ahead, and one more for the
    // frames written while the probe measured.
    const unsigned long bound = (reach + piece - 1) / piece * piece + 2 * piece;
    EXPECT_LE(afterFrames * page, bound)
        << afterFrames << " of " << pages << " pages resident after frames up to byte " << reach;
    EXPECT_GE(afterFrames * page, reach - reach % page);
}

}  // namespace
