#include "onvif/buffer/runtime.h"

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/hl_strand.h"
#include "onvif/buffer/stream_manager.h"
#include "onvif/onvif_client/io_context_thread.h"

#include <atomic>
#include <mutex>

namespace kq_onvifs {
namespace {

// Made on first use and never destroyed by a static destructor: the stop ends it.
io_context_thread* live_loop()
{
    static io_context_thread* const loop = new io_context_thread;
    return loop;
}

// After the stop: a loop that never runs, so late posts are dropped instead of reaching the
// destroyed one.
std::atomic<boost::asio::io_context*> stopped_loop{nullptr};

std::once_flag& stop_once()
{
    static std::once_flag* const once = new std::once_flag;
    return *once;
}

// While the library is loaded: makes the frame allocator (without its arena) and the stream
// manager, and starts the live loop. When it is unloaded (or the program exits): runs the stop,
// unless the release export ran it already.
struct load_time_threads
{
    load_time_threads()
    {
        kq_buffer::allocator::instance();
        kq_buffer::stream_manager::instance();
        live_loop();
    }
    ~load_time_threads() { kq_buffer::stop_threads(); }
};
load_time_threads load_time;

}  // namespace

boost::asio::io_context& live_io_context()
{
    if (boost::asio::io_context* stopped = stopped_loop.load(std::memory_order_acquire)) {
        return *stopped;
    }
    return live_loop()->context();
}

}  // namespace kq_onvifs

namespace kq_buffer {

void stop_threads()
{
    std::call_once(kq_onvifs::stop_once(), [] {
        hl::strand::detail::stop_pools();
        kq_onvifs::io_context_thread* loop = kq_onvifs::live_loop();
        kq_onvifs::stopped_loop.store(new boost::asio::io_context, std::memory_order_release);
        loop->context().stop();
        delete loop;  // joins its thread
    });
}

}  // namespace kq_buffer
