#pragma once

// An I/O context kept running by a work guard on a thread of its own. The library makes one
// when it is loaded (kq_onvifs::global_io_context) and ends it when it is unloaded.

#include "onvif/runtime/ho_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>

namespace kq_onvifs {

class io_context_thread
{
public:
    io_context_thread();
    // Drops the work guard and waits for the thread without limit.
    ~io_context_thread();
    io_context_thread(const io_context_thread&) = delete;
    io_context_thread& operator=(const io_context_thread&) = delete;

    boost::asio::io_context& context() { return m_context; }
    bool running() const { return m_thread.started(); }

private:
    boost::asio::io_context m_context;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_guard;
    ho::thread m_thread;
};

}  // namespace kq_onvifs
