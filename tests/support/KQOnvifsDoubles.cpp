/*
 * Stands in for the kq_onvifs SDK's exported calls in tests. A search start copies its request
 * and, unless held, delivers the configured device records to its callback on a thread of its own;
 * stop and Reset join those threads. Connection, query and set calls record their arguments in
 * function-static records that tests preset and read. Handles are plain numbers, noted per call,
 * and each call's name goes to an optional observer.
 */
#include "tests/support/KQOnvifsDoubles.h"

#include "tests/support/RecordBuilder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One search start: the copied request and, when delivery was not held, the thread that delivers
// to it.
struct Start
{
    kq_onvifs::search_param request{};
    std::unique_ptr<std::thread> delivery;
};

// Guards the search state, the handle numbers and the handle-call list. The connection, query and
// set records are not under it.
std::mutex g_mutex;
std::vector<SearchDevRsp> g_devices;
std::vector<std::shared_ptr<Start>> g_starts;
bool g_hold = false;
bool g_refuse = false;
int g_stops = 0;

std::mutex g_observerMutex;
std::function<void(const std::string&)> g_observer;

// Connection handles are never dereferenced: each start hands out the next number.
constexpr uintptr_t kFirstConnectionHandle = 0x5000;
// The first start hands out 0x5000, the next 0x5010, and so on until Reset.
constexpr uintptr_t kConnectionHandleStep = 0x10;
uintptr_t g_nextConnectionHandle = kFirstConnectionHandle;
// Stays at the last handle handed out; a start that fails leaves it unchanged.
kq_onvifs::device_handle* g_lastConnectionHandle = nullptr;
std::vector<onvif_double::HandleCall> g_handleCalls;

void NoteHandle(const char* function, kq_onvifs::device_handle* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handleCalls.push_back({function, handle});
}

kq_onvifs::device_handle* CellValue(kq_onvifs::device_handle* const* cell)
{
    return cell != nullptr ? *cell : nullptr;
}

void Heard(const std::string& call)
{
    // The observer is copied under its own lock and called outside it, so an observer may itself
    // call SetCallObserver without deadlocking.
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) {
        observer(call);
    }
}

void Deliver(const kq_onvifs::search_param& request, const std::vector<SearchDevRsp>& devices)
{
    for (const SearchDevRsp& record : devices) {
        request.callback(&record, request.user_data);
    }
    // A final null record follows every list, even an empty one.
    request.callback(nullptr, request.user_data);
}

}  // namespace

namespace onvif_double {

void Reset()
{
    // The starts are swapped out under the lock and joined after it is released, so a delivery
    // callback that calls back into the double cannot wait on the lock Reset holds.
    std::vector<std::shared_ptr<Start>> starts;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        starts.swap(g_starts);
        g_devices.clear();
        g_hold = false;
        g_refuse = false;
        g_stops = 0;
        g_nextConnectionHandle = kFirstConnectionHandle;
        g_lastConnectionHandle = nullptr;
        g_handleCalls.clear();
    }
    for (auto& start : starts) {
        if (start->delivery && start->delivery->joinable()) {
            start->delivery->join();
        }
    }
    ConnectionState() = ConnectionRecord();
    QueryState() = QueryRecord();
    SetState() = SetRecord();
    SetCallObserver(nullptr);
}

void SetCallObserver(std::function<void(const std::string& call)> observer)
{
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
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
        // `start` counts from zero in start order, and at() throws std::out_of_range for a start
        // never made. Delivery runs on the caller's thread, with the devices as set now rather
        // than at the start.
        request = g_starts.at(static_cast<std::size_t>(start))->request;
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
    return kq_test::RecordBuilder(ip)
        .Mac(mac)
        .Netmask("255.255.255.0")
        .WebPort(80)
        .MediaPort(9000)
        .NetworkMode(2);
}

ConnectionRecord& ConnectionState()
{
    // A function-local static, so the record lives across tests until Reset assigns a fresh one.
    static ConnectionRecord record;
    return record;
}

QueryRecord& QueryState()
{
    static QueryRecord record;
    return record;
}

SetRecord& SetState()
{
    static SetRecord record;
    return record;
}

kq_onvifs::device_handle* ConnectionHandle()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastConnectionHandle;
}

std::vector<HandleCall> HandleCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_handleCalls;
}

}  // namespace onvif_double

KQONVIFS_API int KQ_CALL KQOnvifInit()
{
    Heard("KQOnvifInit");
    return 1;
}

KQONVIFS_API void KQ_CALL KQOnvifRelease()
{
    Heard("KQOnvifRelease");
}

KQONVIFS_API bool KQ_CALL KQOnvifSetSearchTimeout(int socketTimeout, int unused, int window)
{
    Heard("KQOnvifSetSearchTimeout(" + std::to_string(socketTimeout) + "," +
          std::to_string(unused) + "," + std::to_string(window) + ")");
    return true;
}

