// The guard of a SOAP context: the whole-exchange deadline and the interrupt from other threads.
//
// The deadline starts when the exchange opens its connection (or, on a connection kept open,
// when it posts its request) and bounds everything the engine waits for until the connection
// closes: each connect, send and receive gets at most the time that is left, and once none is
// left the exchange reads the end of its answer. The engine then fails the call as it fails one
// whose answer stopped coming. The time is also checked for every block of the answer the engine
// is handed, since one receive may bring many (an inflated answer, chunks): no exchange reads on
// past its time by more than one block. A TLS connection carries the deadline too: handshake
// messages in place of the answer end the exchange once it has passed (KqTlsPolicy.h), where
// the engine would wait anew after each of them.
//
// The interrupt shuts the open connection down (a socket with shutdown(), a transport's
// connection with its own Shutdown) and refuses every later connection. The socket is recorded
// when it opens and withdrawn, under the guard's mutex, before it closes, so an interrupt never
// reaches a descriptor number the process has given to something else meanwhile.

#include "onvif/onvif_client/nvc_call_guard.h"

#include "onvif/onvif_client/nvc_transport.h"
#include "onvif/onvif_client/nvc_types.h"
#include "platform/KqTlsPolicy.h"
#include "soapH.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <new>

#include <sys/socket.h>

namespace nvc {

using Clock = std::chrono::steady_clock;

class CallGuard
{
public:
    CallGuard(std::shared_ptr<CallSet> set, TransportRoute* route, int exchange_ms)
        : m_set(std::move(set)), m_route(route), m_exchangeMs(exchange_ms)
    {
    }

    // Joins the set; a set that has been interrupted refuses the context's calls at once.
    void Join()
    {
        if (!m_set) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_set->m_mutex);
        m_set->m_guards.insert(this);
        if (m_set->m_interrupted) {
            std::lock_guard<std::mutex> own(m_mutex);
            m_stopped = true;
        }
    }

    void Leave()
    {
        if (!m_set) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_set->m_mutex);
        m_set->m_guards.erase(this);
    }

    void Interrupt()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        ShutLocked();
    }

    bool Stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

    // The connection has opened (or failed to: an invalid socket); shut at once when an
    // interrupt came while it was opening.
    void Opened(SOAP_SOCKET socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_socket = socket;
        if (m_stopped) {
            ShutLocked();
        }
    }

    // Withdraws the socket before the engine closes it.
    void Closing(SOAP_SOCKET socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (socket == m_socket || !soap_valid_socket(socket)) {
            m_socket = SOAP_INVALID_SOCKET;
        }
    }

    void StartExchange()
    {
        m_deadline = Clock::now() + std::chrono::milliseconds(m_exchangeMs + m_extraMs);
        m_timed = true;
    }
    void EndExchange() { m_timed = false; }
    bool Timed() const { return m_timed; }
    void Extend(int milliseconds) { m_extraMs = std::max(0, milliseconds); }

    // Microseconds left of the exchange (at least 1), or 0 when none are left.
    long long LeftUs() const
    {
        if (!m_timed) {
            return LLONG_MAX;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
        return left.count() > 0 ? left.count() : 0;
    }

    Clock::time_point Deadline() const { return m_timed ? m_deadline : Clock::time_point::max(); }

    SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int) = nullptr;
    int (*post)(struct soap*, const char*, const char*, int, const char*, const char*,
                ULONG64) = nullptr;
    int (*close)(struct soap*) = nullptr;
    int (*close_socket)(struct soap*, SOAP_SOCKET) = nullptr;
    int (*send)(struct soap*, const char*, size_t) = nullptr;
    size_t (*recv)(struct soap*, char*, size_t) = nullptr;
    int (*preparerecv)(struct soap*, const char*, size_t) = nullptr;

