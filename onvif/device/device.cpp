#include "onvif/device/device.h"

#include "onvif/device/event_mapping.h"
#include "onvif/device/ptz_mapping.h"
#include "onvif/device/replay_address.h"
#include "onvif/device/work_pool.h"
#include "onvif/onvif_client/main_loop.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_event.h"
#include "onvif/onvif_client/onvif_client_record.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <shared_mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_onvifs {
namespace {

std::atomic<int> next_object_id{0};

std::shared_ptr<nvc_dev_handle> share(nvc_dev_handle* handle)
{
    return std::shared_ptr<nvc_dev_handle>(handle, [](nvc_dev_handle* h) { nvc_dev_close(h); });
}

int channel_count(const nvc_dev_handle& client)
{
    if (!client.capa) {
        return 0;
    }
    const nvc_capa_device& d = client.capa->device;
    return d.channel_count != 0 ? d.channel_count : d.relay_output_count;
}

// Fields other users of the handle may rewrite (a service query sets the media2 flag) are read
// under the handle's lock.
int media2_of(nvc_dev_handle& client)
{
    std::shared_lock<std::shared_mutex> lock(client.lock.mutex);
    return client.media2;
}

int profile_count_of(nvc_dev_handle& client)
{
    std::shared_lock<std::shared_mutex> lock(client.lock.mutex);
    return client.profile_count;
}

bool fits(const std::string& text, size_t size)
{
    return text.size() < size && text.find('\0') == std::string::npos;
}

// A thread may drop the last reference to its device (a reference it took for a moment): the
// device's end then runs on that thread, which cannot wait for itself.
void join_or_detach(std::thread& thread)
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

}  // namespace

device::device() : m_object_id(next_object_id++) {}

std::shared_ptr<device> device::make(const connect_param& param)
{
    std::shared_ptr<device> made(new device());
    made->m_host = param.host != nullptr ? param.host : "";
    made->m_port = param.port;
    made->m_user = param.user != nullptr ? param.user : "";
    made->m_password = param.password != nullptr ? param.password : "";
    made->m_user_data = param.user_data;
    made->m_on_alarm = param.on_alarm;
    made->m_on_status = param.on_status;
    return made;
}

device::~device()
{
    stop();
}

void device::set_transport(std::shared_ptr<nvc::SoapTransport> transport)
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    m_transport = std::move(transport);
}

void device::start()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    start_locked();
}

void device::stop()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    stop_locked();
}

void device::reconnect()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    stop_locked();
    start_locked();
}

void device::start_locked()
{
    // The connection thread ends only in a stop, which joins it: one that can be joined runs.
    if (m_connect_thread.joinable()) {
        return;
    }
    m_calls = std::make_shared<nvc::CallSet>();
    m_connect_requested = true;
    // The thread holds no reference: stop, or at the latest the destructor, joins it.
    m_connect_thread = std::thread([this] { connect_loop(); });
}

void device::stop_locked()
{
    m_ready = false;
    m_connect_requested = false;
    // A blocking pull returns at once; a pull about to start sees the flags cleared. First of
    // all: holders of the device mutex may wait for the handle the pull holds.
    interrupt_pull();
    // Every other call in flight on the device's handles too (a device that answers a byte at a
    // time holds one for its whole deadline), and the calls the threads would still begin.
    if (m_calls) {
        m_calls->Interrupt();
    }
    {
        // Callbacks under way hold the mutex; those after it see the flags cleared.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_streams) {
            entry.second->stop();
        }
        m_streams.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_wait_mutex);
        m_wait.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_event_wait_mutex);
        m_event_wait.notify_all();
    }
    // The connection thread starts and replaces the event thread: it ends first.
    join_or_detach(m_connect_thread);
    join_or_detach(m_event_thread);
    set_client(nullptr);
}

std::string device::local_address() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local_address;
}

std::shared_ptr<nvc_dev_handle> device::client() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client;
}

void device::set_client(std::shared_ptr<nvc_dev_handle> client)
{
    std::shared_ptr<nvc_dev_handle> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_client);
        m_client = std::move(client);
    }
    // `old` closes here unless a user still holds it: then the last user closes it.
}

void device::report_status(int code)
{
    if (m_on_status != nullptr && m_connect_requested) {
        m_on_status(code, m_user_data);
    }
}

bool device::wait_for(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(m_wait_mutex);
    return !m_wait.wait_for(lock, time, [this] { return !m_connect_requested; });
}

