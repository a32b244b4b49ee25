#pragma once

// The event side of one device: a thread that subscribes to the device's events (a pull point,
// or notifications to the library's listener), keeps the subscription alive while the device is
// connected and makes a new one when the device forgets it. Owned by its device, which it
// reaches through a reference.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct soap;
struct nvc_dev_handle;

namespace kq_onvifs {

class device;

class event_loop
{
public:
    explicit event_loop(device& owner) : m_device(owner) {}
    // Joins the thread when its device has not (it always has, in stop).
    ~event_loop();
    event_loop(const event_loop&) = delete;
    event_loop& operator=(const event_loop&) = delete;

    // Ends a thread that still runs (it sees the device not ready), then sets the device ready
    // and starts a new one. Only on the connection thread.
    void start(bool subscription_policy, bool pull_point);
    bool running() const { return m_thread.joinable(); }
    // Ends the wait under way; the loop then looks at the device's flags.
    void wake();
    // Ends the pull under way, if any (its context refuses to connect again).
    void interrupt_pull();
    // Waits for the thread to end; on the thread itself (its device ended there) lets it go.
    void join();

    unsigned ticks() const { return m_ticks; }
    unsigned pulls_started() const { return m_pulls_started; }
    unsigned pulls_ended() const { return m_pulls_ended; }
    unsigned resubscriptions() const { return m_resubscriptions; }

private:
    void run(bool subscription_policy, bool pull_point);
    // True when the time ran out, false when a stop or a lost connection woke the wait.
    bool wait(std::chrono::milliseconds time);
    bool wanted() const;
    // Keeps the subscription alive while connected: a pull (pull point) or a renewal
    // (notifications) every event wait, a renewal of a pull point halfway through the term the
    // device granted; a failed pull or renewal drops the subscription, and `subscribe` makes a
    // new one after an event wait (a limited number of tries).
    void subscription_loop(const std::shared_ptr<nvc_dev_handle>& client, bool pull,
                           const std::function<bool()>& subscribe);
    // One pull; false when it failed while the connection is wanted.
    bool pull_once(const std::shared_ptr<nvc_dev_handle>& client);
    void notify_loop(const std::shared_ptr<nvc_dev_handle>& client);
    // Ends the subscription: at once while the connection is wanted, else on the library's loop
    // (the caller of stop does not wait for it).
    void end_subscription(const std::shared_ptr<nvc_dev_handle>& client);

    device& m_device;
    std::thread m_thread;
    std::mutex m_wait_mutex;
    std::condition_variable m_wait;

    // The context of the pull under way and its address, published so that stop can end a
    // blocking pull. A mutex of their own: the pull holds the handle's lock, which the device
    // mutex's holders may wait for.
    std::mutex m_pull_mutex;
    ::soap* m_pull_soap = nullptr;
    std::string m_pull_address;

    std::atomic<unsigned> m_ticks{0};
    std::atomic<unsigned> m_pulls_started{0};
    std::atomic<unsigned> m_pulls_ended{0};
    std::atomic<unsigned> m_resubscriptions{0};
};

}  // namespace kq_onvifs
