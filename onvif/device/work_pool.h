#pragma once

// A small pool of the library's own threads for short work that must not run on the caller's
// thread (the channel-status report after a device-information query). Release drains it: what
// is queued runs, the threads end, and nothing queued outlives the library's release. A later
// submission starts it again.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kq_onvifs {

class work_pool
{
public:
    explicit work_pool(unsigned threads = 2);
    ~work_pool();
    work_pool(const work_pool&) = delete;
    work_pool& operator=(const work_pool&) = delete;

    // False when no thread can be started.
    bool submit(std::function<void()> work);
    // Runs what is queued, then ends the threads. Not from one of them.
    void drain();

    // The library's pool.
    static work_pool& library();

private:
    void run();

    const unsigned m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_draining = false;
};

}  // namespace kq_onvifs
