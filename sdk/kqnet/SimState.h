#pragma once

// The process-wide state of the simulated SDK: the device table, the scripts and the open handles.

#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqnet/SessionWorker.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kqnet_sim {

using kqnet_testing::SimDevice;

// One handle: its kind, what its callbacks need, and the worker they run on.
struct Session
{
    enum class Kind { Connection, Upgrade, SavePassword, Search };

    Session(uintptr_t id, Kind kind, std::string ip) : id(id), kind(kind), ip(std::move(ip)) {}

    const uintptr_t id;
    const Kind kind;
    const std::string ip;
    bool authorised = false;  // connection: logged in
    void* user = nullptr;
    KQNetStatusCallback onStatus = nullptr;
    KQNetAlarmCallback onAlarm = nullptr;
    uintptr_t parent = 0;               // upgrade: its connection
    std::atomic<bool> finished{false};  // search: end delivered
    SessionWorker worker;
};

class SimState
{
public:
    static SimState& Instance();

    // Guards every member below. Never held while a callback runs or a worker is stopped.
    std::mutex mutex;

    // With the lock held.
    void EnsureTableLoaded();
    SimDevice* Device(const std::string& ip);
    // The forced return value of a function, the device's own first.
    std::optional<int> ForcedResult(const std::string& function, const SimDevice* device) const;
    std::chrono::milliseconds Delay(const std::string& function,
                                    std::chrono::milliseconds fallback) const;
    std::shared_ptr<Session> NewSession(Session::Kind kind, const std::string& ip);
    std::shared_ptr<Session> Find(KQNetHandle handle) const;
    std::vector<std::shared_ptr<Session>> ConnectionsOf(const std::string& ip) const;

    // Without the lock: removes the handle (and the upgrades of a connection) and returns when no
    // callback of them can run any more. False for a handle that is not open.
    bool Stop(KQNetHandle handle);
    void StopAll();
    void StopFinishedSearches();
    // Without the lock: waits as a synchronous call scripted with a delay does.
    void Pause(const std::string& function);

    std::map<std::string, SimDevice> devices;
    bool tableLoaded = false;
    std::map<std::string, int> results;
    std::map<std::string, std::chrono::milliseconds> delays;
    std::chrono::milliseconds unknownAddressDelay{200};
    // Connection status callbacks held back (HoldConnectCallbacks), oldest first.
    struct HeldCallback
    {
        std::weak_ptr<Session> session;
        std::chrono::milliseconds delay;
        std::function<void()> job;
    };
    bool holdConnectCallbacks = false;
    std::vector<HeldCallback> heldConnectCallbacks;
    std::map<uintptr_t, std::shared_ptr<Session>> sessions;
    uintptr_t nextId = 0x10000;
    int encryption = 0;
    // KQNetExportBackupNew calls back on the connection's own thread instead of the caller's.
    bool exportOnOwnThread = false;
    // What KQNetExportBackupNew returns once it has handed its data over (1 unless set).
    int exportResultAfterData = 1;
    // Export handovers held back (HoldExportCallbacks), oldest first.
    bool holdExportCallbacks = false;
    std::vector<HeldCallback> heldExportCallbacks;
};

KQNetHandle ToHandle(uintptr_t id);

}  // namespace kqnet_sim
