// The road handles of a device and the logout that closes them. Each handle carries the
// operation whose login opened it; a logout takes out only the handles of the operation it ends,
// under the handles' lock, and closes them outside it.

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "onvif/KQOnvifs.h"

#include <QDebug>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<DeviceInfo::LogoutSeam> g_logoutSeam{nullptr};

void CallLogoutSeam(DeviceInfo* device, int tag, DeviceInfo::LogoutStage stage)
{
    if (const DeviceInfo::LogoutSeam seam = g_logoutSeam.load()) {
        seam(device, tag, stage);
    }
}

// Moves a handle out of its cell, leaving the cell empty.
template <class Handle>
void TakeIf(bool chosen, Handle& cell, Handle& taken)
{
    if (chosen) {
        std::swap(taken, cell);
    }
}

}  // namespace

void DeviceInfo::SetLogoutSeam(LogoutSeam seam)
{
    g_logoutSeam.store(seam);
}

KQNetHandle DeviceInfo::ConnectionHandle() const
{
    std::lock_guard<std::mutex> lock(m_roadHandlesLock);
    return m_hConnection;
}

kq_onvifs::device_handle* DeviceInfo::OnvifHandle() const
{
    std::lock_guard<std::mutex> lock(m_roadHandlesLock);
    return m_hOnvif;
}

kq_device_handle DeviceInfo::SdkDeviceHandle() const
{
    std::lock_guard<std::mutex> lock(m_roadHandlesLock);
    return m_hSdkDevice;
}

void DeviceInfo::CloseRoadHandles(const RoadHandles& handles)
{
    // Outside the lock: a stop waits for the road's callbacks, which may read the handles.
    if (handles.onvif != nullptr) {
        kq_onvifs::device_handle* onvif = handles.onvif;
        KQOnvifConnectionStop(&onvif);
    }
    if (handles.connection != nullptr) {
        KQNetHandle connection = handles.connection;
        KQNetConnectionStop(&connection);
    }
    if (handles.sdkDevice != nullptr) {
        kq_device_logout(handles.sdkDevice);
        kq_destroy_device(handles.sdkDevice);
    }
}

void DeviceInfo::CloseRoads(int tag, unsigned operation, RoadOwners owners)
{
    qDebug() << "logout===" << tag;
    CallLogoutSeam(this, tag, LogoutStage::Entered);
    // Whatever the login opened is closed, whatever road today's settings would choose.
    const bool kqnetRoad = IsKQNetRoad();
    const auto chosen = [operation, owners](unsigned owner) {
        return (owner == operation) == (owners == RoadOwners::Operation);
    };
    RoadHandles taken;
    {
        std::lock_guard<std::mutex> lock(m_roadHandlesLock);
        TakeIf(chosen(m_onvifOperation), m_hOnvif, taken.onvif);
        TakeIf(chosen(m_connectionOperation), m_hConnection, taken.connection);
        TakeIf(chosen(m_sdkDeviceOperation), m_hSdkDevice, taken.sdkDevice);
    }
    CallLogoutSeam(this, tag, LogoutStage::HandlesTaken);
    CloseRoadHandles(taken);
    // With nothing open, the network SDK road leaves the flag as it is; a road that another
    // operation holds keeps it.
    std::lock_guard<std::mutex> lock(m_roadHandlesLock);
    const bool otherOpen =
        m_hOnvif != nullptr || m_hConnection != nullptr || m_hSdkDevice != nullptr;
    if (!otherOpen && (taken.Any() || !kqnetRoad)) {
        SetConnected(false);
    }
}

void DeviceInfo::Logout(int tag, unsigned operation)
{
    CloseRoads(tag, operation, RoadOwners::Operation);
}

void DeviceInfo::Logout(int tag)
{
    Logout(tag, m_roadOperation.load());
}
