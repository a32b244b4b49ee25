// The library's runtime: every loop, pool and thread of the library, started and ended in its
// order any number of times; what is posted while no runtime runs waits for the next one, and a
// handler waiting on a silent peer does not hold the end up.

#include "onvif/onvif_client/module_version.h"
#include "onvif/runtime/runtime.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using kq_onvifs::loop_id;
using kq_onvifs::runtime;
using namespace std::chrono_literals;

constexpr loop_id kLoops[] = {loop_id::live, loop_id::stream_pool, loop_id::client_pool,
                              loop_id::main};

long Tid()
{
    return long(syscall(SYS_gettid));
}

std::set<long> TaskIds()
{
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::stol(entry->d_name));
            }
        }
        closedir(dir);
    }
    return ids;
}

// The native id of the thread that ran the handler, or -1 when none ran it within 30 s.
long Await(std::future<long>& ran)
{
    return ran.wait_for(30s) == std::future_status::ready ? ran.get() : -1;
}

std::future<long> PostTo(loop_id id)
{
    auto ran = std::make_shared<std::promise<long>>();
    boost::asio::post(runtime::loop(id), [ran] { ran->set_value(Tid()); });
    return ran->get_future();
}

std::future<long> Submit(bool* accepted)
{
    auto ran = std::make_shared<std::promise<long>>();
    *accepted = runtime::submit([ran] { ran->set_value(Tid()); });
    return ran->get_future();
}

// Three cycles of start, use and stop. Each stop ends every thread the runtime started, and
// what was posted to each loop between a stop and the next start runs after that start.
TEST(Runtime, EachStopEndsEveryThreadItsRuntimeStartedAndEachStartBringsThemBack)
{
    runtime::stop();  // the runtime the program's load made
    EXPECT_FALSE(runtime::running());
    EXPECT_EQ(runtime::thread_count(), 0u);
    const std::set<long> before = TaskIds();

    std::future<long> queued[4];
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        for (loop_id id : kLoops) {
            EXPECT_FALSE(runtime::serves(id));
        }
        bool accepted = true;
        Submit(&accepted);
        EXPECT_FALSE(accepted) << "no runtime, no work pool";

        ASSERT_TRUE(runtime::start());
        ASSERT_TRUE(runtime::start()) << "a second start keeps the same runtime";
        EXPECT_TRUE(runtime::use(loop_id::stream_pool));
        EXPECT_TRUE(runtime::use(loop_id::client_pool));
        std::future<long> work = Submit(&accepted);
        ASSERT_TRUE(accepted);
        const long worker = Await(work);

        const std::set<long> during = TaskIds();
        std::set<long> started;
        for (long id : during) {
            if (before.count(id) == 0) {
                started.insert(id);
            }
        }
        EXPECT_EQ(started.count(worker), 1u);
        // live 1, stream pool 1, client pool 1, main 1, work pool 2
        EXPECT_EQ(runtime::thread_count(), 6u);
        EXPECT_EQ(started.size(), runtime::thread_count());
        EXPECT_EQ(runtime::workers(loop_id::client_pool), 1u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(runtime::serves(kLoops[i]));
            // What was posted while the runtime was stopped ran on this runtime's threads.
            if (cycle > 0) {
                EXPECT_EQ(started.count(Await(queued[i])), 1u);
            }
            std::future<long> now = PostTo(kLoops[i]);
            EXPECT_EQ(started.count(Await(now)), 1u);
        }

        runtime::stop();
        EXPECT_FALSE(runtime::running());
        EXPECT_EQ(runtime::thread_count(), 0u);
        EXPECT_EQ(runtime::workers(loop_id::client_pool), 0u);
        EXPECT_EQ(TaskIds(), before);
        for (std::size_t i = 0; i < 4; ++i) {
            queued[i] = PostTo(kLoops[i]);
        }
    }
    // The pools used above start with the next runtime on their own.
    ASSERT_TRUE(runtime::start());
    EXPECT_EQ(runtime::workers(loop_id::stream_pool), 1u);
    EXPECT_EQ(runtime::workers(loop_id::client_pool), 1u);
    for (auto& handler : queued) {
        EXPECT_NE(Await(handler), -1);
    }
}

// A pool's handler that waits on a peer which never answers: the stop ends the pool's threads
// without it, and the read completes (cancelled) under the next runtime once its socket closes.
TEST(Runtime, AReadOnASilentPeerNeitherHoldsTheStopUpNorIsLost)
{
    ASSERT_TRUE(runtime::start());
    ASSERT_TRUE(runtime::use(loop_id::client_pool));
    boost::asio::io_context& pool = runtime::loop(loop_id::client_pool);
    boost::asio::ip::tcp::acceptor silent(pool, {boost::asio::ip::address_v4::loopback(), 0});
    boost::asio::ip::tcp::socket client(pool);
    client.connect(silent.local_endpoint());
    boost::asio::ip::tcp::socket peer = silent.accept();
    char byte = 0;
    auto read = std::make_shared<std::promise<boost::system::error_code>>();
    client.async_read_some(
        boost::asio::buffer(&byte, 1),
        [read](const boost::system::error_code& error, std::size_t) { read->set_value(error); });
    // A handler already queued on the main loop runs before the main loop ends.
    auto queued = std::make_shared<std::promise<void>>();
    boost::asio::post(kq_onvifs::main_io_context(), [queued] { queued->set_value(); });
    runtime::stop();
    auto done = queued->get_future();
    EXPECT_EQ(done.wait_for(0s), std::future_status::ready);
    auto result = read->get_future();
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "still waiting on the peer";

    ASSERT_TRUE(runtime::start());
    // The cancelled read may complete on the pool's other thread before close() returns on
    // this one; the socket outlives both.
    auto closed = std::make_shared<std::promise<void>>();
    boost::asio::post(pool, [&client, closed] {
        client.close();
        closed->set_value();
    });
    ASSERT_EQ(closed->get_future().wait_for(30s), std::future_status::ready);
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), boost::asio::error::operation_aborted);
}

TEST(Runtime, RunOnLoopRunsOnTheLoopThreadOrInlineWhenNoneServes)
{
    ASSERT_TRUE(runtime::start());
    boost::asio::io_context& main = kq_onvifs::main_io_context();
    std::thread::id where;
    kq_onvifs::run_on_loop(main, runtime::serves(loop_id::main),
                           [&where] { where = std::this_thread::get_id(); });
    EXPECT_NE(where, std::this_thread::get_id());
    runtime::stop();
    kq_onvifs::run_on_loop(main, runtime::serves(loop_id::main),
                           [&where] { where = std::this_thread::get_id(); });
    EXPECT_EQ(where, std::this_thread::get_id());
    ASSERT_TRUE(runtime::start());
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
