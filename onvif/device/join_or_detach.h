#pragma once

#include <thread>

namespace kq_onvifs {

// A device's thread may drop the last reference to its device (a reference it took for a
// moment): the device's end then runs on that thread, which cannot wait for itself.
inline void join_or_detach(std::thread& thread)
{
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace kq_onvifs
