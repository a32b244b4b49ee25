#include "onvif/onvif_client/search_record.h"

#include "onvif/onvif_client/onvif_client_record.h"

#include <mutex>
#include <new>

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
    stop();
    m_month.reset(new (std::nothrow) search_month_request(*request));
    launch();
    return 0;
}

int search_record::start(const search_day_request* request)
{
    if (request == nullptr) {
        return 0;
    }
    stop();
    m_day.reset(new (std::nothrow) search_day_request(*request));
    launch();
    return 0;
}

void search_record::launch()
{
    try {
        m_thread = std::make_shared<std::thread>(&search_record::run, this);
    } catch (const std::exception&) {
        m_thread.reset();  // no thread: the search does not run
    }
}

int search_record::stop()
{
    if (m_thread) {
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
    return 0;
}

void search_record::run(search_record* record)
{
    std::shared_ptr<search_target> device = record->m_device.lock();
    if (!device) {
        return;
    }
    std::shared_ptr<nvc_dev_handle> handle = device->client_handle();
    if (handle) {
        nvc_dev_handle* dev = handle.get();
        // The chain owns the recording state until it ends: another search or a playback on
        // the same handle waits rather than freeing the lists this one is filling.
        std::lock_guard<nvc_recording_lock> guard(dev->recording_lock);
        int marker = 0;
        if (NVC_GetRecordSummary(dev) == 0 && NVC_FindRecordings(dev) == 0 &&
            NVC_GetRecordResults(dev) == 0) {
            NVC_QueryRemotePlayback(dev, &marker);
        }
    }
    handle.reset();
    // Releasing the device may destroy it, and the search with it: nothing of the record may
    // be touched from here on.
    device.reset();
}

}  // namespace kq_onvifs
