#include "sdk/kqsdkwrapper/WrapperDevice.h"

namespace kqsdkwrapper {

namespace {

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
                m_thread = std::thread([self = shared_from_this(), login = std::move(login), cancel] {
                    login(*cancel);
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

}  // namespace kqsdkwrapper