private:
    void ShutLocked()
    {
        if (!soap_valid_socket(m_socket)) {
            return;
        }
        if (m_route != nullptr) {
            ShutdownRoute(m_route);
        } else {
            ::shutdown(m_socket, SHUT_RDWR);
        }
    }

    std::shared_ptr<CallSet> m_set;
    TransportRoute* m_route;  // lives as long as the context
    std::mutex m_mutex;       // the socket and the stop flag, against an interrupt
    bool m_stopped = false;
    SOAP_SOCKET m_socket = SOAP_INVALID_SOCKET;
    // The rest belongs to the context's own thread.
    const int m_exchangeMs;
    int m_extraMs = 0;
    bool m_timed = false;
    Clock::time_point m_deadline;
};

namespace {

const char kGuardPluginId[] = "KQ-NVC-CALL-GUARD/1.0";

CallGuard* FindGuard(struct soap* soap)
{
    return static_cast<CallGuard*>(soap_lookup_plugin(soap, kGuardPluginId));
}

// A time-out of the engine (seconds when positive, microseconds when negative, none when 0)
// cut to what is left of the exchange.
int Bounded(int timeout, long long left_us)
{
    if (left_us == LLONG_MAX) {
        return timeout;
    }
    long long us = LLONG_MAX;
    if (timeout > 0) {
        us = 1000000LL * timeout;
    } else if (timeout < 0) {
        us = -static_cast<long long>(timeout);
    }
    us = std::max(1LL, std::min({us, left_us, static_cast<long long>(INT_MAX)}));
    return -static_cast<int>(us);
}

// Runs `io` with the time-outs the engine waits by cut to what is left of the exchange.
template <typename Io>
auto WithTimeLeft(struct soap* soap, long long left_us, Io io)
{
    const int recv = soap->recv_timeout;
    const int send = soap->send_timeout;
    const int connect = soap->connect_timeout;
    soap->recv_timeout = Bounded(recv, left_us);
    soap->send_timeout = Bounded(send, left_us);
    soap->connect_timeout = Bounded(connect, left_us);
    auto result = io();
    soap->recv_timeout = recv;
    soap->send_timeout = send;
    soap->connect_timeout = connect;
    return result;
}

void Refuse(struct soap* soap)
{
    soap->errnum = 0;
    soap_set_receiver_error(soap, "interrupted", "the call was stopped", SOAP_TCP_ERROR);
}

SOAP_SOCKET GuardOpen(struct soap* soap, const char* endpoint, const char* host, int port)
{
    CallGuard* guard = FindGuard(soap);
    if (guard->Stopped()) {
        Refuse(soap);
        return SOAP_INVALID_SOCKET;
    }
    guard->StartExchange();
    const SOAP_SOCKET socket = WithTimeLeft(
        soap, guard->LeftUs(), [&] { return guard->open(soap, endpoint, host, port); });
    guard->Opened(socket);
    return socket;
}

int GuardPost(struct soap* soap, const char* endpoint, const char* host, int port, const char* path,
              const char* action, ULONG64 count)
{
    CallGuard* guard = FindGuard(soap);
    if (!guard->Timed()) {
        guard->StartExchange();  // a request on a connection kept open
    }
    return guard->post(soap, endpoint, host, port, path, action, count);
}

int GuardSend(struct soap* soap, const char* data, size_t size)
{
    CallGuard* guard = FindGuard(soap);
    const long long left = guard->LeftUs();
    if (left == 0 || guard->Stopped()) {
        soap->errnum = 0;
        return SOAP_EOF;
    }
    return WithTimeLeft(soap, left, [&] { return guard->send(soap, data, size); });
}

size_t GuardRecv(struct soap* soap, char* data, size_t size)
{
    CallGuard* guard = FindGuard(soap);
    const long long left = guard->LeftUs();
    if (left == 0 || guard->Stopped()) {
        soap->errnum = 0;
        return 0;  // the end of the answer: the engine fails the call
    }
    if (soap->ssl != nullptr) {
        kq_platform::SetTlsExchangeDeadline(soap->ssl, guard->Deadline());
    }
    return WithTimeLeft(soap, left, [&] { return guard->recv(soap, data, size); });
}

int GuardPrepareRecv(struct soap* soap, const char* data, size_t size)
{
    CallGuard* guard = FindGuard(soap);
    if (guard->LeftUs() == 0 || guard->Stopped()) {
        soap->errnum = 0;
        return SOAP_EOF;  // the block is not read: the call fails as at the answer's end
    }
    return guard->preparerecv != nullptr ? guard->preparerecv(soap, data, size) : SOAP_OK;
}

int GuardClose(struct soap* soap)
{
    CallGuard* guard = FindGuard(soap);
    guard->Closing(soap->socket);
    guard->EndExchange();
    return guard->close(soap);
}

int GuardCloseSocket(struct soap* soap, SOAP_SOCKET socket)
{
    CallGuard* guard = FindGuard(soap);
    guard->Closing(socket);
    return guard->close_socket(soap, socket);
}

void GuardDelete(struct soap*, struct soap_plugin* plugin)
{
    auto* guard = static_cast<CallGuard*>(plugin->data);
    guard->Leave();
    delete guard;
}

struct GuardArgs
{
    std::shared_ptr<CallSet> set;
    int exchange_ms;
};

int GuardCreate(struct soap* soap, struct soap_plugin* plugin, void* arg)
{
    auto* args = static_cast<GuardArgs*>(arg);
    auto* guard = new (std::nothrow) CallGuard(args->set, RouteOf(soap), args->exchange_ms);
    if (guard == nullptr) {
        return SOAP_EOM;
    }
    guard->open = soap->fopen;
    guard->post = soap->fpost;
    guard->close = soap->fclose;
    guard->close_socket = soap->fclosesocket;
    guard->send = soap->fsend;
    guard->recv = soap->frecv;
    guard->preparerecv = soap->fpreparerecv;
    soap->fopen = GuardOpen;
    soap->fpost = GuardPost;
    soap->fclose = GuardClose;
    soap->fclosesocket = GuardCloseSocket;
    soap->fsend = GuardSend;
    soap->frecv = GuardRecv;
    soap->fpreparerecv = GuardPrepareRecv;
    plugin->id = kGuardPluginId;
    plugin->data = guard;
    plugin->fcopy = nullptr;
    plugin->fdelete = GuardDelete;
    guard->Join();
    return SOAP_OK;
}

}  // namespace

