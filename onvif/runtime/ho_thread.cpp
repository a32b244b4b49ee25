/*
 * Wraps a std::thread whose destructor joins it; start detaches any thread still running and
 * reports false when none can be made.
 */
#include "onvif/runtime/ho_thread.h"

#include <system_error>

namespace ho {

thread::~thread()
{
    join();
}

bool thread::start(std::function<void()> function)
{
    if (m_thread.joinable()) {
        m_thread.detach();
    }
    m_started = false;
    try {
        m_thread = std::thread(std::move(function));
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    return true;
}

void thread::join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace ho
