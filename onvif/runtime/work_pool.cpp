/*
 * Runs queued functions on worker threads that submit starts on demand, up to the pool's size.
 * Workers sleep on one condition variable until work arrives or a drain begins. Drain raises the
 * flag, takes the threads, wakes them and joins them once the queue is empty, then lowers the flag
 * so a later submit starts fresh threads.
 */
#include "onvif/runtime/work_pool.h"

#include <system_error>

namespace kq_onvifs {

work_pool::work_pool(unsigned threads) : m_size(threads == 0 ? 1 : threads) {}

work_pool::~work_pool()
{
    drain();
}

std::size_t work_pool::thread_count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.size();
}

bool work_pool::submit(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_draining) {
        return false;
    }
    try {
        // Fills the pool on each call; when a thread fails to start but a worker already runs, the
        // work is still queued for it.
        while (m_threads.size() < m_size) {
            m_threads.emplace_back([this] { run(); });
        }
    } catch (const std::system_error&) {
        if (m_threads.empty()) {
            return false;
        }
    }
    m_queue.push_back(std::move(work));
    m_wake.notify_one();
    return true;
}

void work_pool::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_draining || !m_queue.empty(); });
            // A worker leaves only when the queue is empty, so the join in drain waits for
            // everything queued.
            if (m_queue.empty()) {
                return;  // draining, and nothing left
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

void work_pool::drain()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_draining = true;
        threads.swap(m_threads);
        m_wake.notify_all();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();  // only when no thread could run it
    m_draining = false;
}

}  // namespace kq_onvifs
