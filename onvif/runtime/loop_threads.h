#pragma once

// Threads that run an event loop they do not own, kept busy by a work guard, from construction
// to destruction. The destructor drops the guard, stops the loop and waits for every thread;
// handlers still queued stay on the loop and run under the next owner, as do handlers posted
// while no owner runs it.

#include "onvif/runtime/ho_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace kq_onvifs {

class loop_threads
{
public:
    // Starts up to `count` threads; stops at the first one that cannot be made.
    loop_threads(boost::asio::io_context& loop, int count);
    // Not from one of its own threads.
    ~loop_threads();
    loop_threads(const loop_threads&) = delete;
    loop_threads& operator=(const loop_threads&) = delete;

    boost::asio::io_context& loop() const { return m_loop; }
    std::size_t size() const { return m_threads.size(); }

private:
    boost::asio::io_context& m_loop;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_guard;
    std::vector<std::unique_ptr<ho::thread>> m_threads;
};

}  // namespace kq_onvifs
