/*
 * Connects to a simulated SDK device the way a login would and returns a DeviceInfo that holds
 * that connection handle. It also provides a one-minute event pump and a counter of page hook
 * calls. ConnectedDevice adds the simulated device when there is none at the address, starts the
 * connection with OnStatus as its callback, and blocks on a condition variable until a status code
 * arrives.
 */
#include "MaintenanceTestSupport.h"

#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace maintenance_test {

namespace {

struct ConnectionWait
{
    std::mutex mutex;
    std::condition_variable changed;
    int code = 0;
};

// `user` is the static wait. The callback stores the newest code and wakes ConnectedDevice.
void KQ_CALL OnStatus(int code, void* user)
{
    auto* wait = static_cast<ConnectionWait*>(user);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->code = code;
    wait->changed.notify_all();
}

}  // namespace

std::unique_ptr<DeviceInfo> ConnectedDevice(const char* ip)
{
    if (!kqnet_testing::FindDevice(ip)) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, handler_test::kPassword));
    }
    // Lives until the connection ends: the stand-in may call back once more while stopping.
    static ConnectionWait wait;
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        wait.code = 0;
    }
    KQNetConnectRecord record{};
    record.pszAddress = ip;
    record.nPort = 9000;
    record.pszUser = handler_test::kUser;
    record.pszPassword = handler_test::kPassword;
    record.pUser = &wait;
    record.pfnStatus = &OnStatus;
    KQNetHandle handle = KQNetConnectionStartEx(&record);
    {
        std::unique_lock<std::mutex> lock(wait.mutex);
        // Waits at most 20 seconds for a nonzero code. If the time runs out the code stays 0,
        // which does not match KQNET_STATUS_CONNECTED, so the result is null.
        wait.changed.wait_for(lock, std::chrono::seconds(20), [] { return wait.code != 0; });
        if (wait.code != KQNET_STATUS_CONNECTED) {
            return nullptr;
        }
    }
    auto device = handler_test::MakeLoggedInDevice(ip);
    DeviceHandlerTestAccess::SetConnectionHandle(*device, handle);
    return device;
}

bool PumpUntil(const std::function<bool()>& done)
{
    return kq_test::PumpUntil(done, 60000);
}

int HookCount(const handler_test::HookRecorder& hooks, DeviceTableKind kind, bool finished)
{
    // For example, kind 2 with finished true matches the recorded string "page2:1".
    const std::string call = "page" + std::to_string(int(kind)) + ":" + (finished ? "1" : "0");
    const auto calls = hooks.Calls();
    return int(std::count(calls.begin(), calls.end(), call));
}

}  // namespace maintenance_test