bool device::wait_event(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(m_event_wait_mutex);
    return !m_event_wait.wait_for(lock, time, [this] { return !m_connect_requested || !m_ready; });
}

void device::start_event_thread(bool subscription_policy, bool pull_point)
{
    if (m_event_thread.joinable()) {
        m_ready = false;
        {
            std::lock_guard<std::mutex> lock(m_event_wait_mutex);
            m_event_wait.notify_all();
        }
        m_event_thread.join();
    }
    m_ready = true;
    // The thread keeps the device alive while it runs; its reference goes last, after which the
    // thread touches nothing of the device.
    m_event_thread = std::thread(
        [this, self = weak_from_this().lock(), subscription_policy, pull_point]() mutable {
            if (self) {
                event_loop(subscription_policy, pull_point);
            }
            self.reset();
        });
}

void device::event_loop(bool subscription_policy, bool pull_point)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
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

bool device::pull_once(const std::shared_ptr<nvc_dev_handle>& c)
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
    if (m_ready && m_connect_requested) {
        ++m_pulls_started;
        result = NVC_Event_PullMsg_Method(c.get(), soap, address, this, int(m_timing.pull.count()));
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

void device::subscription_loop(const std::shared_ptr<nvc_dev_handle>& c, bool pull,
                               const std::function<bool()>& subscribe)
{
    auto renew_at = renewal_due(*c);
    while (m_ready && m_connect_requested) {
        // The next pull (or, for notifications, renewal) is one event wait away, the renewal of
        // a pull point may come sooner.
        auto wait = m_timing.event_wait;
        if (pull) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                renew_at - std::chrono::steady_clock::now());
            wait = std::max(std::chrono::milliseconds(0), std::min(wait, until));
        }
        if (!wait_event(wait) || !m_ready || !m_connect_requested) {
            continue;  // woken: the loop's condition decides
        }
        ++m_event_ticks;
        bool alive = true;
        if (!pull || std::chrono::steady_clock::now() >= renew_at) {
            alive = NVC_Event_Renew(c.get()) == 0;
            renew_at = renewal_due(*c);
        }
        if (alive && pull) {
            alive = pull_once(c);
        }
        if (alive || !m_ready || !m_connect_requested) {
            continue;
        }
        // A device that forgot the subscription (it rebooted) faults every pull and renewal of
        // it: it is dropped, and a new one made once the device takes it.
        std::memset(c->subscription_address, 0, sizeof c->subscription_address);
        c->subscription_granted = 0;
        bool made = false;
        for (int attempt = 0; attempt < kSubscribeAttempts && !made; ++attempt) {
            if (!wait_event(m_timing.event_wait) || !m_ready || !m_connect_requested) {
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

void device::notify_loop(const std::shared_ptr<nvc_dev_handle>& c)
{
    const std::string local = local_address();
    if (local.empty() || local.size() > 15) {
        return;
    }
    notify_server& listener = notify_server::instance();
    if (!listener.running()) {
        return;  // nobody would take the notifications
    }
    listener.register_device(shared_from_this(), m_host, true);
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
    listener.register_device(nullptr, m_host, false);
}

void device::end_subscription(const std::shared_ptr<nvc_dev_handle>& c)
{
    if (m_connect_requested) {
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

void device::connect_loop()
{
    while (m_connect_requested) {
        ++m_cycles;
        if (!client()) {
            connect_once();
        } else if (watch_once()) {
            wait_for(m_timing.retry);
        }
    }
    m_ready = false;
}

bool device::connect_once()
{
    report_status(connect_attempt);
    int error = 0;
    if (!open_client(&error)) {
        // Credentials the device could not take are as wrong as those it refuses.
        const bool refused = error == 401 || error == open_error_credentials;
        on_connect_failed(refused ? connect_refused : 0);
        return false;
    }
    const std::shared_ptr<nvc_dev_handle> c = client();
    unsigned char policy = 0;
    unsigned char pull = 0;
    date_time_info clock{};
    if (!c || NVC_Get_Service(c.get()) != 0 || NVC_Event_GetCap(c.get(), &policy, &pull) != 0 ||
        NVC_Get_SystemDateAndTime(c.get(), &clock) != 0 || !query_profiles(c.get())) {
        on_connect_failed(0);
        return false;
    }
    m_last_profile_count = profile_count_of(*c);
    if (fetch_stream_addresses(c.get()) != 0) {
        on_connect_failed(0);
        return false;
    }
    start_event_thread(policy != 0, pull != 0);
    report_status(connect_ready);
    report_channel_status();
    return true;
}

bool device::watch_once()
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c) {
        return false;
    }
    int channels = 0;
    {
        std::shared_lock<std::shared_mutex> lock(c->lock.mutex);
        channels = channel_count(*c);
    }
    if (channels > 1) {
        unsigned char policy = 0;
        unsigned char pull = 0;
        if (NVC_Get_Service(c.get()) != 0 || NVC_Event_GetCap(c.get(), &policy, &pull) != 0) {
            on_connect_failed(0);
            return false;
        }
        {
            // The next profile query fills the fresh channel list from scratch.
            std::unique_lock<std::shared_mutex> handle(c->lock.mutex);
            c->profile_tn.reset();
            c->profile_count = 0;
            if (c->capa) {
                for (nvc_channel& channel : c->capa->device.channels_b) {
                    channel = nvc_channel();
                }
            }
        }
        if (!query_profiles(c.get())) {
            on_connect_failed(0);
            return false;
        }
        if (m_last_profile_count == 0 || channel_states_changed(c.get())) {
            m_last_profile_count = profile_count_of(*c);
            fetch_stream_addresses(c.get());
        }
        report_channel_status();
        if (!m_event_thread.joinable() && m_connect_requested) {
            start_event_thread(policy != 0, pull != 0);
        }
    } else if (NVC_Get_Service(c.get()) != 0) {
        on_connect_failed(0);
        return false;
    }
    return true;
}

bool device::query_profiles(nvc_dev_handle* c)
{
    // The bytes are read under the device mutex (the services export): written there too.
    uint8_t capability[2] = {};
    const bool media2 = media2_of(*c) != 0;
    const int result = media2 ? NVC_Get_Media2ServiceCapbility(c, capability)
                              : NVC_Get_ServiceCapbility(c, &capability[0]);
    if (result == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_media_capability, capability, sizeof m_media_capability);
    }
    if (result != 0) {
        return false;
    }
    return (media2 ? NVC_Get_Profiles2(c) : NVC_Get_profiles(c)) == 0;
}

int device::fetch_stream_addresses(nvc_dev_handle* c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return media2_of(*c) != 0 ? NVC_Get_tr2_StreamUriNew(c) : NVC_GetStreamUriNew(c);
}

bool device::channel_states_changed(nvc_dev_handle* c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unique_lock<std::shared_mutex> handle(c->lock.mutex);
    if (!c->capa) {
        return false;
    }
    nvc_capa_device& d = c->capa->device;
    const size_t count = std::min(d.channels_a.size(), d.channels_b.size());
    if (count == 0) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if ((d.channels_a[i].used != 0) != (d.channels_b[i].used != 0)) {
            d.channels_a = std::move(d.channels_b);
            d.channels_b.assign(d.channels_a.size(), nvc_channel());
            return true;
        }
    }
    return false;
}

void device::interrupt_pull()
{
    std::lock_guard<std::mutex> lock(m_pull_mutex);
    if (m_pull_soap != nullptr) {
        nvc_pull_soap_interrupt(m_pull_soap);
    }
}

void device::on_connect_failed(int code)
{
    m_ready = false;
    // The event thread ends with the connection; the next one replaces it once it has.
    interrupt_pull();
    {
        std::lock_guard<std::mutex> lock(m_event_wait_mutex);
        m_event_wait.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_streams) {
            entry.second->stop();  // they stay in the map
        }
    }
    set_client(nullptr);
    if (m_connect_requested) {
        if (code != 0) {
            report_status(code);
        }
        report_status(connect_lost);
    }
    wait_for(m_timing.retry);
}

