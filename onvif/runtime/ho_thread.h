#pragma once

// A thread object that runs one bound function on a native thread of its own. Starting it again
// lets go of the previous thread first; destroying it waits for the thread.

#include <functional>
#include <thread>

namespace ho {

class thread
{
public:
    thread() = default;
    ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // False, and not started, when no native thread can be made.
    bool start(std::function<void()> function);
    bool started() const { return m_started; }
    // Waits for the thread without limit.
    void join();

private:
    std::thread m_thread;
    bool m_started = false;
};

}  // namespace ho
