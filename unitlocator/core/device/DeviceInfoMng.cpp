/*
 * Holds the two device lists behind one mutex. The setters swap in a new list, and the clear calls
 * move the old list out under the lock and release its devices once unlocked. The readers return a
 * copy taken under the lock.
 */
#include "core/device/DeviceInfoMng.h"

#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"

#include <QMutexLocker>
#include <QSet>

DeviceInfoMng* DeviceInfoMng::Instance()
{
    // Thread-safe first use; destroyed at exit, where only the lists are freed.
    static DeviceInfoMng instance;
    return &instance;
}

DeviceInfoMng::DeviceInfoMng(QObject* parent) : QObject(parent) {}

DeviceInfoMng::~DeviceInfoMng() = default;

void DeviceInfoMng::SetLanDevices(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_lanDevices = devices;
}

void DeviceInfoMng::SetExtranetDevices(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_extranetDevices = devices;
}

void DeviceInfoMng::ClearLanDevices(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> old;
    {
        QMutexLocker lock(&m_mutex);
        // After the swap the member is empty and then takes the new list, so a later reader sees
        // only the new devices; the old pointers are released only after the lock is dropped.
        old.swap(m_lanDevices);
        m_lanDevices = devices;
    }
    ReleaseAll(old);
}

void DeviceInfoMng::ClearExtranetDevices(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> old;
    {
        QMutexLocker lock(&m_mutex);
        old.swap(m_extranetDevices);
        m_extranetDevices = devices;
    }
    ReleaseAll(old);
}

void DeviceInfoMng::ReleaseAll(const QList<DeviceInfo*>& devices)
{
    // Deleting outside the lock: a destroyed device may reach code that reads the lists.
    QSet<DeviceInfo*> released;
    for (DeviceInfo* device : devices) {
        // A null entry is skipped without any call.
        if (device == nullptr || released.contains(device)) {
            continue;  // listed twice: deleted once
        }
        released.insert(device);
        device->DeleteWhenIdle();
    }
}

void DeviceInfoMng::ResetStatus()
{
    QMutexLocker lock(&m_mutex);
    // qAsConst keeps the loop from detaching the shared list while the lock is held.
    for (DeviceInfo* device : qAsConst(m_lanDevices)) {
        if (device != nullptr) {
            device->SetStatus(StatusNone);
        }
    }
}

QList<DeviceInfo*> DeviceInfoMng::LanDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_lanDevices;
}

QList<DeviceInfo*> DeviceInfoMng::ExtranetDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_extranetDevices;
}
