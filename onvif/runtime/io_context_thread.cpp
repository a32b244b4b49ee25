#include "onvif/runtime/io_context_thread.h"

namespace kq_onvifs {

io_context_thread::io_context_thread() : m_guard(boost::asio::make_work_guard(m_context))
{
    // A failure inside run() is raised on that thread.
    m_thread.start([this] { m_context.run(); });
}

io_context_thread::~io_context_thread()
{
    m_guard.reset();
    m_thread.join();
}

}  // namespace kq_onvifs
