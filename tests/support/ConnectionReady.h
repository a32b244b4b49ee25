#pragma once

// Waits for a per-device client of the ONVIF library to be ready: hand OnStatus and the object
// to the device's connect_param (on_status, user_data), or make the device with MakeDevice, start
// it, then Wait.

#include "onvif/KQOnvifs.h"
#include "onvif/device/device.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kq_test {

class ConnectionReady
{
public:
    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<ConnectionReady*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_ready = self->m_ready || code == kq_onvifs::connect_ready;
        self->m_changed.notify_all();
    }

    // A device at host:port that reports its status here, not started. Its event thread waits an
    // hour between pulls, so that what it sends is no part of what a caller counts.
    std::shared_ptr<kq_onvifs::device> MakeDevice(const char* host, int port, const char* user,
                                                  const char* password)
    {
        kq_onvifs::connect_param param{};
        param.host = host;
        param.port = port;
        param.user = user;
        param.password = password;
        param.user_data = this;
        param.on_status = &ConnectionReady::OnStatus;
        auto device = kq_onvifs::device::make(param);
        kq_onvifs::device_timing timing;
        timing.event_wait = std::chrono::hours(1);
        device->set_timing(timing);
        return device;
    }

    // True once the device said it is ready; false when it had not within `limit`.
    template <typename Rep, typename Period>
    bool Wait(std::chrono::duration<Rep, Period> limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_ready; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
};

}  // namespace kq_test
