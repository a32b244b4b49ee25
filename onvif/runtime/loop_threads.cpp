#include "onvif/runtime/loop_threads.h"

namespace kq_onvifs {

loop_threads::loop_threads(boost::asio::io_context& loop, int count) : m_loop(loop)
{
    // A loop that an earlier owner stopped runs again only after restart().
    m_loop.restart();
    m_guard.emplace(boost::asio::make_work_guard(m_loop));
    for (int i = 0; i < count; ++i) {
        auto thread = std::make_unique<ho::thread>();
        if (!thread->start([this] { m_loop.run(); })) {
            break;
        }
        m_threads.push_back(std::move(thread));
    }
}

loop_threads::~loop_threads()
{
    m_guard.reset();
    m_loop.stop();
    for (auto& thread : m_threads) {
        thread->join();
    }
}

}  // namespace kq_onvifs