KQONVIFS_API kq_onvifs::search_handle* KQ_CALL
KQOnvifSearchDevStart(const kq_onvifs::search_param* param)
{
    Heard("KQOnvifSearchDevStart");
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_refuse) {
        return nullptr;  // as the library when it cannot open its sockets
    }
    auto start = std::make_shared<Start>();
    start->request = *param;  // the library copies the request
    g_starts.push_back(start);
    // Each delivery thread gets its own copies of the request and of the devices as they are now,
    // so later SetDevices calls do not change it.
    if (!g_hold) {
        const std::vector<SearchDevRsp> devices = g_devices;
        const kq_onvifs::search_param request = start->request;
        start->delivery =
            std::make_unique<std::thread>([request, devices] { Deliver(request, devices); });
    }
    // The handle is the start's position, plus one so that it is never null.
    return reinterpret_cast<kq_onvifs::search_handle*>(static_cast<uintptr_t>(g_starts.size()));
}

KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle)
{
    Heard("KQOnvifSearchDevStop");
    if (!handle || !*handle) {
        return;
    }
    std::shared_ptr<Start> start;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_stops;
        // Undoes the plus one of the start: handle 1 is g_starts[0]. A handle past the list still
        // counts as a stop but joins nothing, while a null cell or handle returned earlier without
        // counting.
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

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifConnectionStart(const kq_onvifs::connect_param* param)
{
    Heard("KQOnvifConnectionStart");
    onvif_double::ConnectionRecord& state = onvif_double::ConnectionState();
    ++state.starts;
    // Null strings are kept as empty ones, so tests can compare them without checking for null.
    state.host = param->host ? param->host : "";
    state.port = param->port;
    state.user = param->user ? param->user : "";
    state.password = param->password ? param->password : "";
    state.userData = param->user_data;
    state.hadStatusCallback = param->on_status != nullptr;
    state.hadAlarmCallback = param->on_alarm != nullptr;
    // A preset status is reported through on_status before the start returns, on the caller's
    // thread and with the caller's user data.
    if (state.answerDuringStart != 0 && param->on_status != nullptr) {
        param->on_status(state.answerDuringStart, param->user_data);
    }
    kq_onvifs::device_handle* handle = nullptr;
    if (!state.failStart) {
        std::lock_guard<std::mutex> lock(g_mutex);
        handle = reinterpret_cast<kq_onvifs::device_handle*>(g_nextConnectionHandle);
        g_nextConnectionHandle += kConnectionHandleStep;
        g_lastConnectionHandle = handle;
    }
    // The call is noted even when the start failed, with a null handle.
    NoteHandle("KQOnvifConnectionStart", handle);
    return handle;
}

KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    Heard("KQOnvifConnectionStop");
    // The stop is noted and counted even for a null cell, and the caller's handle is cleared.
    NoteHandle("KQOnvifConnectionStop", CellValue(handle));
    ++onvif_double::ConnectionState().stops;
    if (handle != nullptr) {
        *handle = nullptr;
    }
}

KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle** handle,
                                             kq_onvifs::param_request* request)
{
    Heard("KQOnvifQueryParamEx");
    NoteHandle("KQOnvifQueryParamEx", CellValue(handle));
    onvif_double::QueryRecord& state = onvif_double::QueryState();
    // Calls are counted before the arguments are checked, so a refused call with null arguments
    // still counts.
    ++state.calls;
    if (handle == nullptr || request == nullptr || request->query_record == nullptr) {
        return 0;
    }
    state.request = *request;
    auto* network = static_cast<kq_onvifs::network_param*>(request->query_record);
    state.sizeOnEntry = network->size;
    const auto* bytes = reinterpret_cast<const uint8_t*>(network);
    // Records whether every byte after the first four is zero when the call arrives.
    state.restZeroOnEntry =
        std::all_of(bytes + 4, bytes + sizeof *network, [](uint8_t b) { return b == 0; });
    // Only a result of 1 writes the preset answer into the caller's struct; any other result
    // leaves it as passed.
    if (state.result == 1) {
        *network = state.answer;
    }
    return state.result;
}

KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle** handle,
                                         kq_onvifs::param_request* request)
{
    Heard("KQOnvifSetParam");
    NoteHandle("KQOnvifSetParam", CellValue(handle));
    onvif_double::SetRecord& state = onvif_double::SetState();
    ++state.calls;
    if (handle == nullptr || request == nullptr || request->set_record == nullptr) {
        return 0;
    }
    state.handle = *handle;
    state.request = *request;
    state.sent = *static_cast<const kq_onvifs::network_param*>(request->set_record);
    return state.result;
}
