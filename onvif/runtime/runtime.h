#pragma once

// The library's runtime: every event loop, pool and thread that the library runs for itself,
// owned by one object, started in one order and ended in the reverse order.
//
// The threads, in the order they start:
//
//   1. live loop     1 thread    frame reads of the readers given it complete on it
//                                (live_io_context); from construction
//   2. stream pool   1 worker    hl::strand::basic<__global_tag>: the stream objects, their frame
//                                reads and the user's stream callbacks; from its first use
//   3. client pool   1 worker    hl::strand::basic<__cpu_tag>: the RTSP clients; from first use.
//                                One worker: a read then goes from the socket to its session
//                                on the thread that took it from the socket, where a second
//                                worker would be woken for every read only to wait again.
//   4. main loop     1 thread    the notification listener and the ends of stopped devices'
//                                subscriptions (main_io_context); from runtime::start
//   5. work pool     2 threads   short work off the caller's thread (work_pool); from the first
//                                submission
//
// They end in the reverse order: the work pool runs what is queued and ends, the main loop runs
// the handlers already queued (an unsubscription among them, bounded by its call's time-out)
// and ends, then the client pool, the stream pool (their handlers post to the live loop) and the
// live loop last. A handler that waits on a peer (an accept, a read) does not hold the end up:
// it stays pending for the next runtime.
//
// Life: the library's load makes the runtime (the live loop must run from then on);
// KQOnvifInit (runtime::start) makes it again when none runs and starts its main loop;
// KQOnvifRelease (runtime::stop) destroys it, which ends every thread above; unloading the
// library or leaving the program destroys it for good. The event loops themselves are never
// destroyed: handles, readers and the listener made under one runtime keep working under the
// next, and what is posted while none runs waits for it. A pool used once starts with every
// later runtime.
//
// Threads of the library outside the runtime:
//   - the load-time I/O context (global_io_context.cpp): one thread from load to unload;
//   - each device (kq_onvifs::device): its connection thread and its event thread, ended by
//     its stop;
//   - each WS-Discovery search: one probe thread per local address, ended by its stop;
//   - each recording search: one thread, ended by its stop;
//   - boost.asio's own thread for the RTSP clients' host-name look-ups: started by the first
//     connection of a stream on the client pool's loop, it lives as long as that loop, which is
//     never destroyed, so until the process ends (idle between look-ups).
// The host stops devices and searches before Release.

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace kq_onvifs {

class loop_threads;
class work_pool;

enum class loop_id {
    live,
    stream_pool,
    client_pool,
    main,
};

class runtime
{
public:
    // The loop's event loop: made on first use, never destroyed.
    static boost::asio::io_context& loop(loop_id id);

    // Makes the runtime unless one runs, and starts its main loop. False when the main loop's
    // thread cannot start, or once the library is being unloaded.
    static bool start();
    // Destroys the runtime: ends its threads in the order above. Neither from one of them nor
    // from a handler of the main loop.
    static void stop();
    static bool running();

    // A pool's first use: its workers start now when a runtime runs, else with the next one.
    // True when a thread serves the loop after the call.
    static bool use(loop_id id);
    // True while a thread of the runtime serves the loop.
    static bool serves(loop_id id);
    static std::size_t workers(loop_id id);

    // Runs `work` on the work pool. False when no runtime runs or no thread can start.
    static bool submit(std::function<void()> work);

    // The number of threads the runtime runs now.
    static std::size_t thread_count();

    runtime(const runtime&) = delete;
    runtime& operator=(const runtime&) = delete;

private:
    runtime();
    ~runtime();
    void start_loop(loop_id id);
    void end_loop(loop_id id);

    std::unique_ptr<loop_threads> m_loops[4];
    std::unique_ptr<work_pool> m_work;

    // Makes the runtime when the library is loaded, destroys it for good when it is unloaded.
    struct load_time
    {
        load_time();
        ~load_time();
    };
    static load_time s_load_time;
};

// The loops by the names the streaming code and the listener know them by.
boost::asio::io_context& live_io_context();
boost::asio::io_context& main_io_context();

// Runs `work` on the thread that serves `context` and waits for it; runs it at once when called
// on that thread or when no thread serves the context (nothing else can touch it then).
// `served` tells whether a thread serves it.
void run_on_loop(boost::asio::io_context& context, bool served, const std::function<void()>& work);

}  // namespace kq_onvifs
