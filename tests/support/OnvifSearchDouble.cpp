/*
 * Stands in for the ONVIF library's search exports: each start copies its request into a list
 * shared under one mutex and, unless held, delivers the set devices then a null end marker on a
 * thread of its own. A stop joins that thread; Reset joins all of them and clears the state
 * between tests.
 */
#include "tests/support/OnvifSearchDouble.h"

#include "onvif/KQOnvifs.h"
#include "tests/support/RecordBuilder.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One recorded start: its copied request and, when not held, the thread delivering to it.
struct Start
{
    kq_onvifs::search_param request{};
    std::unique_ptr<std::thread> delivery;
};

std::mutex g_mutex;
std::vector<SearchDevRsp> g_devices;
// Shared pointers let Reset and the stop join a start's thread outside the lock while the list
// itself changes.
std::vector<std::shared_ptr<Start>> g_starts;
bool g_hold = false;
bool g_refuse = false;
int g_stops = 0;

void Deliver(const kq_onvifs::search_param& request, const std::vector<SearchDevRsp>& devices)
{
    for (const SearchDevRsp& record : devices) {
        request.callback(&record, request.user_data);
    }
    request.callback(nullptr, request.user_data);
}

}  // namespace

namespace onvif_double {

void Reset()
{
    std::vector<std::shared_ptr<Start>> starts;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Joining after the lock is released keeps a delivery callback that calls a locked
        // function of the double from deadlocking with the join.
        starts.swap(g_starts);
        g_devices.clear();
        g_hold = false;
        g_refuse = false;
        g_stops = 0;
    }
    for (auto& start : starts) {
        if (start->delivery && start->delivery->joinable()) {
            start->delivery->join();
        }
    }
}

void SetDevices(const std::vector<SearchDevRsp>& devices)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices = devices;
}

void SetRefuse(bool refuse)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refuse = refuse;
}

void SetHold(bool hold)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hold = hold;
}

void DeliverHeld(int start)
{
    kq_onvifs::search_param request{};
    std::vector<SearchDevRsp> devices;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // at throws std::out_of_range for a start that was never made.
        request = g_starts.at(static_cast<std::size_t>(start))->request;
        // The devices set now are delivered, not the ones set when that search started.
        devices = g_devices;
    }
    Deliver(request, devices);
}

int StartCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(g_starts.size());
}

int StopCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stops;
}

int LastKind()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_starts.empty() ? -1 : g_starts.back()->request.kind;
}

SearchDevRsp Record(const std::string& ip, const std::string& mac)
{
    return kq_test::RecordBuilder(ip).Mac(mac).Netmask("255.255.255.0").WebPort(80).MediaPort(9000).NetworkMode(2);
}

}  // namespace onvif_double

KQONVIFS_API kq_onvifs::search_handle* KQ_CALL KQOnvifSearchDevStart(const kq_onvifs::search_param* param)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_refuse) {
        return nullptr;   // as the library when it cannot open its sockets
    }
    auto start = std::make_shared<Start>();
    start->request = *param;  // the library copies the request
    g_starts.push_back(start);
    if (!g_hold) {
        const std::vector<SearchDevRsp> devices = g_devices;
        const kq_onvifs::search_param request = start->request;
        // The thread takes copies of the request and devices, so later SetDevices calls do not
        // change what it delivers.
        start->delivery = std::make_unique<std::thread>([request, devices] { Deliver(request, devices); });
    }
    // The handle is the start's position, plus one so that it is never null.
    return reinterpret_cast<kq_onvifs::search_handle*>(static_cast<uintptr_t>(g_starts.size()));
}

KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle)
{
    if (!handle || !*handle) {
        return;
    }
    std::shared_ptr<Start> start;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_stops;
        // Handle 1 maps back to index 0; a handle no start made gives an index past the end, and
        // the stop only counts it.
        const auto index = reinterpret_cast<uintptr_t>(*handle) - 1;
        if (index < g_starts.size()) {
            start = g_starts[index];
        }
    }
    // As the library does: the probe threads have ended when the stop returns.
    if (start && start->delivery && start->delivery->joinable()) {
        start->delivery->join();
    }
    *handle = nullptr;
}
