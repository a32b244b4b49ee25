#pragma once

// The library's main event loop: one I/O context, made on first use and kept until the process
// ends, run by one thread between start and stop. The notification listener and its connections
// live on it. Start and stop may be repeated; stop runs the handlers already queued and waits for
// the thread. Neither may be called from the loop's own thread, nor from its handlers.

#include <boost/asio/io_context.hpp>

#include <functional>

namespace kq_onvifs {

boost::asio::io_context& main_io_context();
// True when the loop runs after the call (also when it already ran).
bool start_main_loop();
void stop_main_loop();
bool main_loop_running();

// Runs `work` on the thread that serves `context` and waits for it; runs it at once when called
// on that thread or when no thread serves the context (nothing else can touch it then).
// `served` tells whether a thread serves it.
void run_on_loop(boost::asio::io_context& context, bool served, const std::function<void()>& work);

}  // namespace kq_onvifs
