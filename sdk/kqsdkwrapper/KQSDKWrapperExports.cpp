// The exported functions of the KQSDKWrapper stand-in. The login and the address-range search
// really talk to the devices' HTTP JSON interface (see KQSDKWrapper.h).

#include "sdk/kqsdkwrapper/HttpLogin.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "sdk/kqsdkwrapper/LoginExchange.h"
#include "sdk/kqsdkwrapper/RangeSearch.h"
#include "sdk/kqsdkwrapper/WrapperDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using kqsdkwrapper::WrapperDevice;

namespace {

// Documents are read up to their first zero byte or 65,536 bytes, whichever comes first; a text
// with no zero byte in that span is parsed as those bytes only.
constexpr std::size_t kMaxDocument = 64 * 1024;
// How often a held reply looks whether its login was cut short.
constexpr std::chrono::milliseconds kHoldPoll{10};

// Process-wide state shared by every exported function and the testing functions; the one mutex
// guards every field and is also the lock the held-reply wait uses.
struct Registry
{
    std::mutex mutex;
    // Keyed by the handle's numeric value: a handle is this number cast to a pointer, not an
    // address, so an unknown or destroyed handle is simply not found. Shared ownership lets a call
    // that found a device keep using it after kq_destroy_device erases it.
    std::map<uintptr_t, std::shared_ptr<WrapperDevice>> devices;
    // Handles start at 0x20000 and step by 0x10 (0x20000, 0x20010, 0x20020, ...), so none is null
    // and none is handed out twice.
    uintptr_t nextId = 0x20000;
    kqsdkwrapper::LoginTimeouts timeouts;
    kqsdkwrapper::RangeSearchOptions rangeOptions;
    std::vector<kqsdkwrapper_testing::HandleCall> calls;
    // Login replies held back for a test.
    bool holdReplies = false;
    // Signalled by ReleaseLoginReplies; waiters also wake every kHoldPoll, since the cancel flag
    // changes without signalling it.
    std::condition_variable repliesReleased;
};

Registry& TheRegistry()
{
    // Never destroyed: login threads may still run while the process exits.
    static Registry* registry = new Registry;
    return *registry;
}

// Records the call before any argument is checked, so rejected calls appear in the record too.
void Note(const char* function, kq_device_handle handle = nullptr)
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().calls.push_back({function, reinterpret_cast<uintptr_t>(handle)});
}

std::shared_ptr<WrapperDevice> Find(kq_device_handle handle)
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    auto it = TheRegistry().devices.find(reinterpret_cast<uintptr_t>(handle));
    return it == TheRegistry().devices.end() ? nullptr : it->second;
}

// While a test holds the replies: waits until it releases them, the login is cut short, or the
// login's time limit has passed once more. False when the login was cut short.
bool AwaitRelease(const std::atomic<bool>& cancel, std::chrono::milliseconds bound)
{
    // The bound counts from when the answer is ready, so a held reply waits at most that much
    // more: with a 10 s limit, an answer ready 2 s into the login is delivered by about 12 s.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock<std::mutex> lock(TheRegistry().mutex);
    // A short timed wait, because the cancel flag is an atomic set without this condition
    // variable; a release or the deadline ends the wait with true, only a cancel with false.
    while (TheRegistry().holdReplies && !cancel && std::chrono::steady_clock::now() < deadline) {
        TheRegistry().repliesReleased.wait_for(lock, kHoldPoll);
    }
    return !cancel;
}

}  // namespace

KQSDKWRAPPER_API kq_device_handle KQ_CALL kq_create_device()
{
    auto device = std::make_shared<WrapperDevice>();
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    const uintptr_t id = TheRegistry().nextId;
    TheRegistry().nextId += 0x10;
    TheRegistry().devices[id] = device;
    TheRegistry().calls.push_back({"kq_create_device", id});
    return reinterpret_cast<kq_device_handle>(id);
}

