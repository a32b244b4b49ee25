#pragma once

// One recording search of one connected device, run on a thread of its own: the chain of
// recording operations (summary, find, results, replay addresses) on the device's client
// handle. Its outcome is the recording state that chain leaves in the handle; nothing is
// reported to the caller. A stop ends the chain after the call in flight; a search still waiting
// for another chain on the same handle (a search or a playback) ends at once and leaves that
// chain alone. A chain stopped once its results were stored leaves no replay address list
// (count 0), so what a stopped search leaves never passes for a whole list.

#include "onvif/onvif_client/nvc_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace kq_onvifs {

// The caller's month and day requests, kept byte for byte; the library does not read them.
struct search_month_request
{
    uint8_t bytes[388];
};
struct search_day_request
{
    uint8_t bytes[368];
};
static_assert(sizeof(search_month_request) == 388, "a month request is 388 bytes");
static_assert(sizeof(search_day_request) == 368, "a day request is 368 bytes");

// What a search needs of its device.
class search_target
{
public:
    virtual ~search_target() = default;
    // The client handle in use, or null while the device is not connected. The search holds
    // the reference for its chain, so a reconnect cannot close the handle under it.
    virtual std::shared_ptr<nvc_dev_handle> client_handle() = 0;
};

class search_record : public std::enable_shared_from_this<search_record>
{
public:
    explicit search_record(std::weak_ptr<search_target> device);
    // As stop. On the worker's own thread (the worker held the device's last reference, and the
    // device took the search with it) the thread is let go instead of joined.
    ~search_record();
    search_record(const search_record&) = delete;
    search_record& operator=(const search_record&) = delete;

    // Stops an earlier run, keeps a copy of the request and starts the worker. A null request
    // does nothing. Returns 0.
    int start(const search_month_request* request);
    int start(const search_day_request* request);
    // Tells the worker to stop, waits for it to end after the call in flight (which keeps its
    // own time-out), or at once while it waits for another chain, and drops the request copies.
    // From any thread but the worker's; several at once are fine. Returns 0.
    int stop();
    // Tells the worker to stop, as stop does, and returns at once: the worker ends after its
    // call in flight, and the next stop or start joins it. Any thread, under any lock.
    void request_stop();

    // The worker's body.
    static void run(search_record* record);

private:
    void launch();
    void stop_locked();

    // Start and stop, from several callers' threads: one at a time.
    std::mutex m_control;
    // Set by stop and request_stop, read by the worker while it waits for the recording lock
    // and before each call of its chain.
    std::atomic<bool> m_stop{false};
    std::weak_ptr<search_target> m_device;
    std::shared_ptr<std::thread> m_thread;
    std::unique_ptr<search_month_request> m_month;
    std::unique_ptr<search_day_request> m_day;
};

}  // namespace kq_onvifs
