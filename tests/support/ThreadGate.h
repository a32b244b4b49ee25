#pragma once

// Holds a thread until another opens the gate, or until the wait's deadline has passed (a test
// that never opens it then fails on what it checks, instead of hanging).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kq_test {

class ThreadGate
{
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    // True when the gate was opened within `deadline`.
    bool WaitOpen(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_opened.wait_for(lock, deadline, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace kq_test
