#pragma once

// The lock over a handle's recording state. Recursive, so that a chain of recording operations
// can hold it while each operation takes it again. A waiter can give up when its owner stops it:
// a search queued behind another one's chain must not keep its caller waiting for that chain.
// A copied or moved record gets a lock of its own.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct nvc_recording_lock
{
    nvc_recording_lock() = default;
    nvc_recording_lock(const nvc_recording_lock&) {}
    nvc_recording_lock& operator=(const nvc_recording_lock&) { return *this; }

    void lock();
    bool try_lock();
    // Takes the lock, or gives up once `stop` is set (looked at least every few milliseconds
    // while another thread holds it). True when taken.
    bool lock_unless(const std::atomic<bool>& stop);
    void unlock();

private:
    // Takes the lock when it is free or this thread's already; called with m_state held.
    bool take_locked();

    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_depth = 0;
};
