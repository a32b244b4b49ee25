#pragma once

// Helpers of the SDK stand-in tests: a thread-safe log of callback deliveries, and a child
// process running one of the Python simulated devices.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdk_test {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
constexpr auto kWait = 10s;

struct Delivery
{
    Delivery() = default;
    Delivery(int code, intptr_t value, void* user) : code(code), value(value), user(user) {}

    int code = 0;
    intptr_t value = 0;
    void* user = nullptr;
    std::thread::id thread;
    std::chrono::steady_clock::time_point when;
    std::string text;
};

class DeliveryLog
{
public:
    void Add(Delivery delivery)
    {
        delivery.thread = std::this_thread::get_id();
        delivery.when = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
        m_changed.notify_all();
    }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = kWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_deliveries.size() >= count; });
    }

    std::vector<Delivery> All() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
};

// Runs `python3 <script> <args...>` and reads the "PORT <n>" line it prints first.
class SimProcess
{
public:
    SimProcess(const std::string& script, const std::vector<std::string>& args);
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int Port() const { return m_port; }  // 0 when the process did not come up

private:
    kq_test::ChildProcess m_process;
    int m_port = 0;
};

// Path of a file in tests/sim of the source tree.
std::string SimScript(const std::string& name);

}  // namespace sdk_test
