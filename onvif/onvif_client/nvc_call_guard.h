#pragma once

// Bounds on the SOAP exchanges of a handle. Every context creat_soap makes carries a guard:
// - a deadline for the whole exchange (connecting, the request, the entire answer), so a device
//   that answers a byte at a time cannot keep a call for longer than that, and an answer that
//   comes at once is read no further than one block past it;
// - a way in from other threads: interrupting the context shuts the connection of its exchange
//   under way (a blocked send or receive returns at once) and refuses every later one.
// The handles one owner opens (a device's connection) share a call set, which interrupts the
// calls of all of them at once. Internal to the client.

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

struct soap;
struct nvc_dev_handle;

namespace nvc {

class CallGuard;

// The calls in flight on the handles that share the set.
class CallSet
{
public:
    CallSet() = default;
    CallSet(const CallSet&) = delete;
    CallSet& operator=(const CallSet&) = delete;

    // Shuts the connection of every call in flight and refuses every later call of the set's
    // handles. Any thread; returns without waiting for the calls.
    void Interrupt();
    bool Interrupted() const;

private:
    friend class CallGuard;

    mutable std::mutex m_mutex;
    bool m_interrupted = false;
    std::set<CallGuard*> m_guards;
};

// The handle's later calls leave its call set: an interrupt of the set no longer reaches them
// (an owner that has let go of the handle may still end a subscription with it).
void LeaveCallSet(nvc_dev_handle& dev);

// Puts the guard on a fresh context of `dev` (creat_soap): the handle's whole-exchange time
// and its call set. Register it after the plugins that wrap the context's I/O, so that it wraps
// them. The engine's SOAP_OK or its error.
int GuardCalls(struct soap* soap, const nvc_dev_handle* dev);

// Interrupts this context alone (see above). Any thread, while the context lives.
void InterruptCalls(struct soap* soap);

// Lengthens the whole-exchange time of the context's next exchanges by `milliseconds` (a
// device may hold a pull that long before it answers).
void ExtendExchangeTime(struct soap* soap, int milliseconds);

// The whole-exchange time of a handle whose time-out is `timeout_seconds` and whose own setting
// is `transfer_ms` (0 or less: twice the time-out).
int ExchangeTimeMs(int timeout_seconds, int transfer_ms);

}  // namespace nvc
