#pragma once

// The ONVIF discovery search: one WS-Discovery probe thread per local IPv4 address, one shared
// collector, and the delivery of sorted, de-duplicated SearchDevRsp records followed by a null
// record when the last probe has finished.

#include "onvif/KQOnvifs.h"
#include "onvif/wsdd/discovery_record.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kq_onvifs {

// The process-wide time-outs every new search copies (seconds): 5, 5 and 5 until set.
void set_search_timeouts(int socket_timeout, int unused, int window);

// The found-device record a discovery record is delivered as (web port 80 for port 0).
void to_search_dev_rsp(const discovery_record& record, SearchDevRsp* out);

// Sorts by MAC text (longer first, then the greater byte first) and keeps one record per device:
// per MAC text, and per host text among records without MAC.
void sort_and_remove_duplicates(std::vector<discovery_record>& records);

class search_done : public std::enable_shared_from_this<search_done>
{
public:
    explicit search_done(const search_param& param);
    // Delivers the results and the null record (on the thread that drops the last reference).
    ~search_done();

    search_done(const search_done&) = delete;
    search_done& operator=(const search_done&) = delete;

    // The per-device callback of a probe; `user` is the address of a shared reference to the
    // collector. Always 0.
    static int add(const discovery_record* record, void* user);
    static bool less(const discovery_record& a, const discovery_record& b);

private:
    std::atomic<uint8_t> m_accepting{1};
    search_callback m_callback;
    void* m_user;
    [[maybe_unused]] int m_kind;  // kept with the request, not used by the search
    std::mutex m_mutex;
    std::vector<discovery_record> m_records;
};

struct search_handle
{
    int socket_timeout = 5;
    int unused = 5;
    int window = 5;
    std::vector<std::thread> probes;
    std::weak_ptr<search_done> done;

    // Starts one probe thread per local IPv4 address; returns when all are started. Without any
    // address the null record is delivered on this thread before it returns.
    void start(const search_param& param);
    // Waits for every probe; when it returns every callback of the search has been made.
    void stop();

private:
    void nvc_probe(std::string local_address, std::shared_ptr<search_done> collector);
};

search_handle* new_search_handle();

}  // namespace kq_onvifs
