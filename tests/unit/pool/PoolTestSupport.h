#pragma once

#include "base/pool/WorkThreadPool.h"
#include "tests/support/WaitUntil.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The pool only passes the device pointer through, so these tests give it a record of their
// own: a body to run and a count of how often it ran.
class DeviceInfo
{
public:
    std::function<void()> body;
    std::atomic<int> runs{0};
    std::atomic<int> drops{0};
};

namespace pool_test {

// The drop handler the tests install: counts the drops of each record.
inline void CountDrop(const WorkTask& task)
{
    task.device->drops.fetch_add(1);
}

// The one task function the tests submit: runs the record's body.
inline void RunBody(DeviceInfo* device)
{
    device->runs.fetch_add(1, std::memory_order_relaxed);
    if (device->body)
        device->body();
}

// A door that tasks wait at until the test opens it. Opens itself when destroyed, so a failing
// test never leaves a worker blocked for the pool's destructor.
class Gate
{
public:
    ~Gate() { Open(); }

    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts events and lets the test wait, bounded, until a number has been reached.
class Counter
{
public:
    void Add(int n = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count += n;
        m_changed.notify_all();
    }

    bool WaitFor(int atLeast, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count >= atLeast; });
    }

    int Value()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Conditions with no event of their own (such as the pool's idle count) are polled.
using kq_test::WaitUntil;

// Appends to a list under a lock; for checking the order in which tasks ran.
template <typename T>
class Recorder
{
public:
    void Add(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(value);
    }

    std::vector<T> Values()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_values;
};

}  // namespace pool_test
