#include "onvif/device/event_loop.h"

#include "onvif/device/device.h"
#include "onvif/device/join_or_detach.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_event.h"
#include "onvif/runtime/runtime.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <shared_mutex>

namespace kq_onvifs {
namespace {

// When the subscription is next renewed: halfway through the term the device granted, or at
// once when it did not tell one.
std::chrono::steady_clock::time_point renewal_due(const nvc_dev_handle& c)
{
    const auto now = std::chrono::steady_clock::now();
    if (c.subscription_granted <= 0) {
        return now;
    }
    return now + std::chrono::milliseconds(int64_t(c.subscription_granted) * 500);
}

// A device that keeps refusing new subscriptions is left alone after this many tries.
constexpr int kSubscribeAttempts = 12;

}  // namespace

event_loop::~event_loop()
{
    join();
}

void event_loop::start(bool subscription_policy, bool pull_point)
{
    if (m_thread.joinable()) {
        m_device.m_ready = false;
        wake();
        m_thread.join();
    }
    m_device.m_ready = true;
    // The thread keeps the device alive while it runs; its reference goes last, after which the
    // thread touches nothing of the device.
    m_thread = std::thread(
        [this, self = m_device.weak_from_this().lock(), subscription_policy, pull_point]() mutable {
            if (self) {
                run(subscription_policy, pull_point);
            }
            self.reset();
        });
}

void event_loop::wake()
{
    std::lock_guard<std::mutex> lock(m_wait_mutex);
    m_wait.notify_all();
}

void event_loop::join()
{
    join_or_detach(m_thread);
}

bool event_loop::wanted() const
{
    return m_device.m_ready && m_device.m_connect_requested;
}

bool event_loop::wait(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(m_wait_mutex);
    return !m_wait.wait_for(lock, time, [this] { return !wanted(); });
}

void event_loop::run(bool subscription_policy, bool pull_point)
{
    const std::shared_ptr<nvc_dev_handle> c = m_device.client();
    if (!c) {
        return;
    }
    bool events_address = false;
    {
        std::shared_lock<std::shared_mutex> handle(c->lock.mutex);
        events_address = c->capa && std::strlen(c->capa->events.address) >= 2;
    }
    // A pull point when the device offers one, else notifications to the library's listener.
    if (pull_point && events_address) {
        const auto subscribe = [&c] { return NVC_Event_PullPointSubscription(c.get()) == 0; };
        if (subscribe()) {
            subscription_loop(c, true, subscribe);
        }
        return;
    }
    if (subscription_policy) {
        notify_loop(c);
    }
}

bool event_loop::pull_once(const std::shared_ptr<nvc_dev_handle>& c)
{
    char address[256] = {};
    if (nvc_make_service_url(c->subscription_address, address, c.get()) != 0) {
        return false;
    }
    struct soap* soap = nvc_pull_soap_new(c.get());
    if (soap == nullptr) {
        return true;  // no memory now: nothing says the subscription is gone
    }
    {
        std::lock_guard<std::mutex> lock(m_pull_mutex);
        m_pull_soap = soap;
        m_pull_address = address;
    }
    int result = 0;
    if (wanted()) {
        ++m_pulls_started;
        result = NVC_Event_PullMsg_Method(c.get(), soap, address, &m_device,
                                          int(m_device.m_timing.pull.count()));
        ++m_pulls_ended;
    }
    {
        std::lock_guard<std::mutex> lock(m_pull_mutex);
        m_pull_soap = nullptr;
        m_pull_address.clear();
    }
    nvc_release_soap(soap);
    return result == 0;
}

void event_loop::interrupt_pull()
{
    std::lock_guard<std::mutex> lock(m_pull_mutex);
    if (m_pull_soap != nullptr) {
        nvc_pull_soap_interrupt(m_pull_soap);
    }
}

void event_loop::subscription_loop(const std::shared_ptr<nvc_dev_handle>& c, bool pull,
                                   const std::function<bool()>& subscribe)
{
    const std::chrono::milliseconds event_wait = m_device.m_timing.event_wait;
    auto renew_at = renewal_due(*c);
    while (wanted()) {
        // The next pull (or, for notifications, renewal) is one event wait away, the renewal of
        // a pull point may come sooner.
        auto time = event_wait;
        if (pull) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                renew_at - std::chrono::steady_clock::now());
            time = std::max(std::chrono::milliseconds(0), std::min(time, until));
        }
        if (!wait(time) || !wanted()) {
            continue;  // woken: the loop's condition decides
        }
        ++m_ticks;
        bool alive = true;
        if (!pull || std::chrono::steady_clock::now() >= renew_at) {
            alive = NVC_Event_Renew(c.get()) == 0;
            renew_at = renewal_due(*c);
        }
        if (alive && pull) {
            alive = pull_once(c);
        }
        if (alive || !wanted()) {
            continue;
        }
        // A device that forgot the subscription (it rebooted) faults every pull and renewal of
        // it: it is dropped, and a new one made once the device takes it.
        std::memset(c->subscription_address, 0, sizeof c->subscription_address);
        c->subscription_granted = 0;
        bool made = false;
        for (int attempt = 0; attempt < kSubscribeAttempts && !made; ++attempt) {
            if (!wait(event_wait) || !wanted()) {
                return;
            }
            made = subscribe();
        }
        if (!made) {
            return;
        }
        ++m_resubscriptions;
        renew_at = renewal_due(*c);
    }
    end_subscription(c);
}

void event_loop::notify_loop(const std::shared_ptr<nvc_dev_handle>& c)
{
    const std::string local = m_device.local_address();
    if (local.empty() || local.size() > 15) {
        return;
    }
    notify_server& listener = notify_server::instance();
    if (!listener.running()) {
        return;  // nobody would take the notifications
    }
    listener.register_device(m_device.shared_from_this(), m_device.m_host, true);
    nvc_subscribe_param subscription;
    subscription.initial_termination = 1000;
    std::snprintf(subscription.consumer_host, sizeof subscription.consumer_host, "%s",
                  local.c_str());
    subscription.consumer_port = listener.port();
    const auto subscribe = [&c, &subscription] {
        if (NVC_Event_SubscribeProcess(c.get(), &subscription) != 0) {
            return false;
        }
        NVC_Event_SetSynchronizationPoint(c.get());
        return true;
    };
    if (subscribe()) {
        subscription_loop(c, false, subscribe);
    }
    listener.register_device(nullptr, m_device.m_host, false);
}

void event_loop::end_subscription(const std::shared_ptr<nvc_dev_handle>& c)
{
    if (m_device.m_connect_requested) {
        NVC_Event_UnSubscribe(c.get());
        return;
    }
    // Stopped: the subscription would hold one of the camera's few slots for its whole term.
    // The library's loop ends it, bounded by the call's time-out.
    // The handle leaves the stopped device's calls, which refuse to start.
    boost::asio::post(main_io_context(), [c] {
        nvc::LeaveCallSet(*c);
        NVC_Event_UnSubscribe(c.get());
    });
}

}  // namespace kq_onvifs
