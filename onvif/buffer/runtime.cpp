#include "onvif/buffer/runtime.h"

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/hl_strand.h"
#include "onvif/buffer/stream_manager.h"

#include <mutex>

namespace kq_onvifs {
namespace {

// Made on first use and never destroyed: readers keep a reference to its event loop.
hl::strand::pool& live_loop()
{
    static hl::strand::pool* const loop = new hl::strand::pool(1, true);
    return *loop;
}

// Orders the stops and starts; `stopped` and `final` are read and written under it.
struct life_state
{
    std::mutex mutex;
    bool stopped = false;
    bool final = false;  // the library is being unloaded: no start any more
};

life_state& life()
{
    static life_state* const state = new life_state;
    return *state;
}

void stop_locked(life_state& state)
{
    if (state.stopped) {
        return;
    }
    state.stopped = true;
    hl::strand::detail::stop_pools();
    live_loop().stop();
}

// While the library is loaded: makes the frame allocator (without its arena) and the stream
// manager, and starts the live loop. When it is unloaded (or the program exits): stops the
// threads for good.
struct load_time_threads
{
    load_time_threads()
    {
        kq_buffer::allocator::instance();
        kq_buffer::stream_manager::instance();
        life();
        live_loop();
    }
    ~load_time_threads()
    {
        life_state& state = life();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.final = true;
        stop_locked(state);
    }
};
load_time_threads load_time;

}  // namespace

boost::asio::io_context& live_io_context()
{
    return live_loop().context();
}

}  // namespace kq_onvifs

namespace kq_buffer {

void stop_threads()
{
    kq_onvifs::life_state& state = kq_onvifs::life();
    std::lock_guard<std::mutex> lock(state.mutex);
    kq_onvifs::stop_locked(state);
}

void start_threads()
{
    kq_onvifs::life_state& state = kq_onvifs::life();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.stopped || state.final) {
        return;
    }
    state.stopped = false;
    // The live loop first: the pools' handlers post to it.
    kq_onvifs::live_loop().start();
    hl::strand::detail::start_pools();
}

}  // namespace kq_buffer
