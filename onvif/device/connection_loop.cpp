/*
 * Runs one device's connection thread: while the device asks to be connected, it opens a client
 * handle, learns services, event capabilities, clock, profiles and stream addresses, starts the
 * event loop and reports ready, then re-checks the device each retry period. A failed step goes
 * through on_connect_failed, which stops streams, drops the handle, reports the loss and waits
 * before the next attempt. Where both the device mutex and the handle's lock are taken, the device
 * mutex comes first.
 */
#include "onvif/device/connection_loop.h"

#include "onvif/device/device.h"
#include "onvif/device/join_or_detach.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_event.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <shared_mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kq_onvifs {
namespace {

// The last holder of the shared pointer closes the handle, so a handle replaced by set_client
// stays open while a call still uses it.
std::shared_ptr<nvc_dev_handle> share(nvc_dev_handle* handle)
{
    return std::shared_ptr<nvc_dev_handle>(handle, [](nvc_dev_handle* h) { nvc_dev_close(h); });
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

// True only when the text plus its terminating null fits and no embedded null would cut it: a
// 63-character host fits a 64-byte field, a 64-character one does not.
bool fits(const std::string& text, size_t size)
{
    return text.size() < size && text.find('\0') == std::string::npos;
}

}  // namespace

connection_loop::~connection_loop()
{
    join();
}

void connection_loop::start()
{
    // The thread holds no reference: stop, or at the latest the destructor, joins it.
    m_thread = std::thread([this] { run(); });
}

// Notifying under the wait mutex means a waiter that saw the flag still set is already blocked, so
// a stop's wake is not lost.
void connection_loop::wake()
{
    std::lock_guard<std::mutex> lock(m_wait_mutex);
    m_wait.notify_all();
}

void connection_loop::join()
{
    join_or_detach(m_thread);
}

bool connection_loop::wait(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(m_wait_mutex);
    // wait_for returns the predicate's value, so a flag already cleared yields false without
    // waiting at all.
    return !m_wait.wait_for(lock, time, [this] { return !m_device.m_connect_requested; });
}

// A failed connect or watch has already waited in on_connect_failed, so only a successful watch
// waits here: each pass sleeps once.
void connection_loop::run()
{
    while (m_device.m_connect_requested) {
        ++m_cycles;
        if (!m_device.client()) {
            connect_once();
        } else if (watch_once()) {
            wait(m_device.m_timing.retry);
        }
    }
    m_device.m_ready = false;
}

bool connection_loop::connect_once()
{
    m_device.report_status(connect_attempt);
    int error = 0;
    if (!open_client(&error)) {
        // Credentials the device could not take are as wrong as those it refuses.
        const bool refused = error == 401 || error == open_error_credentials;
        // Code 0 adds no status of its own: on_connect_failed then reports only the loss.
        on_connect_failed(refused ? connect_refused : 0);
        return false;
    }
    const std::shared_ptr<nvc_dev_handle> c = m_device.client();
    unsigned char policy = 0;
    unsigned char pull = 0;
    date_time_info clock{};
    if (!c || NVC_Get_Service(c.get()) != 0 || NVC_Event_GetCap(c.get(), &policy, &pull) != 0 ||
        NVC_Get_SystemDateAndTime(c.get(), &clock) != 0 || !query_profiles(c.get())) {
        on_connect_failed(0);
        return false;
    }
    // Kept for watch_once, which fetches stream addresses again when this count was zero.
    m_last_profile_count = profile_count_of(*c);
    if (fetch_stream_addresses(c.get()) != 0) {
        on_connect_failed(0);
        return false;
    }
    m_device.m_events.start(policy != 0, pull != 0);
    m_device.report_status(connect_ready);
    m_device.report_channel_status();
    return true;
}

bool connection_loop::watch_once()
{
    const std::shared_ptr<nvc_dev_handle> c = m_device.client();
    if (!c) {
        return false;
    }
    int channels = 0;
    {
        std::shared_lock<std::shared_mutex> lock(c->lock.mutex);
        channels = channel_count(*c);
    }
    // Only a device with more than one channel has its profiles and channel states re-queried; a
    // single-channel device is just pinged with a service query.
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
        // Addresses are fetched again when the first query found no profiles or a channel's used
        // state flipped; a failure here is not treated as a lost connection.
        if (m_last_profile_count == 0 || channel_states_changed(c.get())) {
            m_last_profile_count = profile_count_of(*c);
            fetch_stream_addresses(c.get());
        }
        m_device.report_channel_status();
        // Restarts an event thread that ended while the connection lives, unless a stop has
        // cleared the flag.
        if (!m_device.m_events.running() && m_device.m_connect_requested) {
            m_device.m_events.start(policy != 0, pull != 0);
        }
    } else if (NVC_Get_Service(c.get()) != 0) {
        on_connect_failed(0);
        return false;
    }
    return true;
}

