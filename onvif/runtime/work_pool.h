#pragma once

// A small pool of threads for short work that must not run on the caller's thread (the
// channel-status report after a device-information query). Its threads start with the first
// submission. A drain runs what is queued and ends the threads; a later submission starts them
// again. The library's runtime owns the library's pool (runtime::submit) and drains it when it
// ends, so nothing queued outlives the library's release.

#include <condition_variable>
#include <cstddef>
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
    std::size_t thread_count();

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
