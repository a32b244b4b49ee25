#pragma once

// One device object of the wrapper: at most one login in flight, on a thread of its own.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kqsdkwrapper {

class WrapperDevice : public std::enable_shared_from_this<WrapperDevice>
{
public:
    ~WrapperDevice();

    // Cuts short a login in flight (without its reply), then runs `login` on a new thread. The
    // job receives its cancel flag; it must not call back once the flag is set.
    void StartLogin(std::function<void(const std::atomic<bool>& cancel)> login);

    // Cuts short a login in flight and returns when its thread has ended, so no reply can come
    // after. From inside the reply callback it cannot wait for itself: the thread ends after it.
    void EndLogin();

    // Makes the process's exit cut short every login still running and wait for its thread.
    // Exit handlers run in reverse order: call it after the transport (libcurl, OpenSSL) is set
    // up, so the logins end before the transport is torn down.
    static void EndLoginsAtExit();

    // Login threads started and not yet ended, on every device.
    static int RunningLoginCount();

    std::atomic<int> deviceType{0};

private:
    std::mutex m_mutex;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

}  // namespace kqsdkwrapper
