#include "sdk/kqsdkwrapper/WrapperDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <set>

namespace kqsdkwrapper {

namespace {

// Every login thread still running, by its cancel flag. A login left running when the process
// exits would go on using libcurl and OpenSSL while exit tears them down (OpenSSL cleans up in an
// exit handler of its own), so an exit handler cuts them short and waits for them.
struct RunningLogins
{
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::shared_ptr<std::atomic<bool>>> cancels;
};

RunningLogins& Running()
{
    // Never destroyed: threads may still leave it while static objects go away at exit.
    static auto* running = new RunningLogins;
    return *running;
}

// A login looks at its flag every few tens of milliseconds; the bound only matters when exit is
// called from a login's own reply callback, which cannot wait for itself.
constexpr std::chrono::seconds kExitWait{5};

void EndRunningLogins()
{
    RunningLogins& running = Running();
    std::unique_lock<std::mutex> lock(running.mutex);
    for (const auto& cancel : running.cancels) {
        *cancel = true;
    }
    running.ended.wait_for(lock, kExitWait, [&running] { return running.cancels.empty(); });
}

void JoinOrLetEnd(std::thread& thread)
{
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace

WrapperDevice::~WrapperDevice()
{
    EndLogin();
}

void WrapperDevice::StartLogin(std::function<void(const std::atomic<bool>& cancel)> login)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    for (;;) {
        std::thread previous;
        std::shared_ptr<std::atomic<bool>> previousCancel;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable()) {
                m_cancel = cancel;
                // The thread keeps the device alive until it ends, so a destroy from inside the
                // reply callback cannot pull the object away under it.
                {
                    std::lock_guard<std::mutex> runningLock(Running().mutex);
                    Running().cancels.insert(cancel);
                }
                m_thread =
                    std::thread([self = shared_from_this(), login = std::move(login), cancel] {
                        login(*cancel);
                        std::lock_guard<std::mutex> runningLock(Running().mutex);
                        Running().cancels.erase(cancel);
                        Running().ended.notify_all();
                    });
                return;
            }
            previous = std::move(m_thread);
            previousCancel = m_cancel;
        }
        *previousCancel = true;
        JoinOrLetEnd(previous);
    }
}

void WrapperDevice::EndLogin()
{
    std::thread previous;
    std::shared_ptr<std::atomic<bool>> previousCancel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = std::move(m_thread);
        previousCancel = m_cancel;
        m_cancel.reset();
    }
    if (previousCancel) {
        *previousCancel = true;
    }
    JoinOrLetEnd(previous);
}

void WrapperDevice::EndLoginsAtExit()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(EndRunningLogins); });
}

int WrapperDevice::RunningLoginCount()
{
    std::lock_guard<std::mutex> lock(Running().mutex);
    return int(Running().cancels.size());
}

}  // namespace kqsdkwrapper