void CallSet::Interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    for (CallGuard* guard : m_guards) {
        guard->Interrupt();
    }
}

bool CallSet::Interrupted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interrupted;
}

void LeaveCallSet(nvc_dev_handle& dev)
{
    std::atomic_store(&dev.calls, std::shared_ptr<CallSet>());
}

int GuardCalls(struct soap* soap, const nvc_dev_handle* dev)
{
    if (soap == nullptr || dev == nullptr) {
        return SOAP_ERR;
    }
    GuardArgs args{std::atomic_load(&dev->calls),
                   ExchangeTimeMs(dev->timeout, dev->transfer_timeout_ms)};
    return soap_register_plugin_arg(soap, GuardCreate, &args);
}

void InterruptCalls(struct soap* soap)
{
    if (CallGuard* guard = soap != nullptr ? FindGuard(soap) : nullptr) {
        guard->Interrupt();
    }
}

void ExtendExchangeTime(struct soap* soap, int milliseconds)
{
    if (CallGuard* guard = soap != nullptr ? FindGuard(soap) : nullptr) {
        guard->Extend(milliseconds);
    }
}

int ExchangeTimeMs(int timeout_seconds, int transfer_ms)
{
    if (transfer_ms > 0) {
        return transfer_ms;
    }
    return 2 * 1000 * (timeout_seconds > 0 ? timeout_seconds : 5);
}

}  // namespace nvc
