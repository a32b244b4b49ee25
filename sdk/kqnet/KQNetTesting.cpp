// The testing interface of the simulated KQNet SDK.

#include "sdk/kqnet/KQNetTesting.h"

#include "sdk/kqnet/CallLog.h"
#include "sdk/kqnet/SimState.h"

#include <utility>

namespace kqnet_testing {

using kqnet_sim::Session;
using kqnet_sim::SimState;

namespace {

// The address text of the device's search record, cut to the length RecordTextLength gives for it.
// It is the key of the device table, so AddDevice replaces a device whose record carries the same
// address.
std::string IpOf(const SimDevice& device)
{
    return std::string(device.search.szIp, RecordTextLength(device.search.szIp));
}

// Posts a job to every open connection of the device.
template <class Make>
int ToConnections(const std::string& ip, Make make)
{
    // The session list is copied under the state mutex, and the jobs are posted only after the
    // mutex is released. The shared pointers keep each session alive while its job is posted.
    std::vector<std::shared_ptr<Session>> connections;
    {
        std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
        connections = SimState::Instance().ConnectionsOf(ip);
    }
    int reached = 0;
    for (const auto& session : connections) {
        // `make` returns an empty function for a session that has nothing to deliver. Such a
        // session is skipped and not counted, so the result can be less than the number of
        // connections.
        if (auto job = make(*session)) {
            // With a delay of zero, the job runs on the session's worker as soon as the worker is
            // free, not on the caller's thread.
            session->worker.Post(std::chrono::milliseconds(0), std::move(job));
            ++reached;
        }
    }
    return reached;
}

}  // namespace

std::string CallRecord::Text(const std::string& key) const
{
    // A missing key gives an empty string. Otherwise the stored bytes become the string as they
    // are, embedded zeros included.
    auto it = data.find(key);
    return it == data.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

void Reset()
{
    SimState& state = SimState::Instance();
    // Sessions and searches are stopped before the lock is taken, and only then are the table and
    // the scripts cleared.
    state.StopAll();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.devices.clear();
        // Clearing this flag makes the next table access read the device file again.
        state.tableLoaded = false;
        state.results.clear();
        state.delays.clear();
        state.unknownAddressDelay = std::chrono::milliseconds(200);
        state.holdConnectCallbacks = false;
        state.heldConnectCallbacks.clear();
        state.encryption = 0;
        state.exportOnOwnThread = false;
        // 1 is the value an export returns after its data when no other result was set.
        state.exportResultAfterData = 1;
        state.holdExportCallbacks = false;
        state.heldExportCallbacks.clear();
    }
    // The observer is removed as well, so an observer set by one test is not called by the calls
    // of the next.
    kqnet_sim::call_log::SetObserver(nullptr);
    kqnet_sim::call_log::Clear();
}

void SetExportCallbackOnOwnThread(bool ownThread)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().exportOnOwnThread = ownThread;
}

void SetExportResultAfterData(int result)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().exportResultAfterData = result;
}

void HoldExportCallbacks()
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().holdExportCallbacks = true;
}

int ReleaseExportCallbacks()
{
    std::vector<SimState::HeldCallback> held;
    {
        std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
        SimState& state = SimState::Instance();
        // The hold ends before the kept exports are taken. The list is swapped out so the
        // callbacks run without the state mutex held.
        state.holdExportCallbacks = false;
        held.swap(state.heldExportCallbacks);
    }
    int delivered = 0;
    for (SimState::HeldCallback& callback : held) {
        std::shared_ptr<Session> session = callback.session.lock();
        // A session that has already been destroyed is skipped and not counted.
        if (session == nullptr) {
            continue;
        }
        // Checked on the worker: a stop waits for a running job, so no handover follows it.
        const uintptr_t id = session->id;
        // RunAndWait returns only after the job has run, so capturing `delivered` by reference
        // stays valid and the count is complete when the loop ends.
        session->worker.RunAndWait([&delivered, id, job = std::move(callback.job)] {
            {
                std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
                if (SimState::Instance().sessions.count(id) == 0) {
                    return;
                }
            }
            job();
            ++delivered;
        });
    }
    return delivered;
}

void AddDevice(const SimDevice& device)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    // The file's devices are loaded first if they are not yet loaded, so this entry joins them and
    // replaces any entry with the same address.
    SimState::Instance().EnsureTableLoaded();
    SimState::Instance().devices[IpOf(device)] = device;
}