bool device::probe_local_ip()
{
    // A UDP socket connected to the device sends nothing; the route it takes gives the address.
    in_addr_t address = 0;
    if (nvc_inet_aton(m_host.c_str(), &address) == 0) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(m_port > 0 && m_port < 65536 ? uint16_t(m_port) : 80);
    peer.sin_addr.s_addr = address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    char text[INET_ADDRSTRLEN] = {};
    ok = ok && ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr;
    if (ok) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_local_address = text;
    }
    return ok;
}

bool device::open_client(int* error)
{
    *error = 0;
    if (local_address().empty()) {
        int a, b, c, d;
        char rest;
        if (std::sscanf(m_host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &rest) != 4 ||
            !probe_local_ip()) {
            *error = open_error_address;
            return false;
        }
    }
    nvc_dev_param param;
    // Nothing is cut: what does not fit is refused before anything is sent.
    if (!fits(m_host, sizeof param.host)) {
        *error = open_error_address;
        return false;
    }
    if (!fits(m_user, sizeof param.user) || !fits(m_password, sizeof param.password)) {
        *error = open_error_credentials;
        return false;
    }
    param.http_port = uint16_t(m_port);
    param.timeout = 5;
    param.transfer_timeout_ms = int(m_timing.call.count());
    param.calls = m_calls;
    param.transport = m_transport;
    std::snprintf(param.host, sizeof param.host, "%s", m_host.c_str());
    std::snprintf(param.user, sizeof param.user, "%s", m_user.c_str());
    std::snprintf(param.password, sizeof param.password, "%s", m_password.c_str());

    int first_error = 0;
    std::shared_ptr<nvc_dev_handle> first;
    if (nvc_dev_handle* opened = nvc_dev_open(&param, &first_error)) {
        first = share(opened);
    }
    auto open_https = [&param](int https_port, int* code) -> std::shared_ptr<nvc_dev_handle> {
        nvc_dev_param tls = param;
        tls.https = 1;
        tls.http_port = 0;
        tls.https_port = https_port;
        nvc_dev_handle* opened = nvc_dev_open(&tls, code);
        return opened != nullptr ? share(opened) : nullptr;
    };

    std::shared_ptr<nvc_dev_handle> use;
    int second_error = 0;
    if (first) {
        nvc_network_protocols protocols{};
        if (NVC_Get_NetworkProtocolRequest(first.get(), &protocols) == 0) {
            first->media2 = 0;
            use = first;
            if (protocols.https_present != 0 && protocols.https_enabled != 0 &&
                protocols.https_port != 0) {
                if (auto second = open_https(protocols.https_port, &second_error)) {
                    second->media2 = 0;
                    use = second;
                }
            }
        } else {
            // The device does not tell its protocols: keep the connection that works.
            use = first;
        }
    } else if (first_error != 401) {
        // A device that answered and refused the credentials speaks plain HTTP on that port;
        // otherwise it may speak only HTTPS there.
        use = open_https(m_port, &second_error);
    }
    if (!use) {
        *error = second_error != 0 ? second_error : first_error;
        return false;
    }
    set_client(std::move(use));
    return true;
}

