// Four streams as the library runs them: each writer on the client pool, three readers per
// stream on the live loop, 100,000 frames of the testsrc2 fixture's sizes in the process-wide
// arena. Built and run in the ThreadSanitizer tree too.

#include "StreamRig.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace buffer_test;

TEST(BufferStress, FourStreamsTwelveReadersHundredThousandFrames)
{
    const std::vector<fixture_frame> sizes = load_frame_sizes();
    ASSERT_EQ(sizes.size(), 250u) << "the frame-size fixture is missing";
    kq_buffer::allocator::instance().init();

    constexpr int streams = 4;
    constexpr std::uint32_t frames_per_stream = 25000;
    std::vector<std::shared_ptr<rig_writer>> writers;
    std::vector<std::shared_ptr<rig_reader>> readers;
    const char* names[] = {"r0", "r1", "r2"};
    for (int s = 0; s < streams; ++s) {
        writers.push_back(std::make_shared<rig_writer>(s, sizes, frames_per_stream));
        ASSERT_TRUE(writers.back()->open());
        for (const char* name : names) {
            readers.push_back(std::make_shared<rig_reader>(s, frames_per_stream - 1));
            ASSERT_TRUE(readers.back()->open(name));
            readers.back()->start();
        }
    }
    for (auto& w : writers) {
        w->start();
    }
    const std::chrono::milliseconds limit =
        std::chrono::minutes(std::getenv("KQ_STRESS_QUICK") ? 0 : 8) + std::chrono::seconds(10);
    auto all_done = [&] {
        for (auto& w : writers) {
            if (w->written() != frames_per_stream) {
                return false;
            }
        }
        // A stream whose writer ended first can lose its last frames to the other streams'
        // writes; its readers then wait for a frame that never comes.
        for (auto& r : readers) {
            if (!r->finished() && !r->parked()) {
                return false;
            }
        }
        return true;
    };
    if (!kq_test::WaitUntil(all_done, limit, std::chrono::milliseconds(20))) {
        for (auto& w : writers) {
            ADD_FAILURE() << "writer: " << w->written() << " frames written";
        }
        for (auto& r : readers) {
            ADD_FAILURE() << "reader: " << r->delivered() << " delivered, finished "
                          << r->finished() << ", " << r->fault();
        }
        FAIL() << "a writer or reader stopped";
    }
    std::uint32_t delivered = 0;
    int finished = 0;
    for (auto& r : readers) {
        EXPECT_EQ(r->fault(), "");
        EXPECT_GT(r->delivered(), 100u) << "every reader kept up for a while";
        delivered += r->delivered();
        finished += r->finished() ? 1 : 0;
        r->stop();
    }
    EXPECT_GE(finished, 3) << "the readers of the last stream to end see its last frame";
    std::printf("delivered %u frames to 12 readers, %d saw their stream's last frame\n", delivered,
                finished);
}

}  // namespace
