#include "onvif/onvif_client/main_loop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kq_onvifs {
namespace {

struct main_loop
{
    std::mutex mutex;
    boost::asio::io_context context;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::thread thread;
};

main_loop& loop()
{
    // Never destroyed: objects of the library made on first use keep handles into the context
    // until the process ends.
    static main_loop* instance = new main_loop;
    return *instance;
}

}  // namespace

boost::asio::io_context& main_io_context()
{
    return loop().context;
}

bool start_main_loop()
{
    main_loop& l = loop();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.thread.joinable()) {
        return true;
    }
    l.context.restart();
    l.guard.emplace(boost::asio::make_work_guard(l.context));
    try {
        l.thread = std::thread([&l] { l.context.run(); });
    } catch (const std::system_error&) {
        l.guard.reset();
        return false;
    }
    return true;
}

void stop_main_loop()
{
    main_loop& l = loop();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.thread.joinable()) {
        return;
    }
    // Handlers already queued run first (a stopped device's unsubscription among them); what
    // still waits for a peer (an accept, a read) stays pending for the next start.
    run_on_loop(l.context, true, [] {});
    l.guard.reset();
    l.context.stop();
    l.thread.join();
}

bool main_loop_running()
{
    main_loop& l = loop();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.thread.joinable();
}

void run_on_loop(boost::asio::io_context& context, bool served, const std::function<void()>& work)
{
    if (!served || context.get_executor().running_in_this_thread()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    boost::asio::post(context, [&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

}  // namespace kq_onvifs