void device::on_event_topic(const char* topic, size_t topic_length, const char* message,
                            size_t message_length)
{
    int code = 0;
    alarm_info info;
    if (!map_event(topic, topic_length, message, message_length, &code, &info)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_on_alarm != nullptr && m_connect_requested) {
        m_on_alarm(code, &info, int(sizeof info), m_user_data);
    }
}

void device::report_channel_status()
{
    if (!m_connect_requested || !m_ready) {
        return;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = "{\"data\":[";
        if (m_client) {
            std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
            const int count = channel_count(*m_client);
            for (int i = 0; i < count; ++i) {
                bool present = false;
                if (m_client->capa && size_t(i) < m_client->capa->device.channels_a.size()) {
                    present = m_client->capa->device.channels_a[size_t(i)].used != 0;
                }
                text += i == 0 ? "" : ",";
                text += present ? "{\"ChnStatus\":2}" : "{\"ChnStatus\":0}";
            }
        }
        text += "]}";
    }
    if (m_connect_requested && m_ready && m_on_alarm != nullptr) {
        m_on_alarm(alarm_channel_status, text.empty() ? nullptr : text.data(), int(text.size()),
                   m_user_data);
    }
}

int device::start_preview(const preview_param* param)
{
    if (param == nullptr) {
        return 0;
    }
    const int id = ++m_stream_counter;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return 0;
    }
    made->start_preview(param);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams[id] = std::move(made);
    return id;
}

bool device::start_rtsp_live(const rtsp_live_param* param)
{
    if (param == nullptr || param->url == nullptr) {
        return false;
    }
    preview_param preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = param->channel;
    preview.stream_type = param->stream_type;
    preview.data_callback = param->data_callback;
    preview.user_data = param->user_data;
    preview.status_callback = param->status_callback;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_user = param->user_name != nullptr ? param->user_name : "";
        m_password = param->password != nullptr ? param->password : "";
        if (param->port != 0) {
            m_port = param->port;
        }
    }
    made->start_rtsp_live(&preview, param->url);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_streams[1];
    if (slot) {
        slot->stop();
    }
    slot = std::move(made);
    return true;
}