bool RemoveDevice(const std::string& ip)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().EnsureTableLoaded();
    // True only when a device with that address was in the table.
    return SimState::Instance().devices.erase(ip) != 0;
}

std::optional<SimDevice> FindDevice(const std::string& ip)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    // The table entry is copied out under the lock, so later changes to the device do not reach
    // the returned value.
    if (SimDevice* device = SimState::Instance().Device(ip)) {
        return *device;
    }
    return std::nullopt;
}

std::vector<SimDevice> Devices()
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().EnsureTableLoaded();
    std::vector<SimDevice> devices;
    for (const auto& [ip, device] : SimState::Instance().devices) {
        devices.push_back(device);
    }
    return devices;
}

bool LoadDevices(const std::string& json, std::string& error)
{
    std::vector<SimDevice> devices;
    // Every device is parsed before any is added, so bad input leaves the table as it was.
    if (!ParseDevices(json.data(), json.size(), devices, error)) {
        return false;
    }
    for (const SimDevice& device : devices) {
        // Each add takes the lock on its own. A device repeated in the file ends up with its last
        // entry, since each add replaces the one before.
        AddDevice(device);
    }
    return true;
}

void SetResult(const std::string& function, int result)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    // A later call for the same function replaces the earlier value.
    SimState::Instance().results[function] = result;
}

void ClearResults()
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().results.clear();
}

void SetDelay(const std::string& function, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().delays[function] = delay;
}

void SetUnknownAddressDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().unknownAddressDelay = delay;
}

void HoldConnectCallbacks()
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    SimState::Instance().holdConnectCallbacks = true;
}

int ReleaseConnectCallbacks()
{
    std::vector<std::pair<std::shared_ptr<Session>, SimState::HeldCallback>> open;
    {
        std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
        SimState& state = SimState::Instance();
        state.holdConnectCallbacks = false;
        for (SimState::HeldCallback& callback : state.heldConnectCallbacks) {
            std::shared_ptr<Session> session = callback.session.lock();
            // Only sessions that are still alive and still registered are kept. The callbacks of
            // stopped connections are dropped when the held list is cleared.
            if (session != nullptr && state.sessions.count(session->id) != 0) {
                open.emplace_back(std::move(session), std::move(callback));
            }
        }
        state.heldConnectCallbacks.clear();
    }
    for (auto& [session, callback] : open) {
        // Each callback is posted outside the lock with the delay stored when it was held. The
        // count returned is of callbacks posted, not of callbacks already delivered.
        session->worker.Post(callback.delay, std::move(callback.job));
    }
    return int(open.size());
}

int ReportStatus(const std::string& ip, int code)
{
    return ToConnections(ip, [code](const Session& session) -> std::function<void()> {
        if (session.onStatus == nullptr) {
            return nullptr;
        }
        // The callback and the user value are captured at posting time, so the job does not read
        // the session's fields when it runs.
        return [callback = session.onStatus, user = session.user, code] { callback(code, user); };
    });
}

int RaiseAlarm(const std::string& ip, int code)
{
    return ToConnections(ip, [code](const Session& session) -> std::function<void()> {
        if (session.onAlarm == nullptr) {
            return nullptr;
        }
        return [callback = session.onAlarm, user = session.user, code] {
            // Null and 0 are passed as the two middle arguments.
            callback(code, nullptr, 0, user);
        };
    });
}

int OpenHandleCount()
{
    std::lock_guard<std::mutex> lock(SimState::Instance().mutex);
    int count = 0;
    for (const auto& [id, session] : SimState::Instance().sessions) {
        // A search stops counting once it has finished; every other kind of session counts for as
        // long as it is registered.
        if (!(session->kind == Session::Kind::Search && session->finished)) {
            ++count;
        }
    }
    return count;
}

std::vector<CallRecord> Calls()
{
    return kqnet_sim::call_log::All();
}

std::vector<CallRecord> CallsTo(const std::string& function)
{
    std::vector<CallRecord> matching;
    // All returns its records by value, so the matching ones are moved out rather than copied.
    for (CallRecord& call : kqnet_sim::call_log::All()) {
        if (call.function == function) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

void ClearCalls()
{
    kqnet_sim::call_log::Clear();
}

bool WaitForCalls(const std::string& function, std::size_t count, std::chrono::milliseconds timeout)
{
    return kqnet_sim::call_log::WaitFor(function, count, timeout);
}

void SetCallObserver(std::function<void(const CallRecord&)> observer)
{
    kqnet_sim::call_log::SetObserver(std::move(observer));
}

}  // namespace kqnet_testing