KQSDKWRAPPER_API int KQ_CALL kq_device_login_ex(const kq_login_info* info)
{
    // Noted with a null handle when the record itself is null.
    Note("kq_device_login_ex", info != nullptr ? info->device : nullptr);
    if (info == nullptr || info->login_json == nullptr || info->on_reply == nullptr) {
        return -1;
    }
    std::shared_ptr<WrapperDevice> device = Find(info->device);
    if (!device) {
        return -1;
    }
    // strnlen keeps the read within kMaxDocument even when the text is not zero-terminated.
    const auto request =
        kqsdkwrapper::ParseLoginDocument(info->login_json, strnlen(info->login_json, kMaxDocument));
    if (!request) {
        return -1;
    }
    // Copied under the lock, so a test that changes the time-outs later affects only logins
    // started after it.
    kqsdkwrapper::LoginTimeouts timeouts;
    {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        timeouts = TheRegistry().timeouts;
    }
    // The record is read during this call only, so the callback, its user pointer and the parsed
    // request are copied into the login's closure; the device goes in as a raw pointer, so the
    // login thread does not own it.
    const kq_login_reply_callback onReply = info->on_reply;
    void* const user = info->user;
    WrapperDevice* const raw = device.get();
    // libcurl's global setup runs here on the caller's thread, before the login thread exists.
    kqsdkwrapper::PrepareTransport();
    WrapperDevice::EndLoginsAtExit();
    device->StartLogin(
        [request = *request, timeouts, onReply, user, raw](const std::atomic<bool>& cancel) {
            const kqsdkwrapper::LoginOutcome outcome =
                kqsdkwrapper::PerformLogin(request, timeouts, cancel);
            // Checked after the transfer and again after any hold, so a login cut short gives no
            // reply and leaves deviceType alone.
            if (cancel || !AwaitRelease(cancel, timeouts.total)) {
                return;
            }
            // A refused or closed login keeps the device type of the last success.
            if (outcome.kind == kqsdkwrapper::LoginOutcome::Kind::Success) {
                raw->deviceType = outcome.deviceType;
            }
            const std::string reply = kqsdkwrapper::MakeReply(outcome, outcome.https, outcome.port);
            onReply(reply.c_str(), user);
        });
    return 0;
}

KQSDKWRAPPER_API int KQ_CALL kq_get_device_type(kq_device_handle handle)
{
    Note("kq_get_device_type", handle);
    std::shared_ptr<WrapperDevice> device = Find(handle);
    return device ? device->deviceType.load() : 0;
}

KQSDKWRAPPER_API int KQ_CALL kq_device_logout(kq_device_handle handle)
{
    Note("kq_device_logout", handle);
    std::shared_ptr<WrapperDevice> device = Find(handle);
    if (!device) {
        return -1;
    }
    device->EndLogin();
    // Cleared so kq_get_device_type reads 0 after a logout, as before any login.
    device->deviceType = 0;
    return 0;
}

KQSDKWRAPPER_API int KQ_CALL kq_destroy_device(kq_device_handle handle)
{
    Note("kq_destroy_device", handle);
    std::shared_ptr<WrapperDevice> device;
    {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        auto it = TheRegistry().devices.find(reinterpret_cast<uintptr_t>(handle));
        if (it == TheRegistry().devices.end()) {
            return -1;
        }
        // Removed under the lock so later calls with this handle fail with -1; the local pointer
        // keeps the object alive for EndLogin.
        device = std::move(it->second);
        TheRegistry().devices.erase(it);
    }
    // Runs after the registry lock is released: the login thread takes that same mutex in
    // AwaitRelease, so ending it under the lock could leave both waiting.
    device->EndLogin();
    return 0;
}

KQSDKWRAPPER_API int KQ_CALL kq_search_device(const char* request_json, kq_search_callback callback,
                                              void* user)
{
    Note("kq_search_device");
    if (request_json == nullptr || callback == nullptr) {
        return -1;
    }
    // Read (and so copied) before the call returns. A request that names no usable range starts
    // a search that reports only its end.
    const auto range =
        kqsdkwrapper::ParseRangeRequest(request_json, strnlen(request_json, kMaxDocument));
    kqsdkwrapper::RangeSearchOptions options;
    {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        options = TheRegistry().rangeOptions;
    }
    return kqsdkwrapper::StartRangeSearch(range, options, callback, user) ? 0 : -1;
}

namespace kqsdkwrapper_testing {

void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total)
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().timeouts.connect = connect;
    TheRegistry().timeouts.total = total;
}

void ResetTimeouts()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().timeouts = kqsdkwrapper::LoginTimeouts();
}

void SetRangeSearchOptions(std::chrono::milliseconds connect, std::chrono::milliseconds reply,
                           int port, int maxInFlight)
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().rangeOptions = {connect, reply, port, maxInFlight};
}

void ResetRangeSearchOptions()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().rangeOptions = kqsdkwrapper::RangeSearchOptions();
}

RangeCounters RangeSearchCounters()
{
    const kqsdkwrapper::RangeSearchCounters counters = kqsdkwrapper::RangeCounters();
    return {counters.probesStarted, counters.maxInFlight, counters.runningSearches};
}

void ResetRangeSearchCounters()
{
    kqsdkwrapper::ResetRangeCounters();
}

std::vector<std::string> Calls()
{
    std::vector<std::string> names;
    // Built from the snapshot HandleCalls copies under the lock, so the names keep call order.
    for (const HandleCall& call : HandleCalls()) {
        names.push_back(call.function);
    }
    return names;
}

std::vector<HandleCall> HandleCalls()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return TheRegistry().calls;
}

void ClearCalls()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().calls.clear();
}

void HoldLoginReplies()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().holdReplies = true;
}

void ReleaseLoginReplies()
{
    {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        TheRegistry().holdReplies = false;
    }
    TheRegistry().repliesReleased.notify_all();
}

int LiveDeviceCount()
{
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return int(TheRegistry().devices.size());
}

int RunningLoginCount()
{
    return WrapperDevice::RunningLoginCount();
}

}  // namespace kqsdkwrapper_testing
