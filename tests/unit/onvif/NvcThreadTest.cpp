// The thread object and the I/O context thread the library keeps from load to unload.

#include "onvif/runtime/ho_thread.h"
#include "onvif/runtime/io_context_thread.h"
#include "tests/support/WaitUntil.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(HoThread, RunsTheFunctionAndWaitsForItWhenDestroyed)
{
    std::atomic<bool> finished{false};
    {
        ho::thread thread;
        EXPECT_FALSE(thread.started());
        std::promise<void> started;
        ASSERT_TRUE(thread.start([&] {
            started.set_value();
            // A task still running when the thread object goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        }));
        EXPECT_TRUE(thread.started());
        started.get_future().wait();
    }
    EXPECT_TRUE(finished) << "destruction waits for the thread";
}

TEST(HoThread, StartingAgainLetsGoOfThePreviousThread)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    ho::thread thread;
    ASSERT_TRUE(thread.start([&, released] {
        released.wait();
        ++runs;
    }));
    ASSERT_TRUE(thread.start([&] { ++runs; }));
    thread.join();
    EXPECT_EQ(runs, 1);
    release.set_value();
    EXPECT_TRUE(kq_test::WaitUntil([&] { return runs >= 2; }, std::chrono::seconds(5)))
        << "the second task did not run";
    EXPECT_EQ(runs, 2);
}

TEST(IoContextThread, RunsPostedWorkUntilItEnds)
{
    std::promise<std::thread::id> ran;
    {
        kq_onvifs::io_context_thread context;
        EXPECT_TRUE(context.running());
        boost::asio::post(context.context(), [&] { ran.set_value(std::this_thread::get_id()); });
        auto future = ran.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_NE(future.get(), std::this_thread::get_id());
    }
    // Ending with nothing posted returns at once (the work guard is dropped first).
    kq_onvifs::io_context_thread idle;
}

}  // namespace
