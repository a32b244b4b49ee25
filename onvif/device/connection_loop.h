#pragma once

// The connection side of one device: a thread that opens the device's client handle, learns
// its services, profiles and stream addresses, reports the state to the caller (0 attempt, 104
// refused, 2 lost, 101 ready), watches the device and reopens the handle after a failure. It
// starts the device's event loop once connected. Owned by its device, which it reaches through
// a reference.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct nvc_dev_handle;

namespace kq_onvifs {

class device;

class connection_loop
{
public:
    explicit connection_loop(device& owner) : m_device(owner) {}
    // Joins the thread when its device has not (it always has, in stop).
    ~connection_loop();
    connection_loop(const connection_loop&) = delete;
    connection_loop& operator=(const connection_loop&) = delete;

    // Starts the thread; the device's connect-requested flag is set. It runs until the flag is
    // cleared.
    void start();
    bool running() const { return m_thread.joinable(); }
    // Ends the wait under way; the loop then looks at the device's flags.
    void wake();
    // Waits for the thread to end; on the thread itself (its device ended there) lets it go.
    void join();

    unsigned cycles() const { return m_cycles; }

private:
    void run();
    bool connect_once();
    bool watch_once();
    bool open_client(int* error);
    void on_connect_failed(int code);
    bool probe_local_ip();
    bool query_profiles(nvc_dev_handle* client);
    int fetch_stream_addresses(nvc_dev_handle* client);
    bool channel_states_changed(nvc_dev_handle* client);
    // True when the time ran out, false when stop woke the wait.
    bool wait(std::chrono::milliseconds time);

    device& m_device;
    std::thread m_thread;
    std::mutex m_wait_mutex;
    std::condition_variable m_wait;
    // Only the thread uses it.
    int m_last_profile_count = 0;
    std::atomic<unsigned> m_cycles{0};
};

}  // namespace kq_onvifs