int device::play_record_by_time(const playback_param* param)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (param == nullptr || !c || !c->capa) {
        return 0;
    }
    std::string replay;
    {
        // The recording lists are the chain's until it has read them.
        std::lock_guard<nvc_recording_lock> guard(c->recording_lock);
        int marker = 0;
        if (NVC_FindRecordings(c.get()) != 0 || NVC_GetRecordResults(c.get()) != 0 ||
            NVC_QueryRemotePlayback(c.get(), &marker) != 0) {
            return 0;
        }
        const nvc_capa_extension& e = c->capa->extension;
        if (e.recording_count < 1 || e.replay_addresses.empty()) {
            return 0;
        }
        const char* first = e.replay_addresses[0].address;
        replay.assign(first, strnlen(first, sizeof e.replay_addresses[0].address));
    }
    std::string address;
    if (replay.size() <= 2 ||
        !playback_address(replay, param->start_time, param->end_time, &address)) {
        return 0;
    }
    const int id = ++m_stream_counter;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return 0;
    }
    made->play_record_by_time(param, address.c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams[id] = std::move(made);
    return id;
}

bool device::get_dev_info(void* out, unsigned length)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c) {
        return false;
    }
    nvc_device_info info{};
    nvc_net_interface_info network{};
    const bool ok_info = NVC_Get_DeviceInfo(c.get(), &info) == 0;
    const bool ok_network = NVC_Get_NetworkInterfacesInfo(c.get(), &network) == 0;
    auto copy = [](char(&to)[36], const char* from, size_t size) {
        const size_t n = strnlen(from, size) < 35 ? strnlen(from, size) : 35;
        std::memcpy(to, from, n);
        to[n] = '\0';
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memset(&m_info, 0, sizeof m_info);
        if (ok_info) {
            m_info.device_class = info.channel_count <= 1 ? 2 : 1;
            m_info.channel_count = uint8_t(info.channel_count <= 0 ? 1 : info.channel_count);
            copy(m_info.firmware_version, info.firmware_version, sizeof info.firmware_version);
            copy(m_info.hardware_id, info.hardware_id, sizeof info.hardware_id);
            copy(m_info.model, info.model, sizeof info.model);
            copy(m_info.serial_number, info.serial_number, sizeof info.serial_number);
        }
        if (ok_network) {
            copy(m_info.mac, network.mac, sizeof network.mac);
        }
        if (out != nullptr) {
            std::memcpy(out, &m_info, length < sizeof m_info ? length : sizeof m_info);
        }
    }
    // The report runs on the library's pool, which keeps the device until it has run.
    work_pool::library().submit([self = shared_from_this()] { self->report_channel_status(); });
    return ok_info && ok_network;
}

int device::ptz_control(int command, ptz_param* record)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (record == nullptr || !c) {
        return 0;
    }
    nvc_ptz_request request;
    ptz_first_request(command, *record, &request);
    if (NVC_Control_PTZ_Operation(c.get(), &request) != 0) {
        return 0;
    }
    if (request.command == ptz_set_preset) {
        // The caller's record holds a shorter token than ONVIF allows: a token that does not
        // fit fails the call rather than handing back a cut one that names no preset.
        if (strnlen(request.token, sizeof request.token) >= sizeof record->token) {
            return 0;
        }
        // The new preset joins the first tour, and the caller learns its token.
        nvc_ptz_request spot;
        std::memset(&spot, 0, sizeof spot);
        spot.command = ptz_add_tour_spot;
        std::memcpy(spot.name, request.name, sizeof spot.name);
        std::memcpy(spot.token, request.token, sizeof spot.token);
        spot.speed = int8_t(record->preset_speed);
        spot.stay_time = record->stay_time;
        const int result = NVC_Control_PTZ_Operation(c.get(), &spot);
        std::memset(record->token, 0, sizeof record->token);
        std::memcpy(record->token, request.token, strnlen(request.token, sizeof record->token - 1));
        return result == 0 ? 1 : 0;
    }
    if (request.command == ptz_remove_preset) {
        nvc_ptz_request spot = request;
        spot.command = ptz_remove_tour_spot;
        return NVC_Control_PTZ_Operation(c.get(), &spot) == 0 ? 1 : 0;
    }
    return 1;
}

