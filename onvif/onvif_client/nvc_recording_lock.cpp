#include "onvif/onvif_client/nvc_recording_lock.h"

#include <chrono>

namespace {

// How long a stoppable waiter sleeps before it looks at its stop flag again. A release wakes it
// at once; the step only bounds how late a stop is seen.
constexpr std::chrono::milliseconds kStopLookStep{10};

}  // namespace

bool nvc_recording_lock::take_locked()
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_depth == 0) {
        m_owner = self;
    } else if (m_owner != self) {
        return false;
    }
    ++m_depth;
    return true;
}

void nvc_recording_lock::lock()
{
    std::unique_lock<std::mutex> state(m_state);
    m_released.wait(state, [this] { return take_locked(); });
}

bool nvc_recording_lock::try_lock()
{
    std::lock_guard<std::mutex> state(m_state);
    return take_locked();
}

bool nvc_recording_lock::lock_unless(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> state(m_state);
    while (!stop.load()) {
        if (m_released.wait_for(state, kStopLookStep, [this] { return take_locked(); })) {
            return true;
        }
    }
    return false;
}

void nvc_recording_lock::unlock()
{
    std::lock_guard<std::mutex> state(m_state);
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        m_released.notify_all();
    }
}
