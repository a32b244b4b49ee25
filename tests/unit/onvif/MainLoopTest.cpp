// The library's main event loop: started and stopped by the library's init and release, any
// number of times, serving its handlers on one thread of its own while it runs.

#include "onvif/onvif_client/main_loop.h"
#include "onvif/onvif_client/module_version.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace {

std::thread::id RunOnMainLoop()
{
    std::promise<std::thread::id> ran;
    auto id = ran.get_future();
    boost::asio::post(kq_onvifs::main_io_context(),
                      [&ran] { ran.set_value(std::this_thread::get_id()); });
    return id.get();
}

TEST(MainLoop, StartsStopsAndStartsAgain)
{
    EXPECT_FALSE(kq_onvifs::main_loop_running());
    kq_onvifs::stop_main_loop();  // nothing to stop

    ASSERT_TRUE(kq_onvifs::start_main_loop());
    ASSERT_TRUE(kq_onvifs::start_main_loop());  // already running: the same thread
    EXPECT_TRUE(kq_onvifs::main_loop_running());
    const std::thread::id first = RunOnMainLoop();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(RunOnMainLoop(), first);
    kq_onvifs::stop_main_loop();
    EXPECT_FALSE(kq_onvifs::main_loop_running());

    // Work posted while stopped waits for the next start.
    std::promise<void> queued;
    boost::asio::post(kq_onvifs::main_io_context(), [&queued] { queued.set_value(); });
    ASSERT_TRUE(kq_onvifs::start_main_loop());
    queued.get_future().wait();
    EXPECT_NE(RunOnMainLoop(), std::this_thread::get_id());
    kq_onvifs::stop_main_loop();
}

TEST(MainLoop, RunOnLoopRunsOnTheLoopThreadOrInlineWhenNoneServes)
{
    ASSERT_TRUE(kq_onvifs::start_main_loop());
    std::thread::id where;
    kq_onvifs::run_on_loop(kq_onvifs::main_io_context(), true,
                           [&where] { where = std::this_thread::get_id(); });
    EXPECT_NE(where, std::this_thread::get_id());
    kq_onvifs::stop_main_loop();
    kq_onvifs::run_on_loop(kq_onvifs::main_io_context(), false,
                           [&where] { where = std::this_thread::get_id(); });
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(ModuleVersion, TheFirstRegistrationOfANameStays)
{
    // A name of its own on every run of the test.
    static int run = 0;
    const std::string name = "testmodule" + std::to_string(++run);
    EXPECT_TRUE(kq_onvifs::register_module_version(name, "1.0"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kq_onvifs::register_module_version(name, "2.0"));
    EXPECT_FALSE(kq_onvifs::register_module_version(name, "1.0"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "module name " + name +
                                                          ", version 2.0, is conflict\n"
                                                          "module name " +
                                                          name + ", version 1.0, is conflict\n");
    EXPECT_EQ(kq_onvifs::module_version(name), "1.0");
    EXPECT_EQ(kq_onvifs::module_version("unknown"), "");
}

}  // namespace
