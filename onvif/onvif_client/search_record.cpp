#include "onvif/onvif_client/search_record.h"

#include "onvif/onvif_client/onvif_client_record.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

// The chain of recording operations on one handle; nvc_recording_stopped when a stop ended it.
int RunChain(nvc_dev_handle* dev, const std::atomic<bool>& stopped)
{
    // The chain owns the recording state until it ends: another search or a playback on the
    // same handle waits rather than freeing the lists this one is filling. A search stopped while
    // it waits ends there, and leaves the chain that holds the lock and its lists alone.
    if (!dev->recording_lock.lock_unless(stopped)) {
        return nvc_recording_stopped;
    }
    std::lock_guard<nvc_recording_lock> guard(dev->recording_lock, std::adopt_lock);
    // A stop is looked at before each call, so it waits for the call in flight only. Once the
    // results are stored the replay address step always runs: stopped, it sends nothing and
    // empties the list rather than leave one that belongs to earlier results.
    int result = stopped.load() ? nvc_recording_stopped : NVC_GetRecordSummary(dev);
    if (result == 0) {
        result = stopped.load() ? nvc_recording_stopped : NVC_FindRecordings(dev);
    }
    if (result == 0) {
        result = stopped.load() ? nvc_recording_stopped : NVC_GetRecordResults(dev);
    }
    if (result == 0) {
        int marker = 0;
        result = NVC_QueryRemotePlayback(dev, &marker, SIZE_MAX, &stopped);
    }
    return result;
}

}  // namespace

namespace kq_onvifs {

search_record::search_record(std::weak_ptr<search_target> device) : m_device(std::move(device)) {}

search_record::~search_record()
{
    stop();
}

int search_record::start(const search_month_request* request)
{
    if (request == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_control);
    stop_locked();
    m_month.reset(new (std::nothrow) search_month_request(*request));
    launch();
    return 0;
}

int search_record::start(const search_day_request* request)
{
    if (request == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_control);
    stop_locked();
    m_day.reset(new (std::nothrow) search_day_request(*request));
    launch();
    return 0;
}

void search_record::launch()
{
    m_stop.store(false);
    try {
        m_thread = std::make_shared<std::thread>(&search_record::run, this);
    } catch (const std::exception&) {
        m_thread.reset();  // no thread: the search does not run
    }
}

int search_record::stop()
{
    std::lock_guard<std::mutex> lock(m_control);
    stop_locked();
    return 0;
}

void search_record::request_stop()
{
    // The flag alone: whoever holds the control mutex may be joining the worker.
    m_stop.store(true);
}

void search_record::stop_locked()
{
    if (m_thread) {
        m_stop.store(true);
        if (m_thread->joinable()) {
            if (m_thread->get_id() == std::this_thread::get_id()) {
                m_thread->detach();  // the worker is ending the device, and with it this search
            } else {
                m_thread->join();
            }
        }
        m_thread.reset();
    }
    m_day.reset();
    m_month.reset();
}

void search_record::run(search_record* record)
{
    std::shared_ptr<search_target> device = record->m_device.lock();
    if (!device) {
        return;
    }
    std::shared_ptr<nvc_dev_handle> handle = device->client_handle();
    if (handle && RunChain(handle.get(), record->m_stop) == nvc_recording_stopped) {
        std::printf("[%s][%d]--->>>Recording search stopped\n", __func__, __LINE__);
    }
    handle.reset();
    // Releasing the device may destroy it, and the search with it: nothing of the record may
    // be touched from here on.
    device.reset();
}

}  // namespace kq_onvifs