bool connection_loop::query_profiles(nvc_dev_handle* c)
{
    // The bytes are read under the device mutex (the services export): written there too.
    uint8_t capability[2] = {};
    const bool media2 = media2_of(*c) != 0;
    // get_services later reads byte 1 for media2 handles and byte 0 otherwise, by the same flag.
    const int result = media2 ? NVC_Get_Media2ServiceCapbility(c, capability)
                              : NVC_Get_ServiceCapbility(c, &capability[0]);
    if (result == 0) {
        std::lock_guard<std::mutex> lock(m_device.m_mutex);
        std::memcpy(m_device.m_media_capability, capability, sizeof m_device.m_media_capability);
    }
    if (result != 0) {
        return false;
    }
    return (media2 ? NVC_Get_Profiles2(c) : NVC_Get_profiles(c)) == 0;
}

int connection_loop::fetch_stream_addresses(nvc_dev_handle* c)
{
    // Held for the whole call: read_stream_source reads the stream addresses under this same
    // mutex.
    std::lock_guard<std::mutex> lock(m_device.m_mutex);
    return media2_of(*c) != 0 ? NVC_Get_tr2_StreamUriNew(c) : NVC_GetStreamUriNew(c);
}

bool connection_loop::channel_states_changed(nvc_dev_handle* c)
{
    // Device mutex first, then the handle lock, the order report_channel_status and
    // read_stream_source also take.
    std::lock_guard<std::mutex> lock(m_device.m_mutex);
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
        // At the first channel whose used flag differs, the fresh list b replaces a and b is
        // refilled with blank channels of a's length, ready for the next query; equal flags
        // everywhere leave both lists as they are.
        if ((d.channels_a[i].used != 0) != (d.channels_b[i].used != 0)) {
            d.channels_a = std::move(d.channels_b);
            d.channels_b.assign(d.channels_a.size(), nvc_channel());
            return true;
        }
    }
    return false;
}

void connection_loop::on_connect_failed(int code)
{
    m_device.m_ready = false;
    // The event thread ends with the connection; the next one replaces it once it has.
    m_device.m_events.interrupt_pull();
    m_device.m_events.wake();
    {
        std::lock_guard<std::mutex> lock(m_device.m_mutex);
        for (auto& entry : m_device.m_streams) {
            entry.second->stop();  // they stay in the map
        }
    }
    m_device.set_client(nullptr);
    if (m_device.m_connect_requested) {
        // A refusal code goes out before the lost status, and neither goes out during a stop.
        if (code != 0) {
            m_device.report_status(code);
        }
        m_device.report_status(connect_lost);
    }
    // Spaces reconnect attempts by the retry period; a stop's wake cuts the wait short.
    wait(m_device.m_timing.retry);
}

bool connection_loop::probe_local_ip()
{
    // A UDP socket connected to the device sends nothing; the route it takes gives the address.
    in_addr_t address = 0;
    if (nvc_inet_aton(m_device.m_host.c_str(), &address) == 0) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // A port outside 1 to 65535 falls back to 80; no packet is sent, so the port only picks the
    // route.
    peer.sin_port =
        htons(m_device.m_port > 0 && m_device.m_port < 65536 ? uint16_t(m_device.m_port) : 80);
    peer.sin_addr.s_addr = address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    char text[INET_ADDRSTRLEN] = {};
    ok = ok && ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr;
    if (ok) {
        std::lock_guard<std::mutex> lock(m_device.m_mutex);
        m_device.m_local_address = text;
    }
    return ok;
}

bool connection_loop::open_client(int* error)
{
    *error = 0;
    // The local address is probed once; the host must be exactly four dotted numbers, and one
    // trailing character makes sscanf return 5 and is refused.
    if (m_device.local_address().empty()) {
        int a, b, c, d;
        char rest;
        if (std::sscanf(m_device.m_host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &rest) != 4 ||
            !probe_local_ip()) {
            *error = open_error_address;
            return false;
        }
    }
    nvc_dev_param param;
    // Nothing is cut: what does not fit is refused before anything is sent.
    if (!fits(m_device.m_host, sizeof param.host)) {
        *error = open_error_address;
        return false;
    }
    if (!fits(m_device.m_user, sizeof param.user) ||
        !fits(m_device.m_password, sizeof param.password)) {
        *error = open_error_credentials;
        return false;
    }
    param.http_port = uint16_t(m_device.m_port);
    param.timeout = 5;
    param.transfer_timeout_ms = int(m_device.m_timing.call.count());
    param.calls = m_device.m_calls;
    param.transport = m_device.m_transport;
    std::snprintf(param.host, sizeof param.host, "%s", m_device.m_host.c_str());
    std::snprintf(param.user, sizeof param.user, "%s", m_device.m_user.c_str());
    std::snprintf(param.password, sizeof param.password, "%s", m_device.m_password.c_str());

    int first_error = 0;
    std::shared_ptr<nvc_dev_handle> first;
    if (nvc_dev_handle* opened = nvc_dev_open(&param, &first_error)) {
        first = share(opened);
    }
    // A copy of the parameters with TLS on and the HTTP port zeroed, opened on the given HTTPS
    // port.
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
            // HTTPS is preferred when the device reports it present, enabled and on a nonzero
            // port; when that open fails the HTTP handle stays.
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
        use = open_https(m_device.m_port, &second_error);
    }
    if (!use) {
        *error = second_error != 0 ? second_error : first_error;
        return false;
    }
    // Replaces the device's previous handle, which closes when its last user lets go.
    m_device.set_client(std::move(use));
    return true;
}

}  // namespace kq_onvifs
