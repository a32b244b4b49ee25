#pragma once

#include <chrono>
#include <thread>

namespace kq_test {

// A generous limit for a loaded machine (sanitizer trees, parallel runs): a hang fails the test
// instead of blocking it, and the wait ends as soon as the condition holds.
constexpr std::chrono::milliseconds kWaitLimit{std::chrono::seconds(60)};

// Waits until `done()` holds; false when `timeout` passes first, so that the caller fails with
// what it waited for. For conditions that give no signal of their own: a counter another thread
// bumps, a child process's state, a simulator's model. Needs no event loop (Qt tests that must
// deliver events wait with QTRY_* or kq_test::PumpUntil).
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout = kWaitLimit,
               std::chrono::milliseconds period = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The condition gives no signal: poll it.
        std::this_thread::sleep_for(period);
    }
    return true;
}

}  // namespace kq_test
