/*
 * Runs a device search: start() turns each local IPv4 address into text and starts one nvc_probe
 * thread per address, each thread holding a shared reference to one search_done collector. The
 * probes pass found devices to the static add callback, which appends them under the collector's
 * mutex. When the last reference is dropped, the destructor sorts and de-duplicates the records,
 * hands each to the caller's callback as a SearchDevRsp, and then sends a null record. stop()
 * joins the threads, so once it returns all of this has happened.
 */
#include "onvif/wsdd/search.h"

#include "onvif/wsdd/nvc_discovery.h"
#include "platform/KqNetIf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include <arpa/inet.h>

namespace kq_onvifs {
namespace {

// Defaults that new_search_handle copies into each new handle; set_search_timeouts affects only
// handles made after it is called.
std::atomic<int> g_socketTimeout{5};
std::atomic<int> g_unused{5};
std::atomic<int> g_window{5};

// Signed byte comparison of two texts by the search order: longer first, then greater first.
int CompareDescending(const char* a, size_t aSize, const char* b, size_t bSize)
{
    // The lengths are bounded by the field size, so a field without a terminator is read only up
    // to its end.
    size_t la = strnlen(a, aSize);
    size_t lb = strnlen(b, bSize);
    if (la != lb) {
        // Example: "abc" against "ab" gives la 3 and lb 2, so the result is -1 and "abc" sorts
        // first.
        return la > lb ? -1 : 1;
    }
    for (size_t i = 0; i < la; ++i) {
        // Through int8_t, bytes 0x80 and above become negative, so they sort after ASCII
        // characters.
        auto ca = static_cast<int8_t>(a[i]);
        auto cb = static_cast<int8_t>(b[i]);
        if (ca != cb) {
            return ca > cb ? -1 : 1;
        }
    }
    return 0;
}

bool SameDevice(const discovery_record& a, const discovery_record& b)
{
    // std::unique applies this only to neighbours, and the sort order makes equal records
    // neighbours.
    if (std::strncmp(a.mac, b.mac, sizeof(a.mac)) != 0) {
        return false;
    }
    // Devices that gave no MAC are told apart by their host.
    return a.mac[0] != '\0' || std::strncmp(a.host, b.host, sizeof(a.host)) == 0;
}

}  // namespace

void set_search_timeouts(int socket_timeout, int unused, int window)
{
    g_socketTimeout = socket_timeout;
    g_unused = unused;
    g_window = window;
}

void to_search_dev_rsp(const discovery_record& record, SearchDevRsp* out)
{
    std::memset(out, 0, sizeof(*out));
    SetRecordText(out->szIp, record.host, strnlen(record.host, sizeof(record.host)));
    // A record whose port was never set (0) is reported as 80.
    out->nWebPort = record.port == 0 ? 80 : record.port;
    // The name scope becomes the device type and the hardware scope becomes the device name.
    SetRecordText(out->szDeviceType, record.name, strnlen(record.name, sizeof(record.name)));
    SetRecordText(out->szDeviceName, record.hardware,
                  strnlen(record.hardware, sizeof(record.hardware)));
    SetRecordText(out->szMacAddr, record.mac, strnlen(record.mac, sizeof(record.mac)));
    out->nChannelNumber = 1;
}

bool search_done::less(const discovery_record& a, const discovery_record& b)
{
    int order = CompareDescending(a.mac, sizeof(a.mac), b.mac, sizeof(b.mac));
    // The host breaks the tie only for records without a MAC, which matches SameDevice, so every
    // pair that unique must merge ends up adjacent.
    if (order == 0 && a.mac[0] == '\0') {
        order = CompareDescending(a.host, sizeof(a.host), b.host, sizeof(b.host));
    }
    return order < 0;
}

void sort_and_remove_duplicates(std::vector<discovery_record>& records)
{
    // The sort must come first, because std::unique only removes consecutive duplicates.
    std::sort(records.begin(), records.end(), search_done::less);
    records.erase(std::unique(records.begin(), records.end(), SameDevice), records.end());
}

search_done::search_done(const search_param& param)
    : m_callback(param.callback), m_user(param.user_data), m_kind(param.kind)
{
}

search_done::~search_done()
{
    // Runs on the thread that releases the last reference; no probe can call add any more, so
    // m_records is read without the lock.
    if (m_accepting.load() != 0 && m_callback != nullptr) {
        sort_and_remove_duplicates(m_records);
        SearchDevRsp rsp;
        for (const discovery_record& record : m_records) {
            to_search_dev_rsp(record, &rsp);
            m_callback(&rsp, m_user);
        }
        // The null record tells the caller the search is over.
        m_callback(nullptr, m_user);
    }
}

int search_done::add(const discovery_record* record, void* user)
{
    if (record == nullptr || user == nullptr) {
        return 0;
    }
    // user is the &collector that nvc_probe passes to NVC_discovery, so the collector stays alive
    // for the whole call.
    auto* self = static_cast<std::shared_ptr<search_done>*>(user)->get();
    if (self == nullptr || self->m_accepting.load() == 0) {
        return 0;
    }
    // Several probe threads can add at the same time.
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_records.push_back(*record);
    return 0;
}

void search_handle::start(const search_param& param)
{
    std::vector<std::string> addresses;
    for (const kq_platform::LocalIPv4Address& local : kq_platform::LocalIPv4Addresses()) {
        char text[INET_ADDRSTRLEN] = {};
        in_addr address{};
        address.s_addr = local.address;
        if (inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr) {
            addresses.emplace_back(text);
        }
    }

    auto collector = std::make_shared<search_done>(param);
    probes.reserve(addresses.size());
    for (const std::string& address : addresses) {
        try {
            // The thread gets its own copies of the address and the shared reference; if creating
            // it throws, only that address goes unprobed.
            probes.emplace_back(&search_handle::nvc_probe, this, address, collector);
        } catch (const std::system_error&) {
            std::printf("[%s][%s]----->>>> Error: probe thread for %s not started\n", "nvc_api",
                        "start", address.c_str());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // A weak reference, so the handle never keeps the collector alive or delays delivery.
    done = collector;
    collector.reset();  // from here only the probes keep it; without probes this delivers
}

void search_handle::nvc_probe(std::string local_address, std::shared_ptr<search_done> collector)
{
    nvc_probe_param param{};
    std::strncpy(param.local_address, local_address.c_str(), sizeof(param.local_address) - 1);
    // Only the low byte reaches the probe, so for example 300 becomes 44.
    param.socket_timeout = static_cast<uint8_t>(socket_timeout & 0xff);
    param.window = static_cast<uint8_t>(window & 0xff);
    param.callback = &search_done::add;
    char workArea[kProbeWorkAreaSize] = {};

    int result = NVC_discovery(workArea, &param, &collector);
    if (result != 0) {
        std::printf("[%s][%s]----->>>> Error: NVC_discovery return error! ret: %d\n", "nvc_api",
                    "nvc_probe", result);
    }
    collector.reset();  // the last probe to get here delivers
}

void search_handle::stop()
{
    for (std::thread& probe : probes) {
        if (probe.joinable()) {
            probe.join();
        }
    }
    probes.clear();
    done.reset();
}

search_handle* new_search_handle()
{
    // Returns null on allocation failure instead of throwing.
    auto* handle = new (std::nothrow) search_handle;
    if (handle != nullptr) {
        handle->socket_timeout = g_socketTimeout;
        handle->unused = g_unused;
        handle->window = g_window;
    }
    return handle;
}

}  // namespace kq_onvifs
