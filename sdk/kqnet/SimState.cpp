/*
 * Keeps the simulator's process-wide state in one instance that is never freed. It holds a device
 * table loaded once from the file named by KQNET_SIM_DEVICES, the scripted results and delays, and
 * the open sessions keyed by numeric id. The lookup methods expect the caller to hold mutex. The
 * Stop methods take sessions out of the map under the lock and stop their workers only afterwards,
 * so the mutex is never held while a worker is stopped.
 */
#include "sdk/kqnet/SimState.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace kqnet_sim {

SimState& SimState::Instance()
{
    // Never destroyed: SDK threads may still run while the process exits.
    static SimState* state = new SimState;
    return *state;
}

KQNetHandle ToHandle(uintptr_t id)
{
    // The handle is the session id cast to the pointer type; Find casts it back.
    return reinterpret_cast<KQNetHandle>(id);
}

void SimState::EnsureTableLoaded()
{
    if (tableLoaded) {
        return;
    }
    // Set before reading, so a missing or bad file is tried only once per process.
    tableLoaded = true;
    const char* path = std::getenv("KQNET_SIM_DEVICES");
    if (path == nullptr || *path == 0) {
        return;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<SimDevice> loaded;
    std::string error;
    if (!file || !kqnet_testing::ParseDevices(text.data(), text.size(), loaded, error)) {
        std::fprintf(stderr, "KQNet simulator: device file %s not loaded: %s\n", path,
                     file ? error.c_str() : "cannot read it");
        return;
    }
    // Keyed by the ip text; a later entry with the same ip replaces an earlier one.
    for (SimDevice& device : loaded) {
        const std::string ip(device.search.szIp, RecordTextLength(device.search.szIp));
        devices[ip] = std::move(device);
    }
}

SimDevice* SimState::Device(const std::string& ip)
{
    EnsureTableLoaded();
    auto it = devices.find(ip);
    return it == devices.end() ? nullptr : &it->second;
}

// The device's own entry wins: with a function forced to 1 globally and to -1 for one device, that
// device gets -1.
std::optional<int> SimState::ForcedResult(const std::string& function,
                                          const SimDevice* device) const
{
    if (device != nullptr) {
        auto own = device->results.find(function);
        if (own != device->results.end()) {
            return own->second;
        }
    }
    auto it = results.find(function);
    if (it != results.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::chrono::milliseconds SimState::Delay(const std::string& function,
                                          std::chrono::milliseconds fallback) const
{
    auto it = delays.find(function);
    return it == delays.end() ? fallback : it->second;
}

std::shared_ptr<Session> SimState::NewSession(Session::Kind kind, const std::string& ip)
{
    // Ids start at 0x10000 and step by 0x10, so the first handles are 0x10000 and 0x10010; ids are
    // never reused.
    const uintptr_t id = nextId;
    nextId += 0x10;
    auto session = std::make_shared<Session>(id, kind, ip);
    sessions[id] = session;
    return session;
}

std::shared_ptr<Session> SimState::Find(KQNetHandle handle) const
{
    auto it = sessions.find(reinterpret_cast<uintptr_t>(handle));
    return it == sessions.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> SimState::ConnectionsOf(const std::string& ip) const
{
    std::vector<std::shared_ptr<Session>> found;
    for (const auto& [id, session] : sessions) {
        // Only connections count; upgrades and other kinds at the same ip are left out.
        if (session->kind == Session::Kind::Connection && session->ip == ip) {
            found.push_back(session);
        }
    }
    return found;
}

bool SimState::Stop(KQNetHandle handle)
{
    std::vector<std::shared_ptr<Session>> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = sessions.find(reinterpret_cast<uintptr_t>(handle));
        if (it == sessions.end()) {
            return false;
        }
        stopping.push_back(it->second);
        sessions.erase(it);
        // An upgrade cannot go on without its connection.
        for (auto child = sessions.begin(); child != sessions.end();) {
            if (child->second->parent == stopping.front()->id) {
                stopping.push_back(child->second);
                child = sessions.erase(child);
            } else {
                ++child;
            }
        }
    }
    // Workers are stopped outside the lock, since stopping a worker can wait for its running job.
    for (auto& session : stopping) {
        session->worker.Stop();
    }
    return true;
}

void SimState::StopAll()
{
    std::map<uintptr_t, std::shared_ptr<Session>> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap empties sessions at once, so handles opened after it are not stopped.
        stopping.swap(sessions);
    }
    for (auto& [id, session] : stopping) {
        session->worker.Stop();
    }
}

void SimState::StopFinishedSearches()
{
    std::vector<std::shared_ptr<Session>> stopping;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            // finished is atomic, so it can be read here while a worker sets it.
            if (it->second->kind == Session::Kind::Search && it->second->finished) {
                stopping.push_back(it->second);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& session : stopping) {
        session->worker.Stop();
    }
}

void SimState::Pause(const std::string& function)
{
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the lookup is locked; the sleep runs without the lock so other calls can go on
        // meanwhile.
        delay = Delay(function, std::chrono::milliseconds(0));
    }
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
}

}  // namespace kqnet_sim