template <typename Request>
int device::start_search(const Request* request)
{
    if (request == nullptr) {
        return 0;
    }
    auto search = std::make_shared<search_record>(
        std::static_pointer_cast<search_target>(shared_from_this()));
    search->start(request);
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = ++m_search_counter;
    m_searches[id] = std::move(search);
    return id;
}

int device::search_record_by_month(const search_month_request* request)
{
    return start_search(request);
}

int device::search_record_by_day(const search_day_request* request)
{
    return start_search(request);
}

bool device::stop_search(int id)
{
    std::shared_ptr<search_record> search;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_searches.find(id);
        if (found == m_searches.end()) {
            return false;
        }
        search = std::move(found->second);
        m_searches.erase(found);
    }
    // Its chain may take a while; the device mutex is not held meanwhile.
    search->stop();
    return true;
}

void device::stop_stream(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_streams.find(id);
    if (found != m_streams.end()) {
        found->second->stop();
        m_streams.erase(found);
    }
}

void device::read_stream_source(int channel, int stream_type, bool want_uri, stream_source& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    source.host = m_host;
    source.port = m_port > 0 && m_port < 65536 ? std::to_string(m_port) : std::string();
    source.user = m_user;
    source.password = m_password;
    source.uri.clear();
    if (!want_uri || !m_client || channel < 0 || stream_type < 0) {
        return;
    }
    std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
    if (!m_client->capa) {
        return;
    }
    const std::vector<nvc_channel>& table = m_client->capa->device.channels_a;
    if (size_t(channel) >= table.size() ||
        size_t(stream_type) >= table[size_t(channel)].slots.size()) {
        return;
    }
    const char* address = table[size_t(channel)].slots[size_t(stream_type)].stream_address;
    source.uri.assign(address, strnlen(address, sizeof table[0].slots[0].stream_address));
}

void device::stop_streams()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) {
        entry.second->stop();
    }
    m_streams.clear();
}

void device::set_stream_command(int command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) {
        entry.second->set_command(command);
    }
}

bool device::get_services(uint8_t out[2]) const
{
    if (!m_ready) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_client) {
        std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
        out[0] = m_client->capa ? m_client->capa->device.http_firmware_upgrade : 0;
        out[1] = m_client->media2 != 0 ? m_media_capability[1] : m_media_capability[0];
    }
    return true;
}

bool device::get_date_time(date_time_info* out) const
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (out == nullptr || !c) {
        return false;
    }
    date_time_info clock{};
    if (NVC_Get_SystemDateAndTime(c.get(), &clock) != 0) {
        return false;
    }
    *out = clock;
    return true;
}

void device::capture()
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c) {
        return;
    }
    nvc_snapshot_request request;
    request.profile_index = 0;
    request.timeout = 3;
    NVC_GetSnapShot(c.get(), &request);
}

std::shared_ptr<rtsp_base> device::stream(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_streams.find(id);
    return found != m_streams.end() ? found->second : nullptr;
}

device_handle* make_device(const connect_param& param)
{
    auto* cell = new (std::nothrow) device_handle;
    if (cell == nullptr) {
        return nullptr;
    }
    try {
        cell->target = device::make(param);
    } catch (const std::bad_alloc&) {
        delete cell;
        return nullptr;
    }
    return cell;
}

std::shared_ptr<device> device_of(device_handle* const* handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return nullptr;
    }
    return (*handle)->target;
}

void free_device(device_handle** handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    device_handle* cell = *handle;
    *handle = nullptr;
    if (cell->target) {
        cell->target->stop();
    }
    delete cell;
}

int search_record_by_month(device_handle* const* handle, const search_month_request* request)
{
    const std::shared_ptr<device> target = device_of(handle);
    return target ? target->search_record_by_month(request) : 0;
}

int search_record_by_day(device_handle* const* handle, const search_day_request* request)
{
    const std::shared_ptr<device> target = device_of(handle);
    return target ? target->search_record_by_day(request) : 0;
}

int stop_search_record(device_handle* const* handle, int id)
{
    const std::shared_ptr<device> target = device_of(handle);
    if (!target || id <= 0) {
        return 0;
    }
    target->stop_search(id);
    return 1;
}

}  // namespace kq_onvifs
