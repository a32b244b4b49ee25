#pragma once

// The owner of the found devices between searches: the devices of the last LAN search and
// those of the last address-range search. A device found once is the same object on every page.
//
// The lists are guarded by a mutex, so a search may hand its list over from the thread that
// delivers its results while pages read on the GUI thread; readers get a copy of the list.

#include <QList>
#include <QMutex>
#include <QObject>

class DeviceInfo;

class DeviceInfoMng : public QObject
{
    Q_OBJECT

public:
    // The process-wide manager, created on first use and destroyed at process exit (without
    // deleting the devices it still lists).
    static DeviceInfoMng* Instance();

    // A separate manager; the program uses Instance(), tests make their own.
    explicit DeviceInfoMng(QObject* parent = nullptr);
    ~DeviceInfoMng() override;

    // The LAN list becomes the given list; the devices previously listed are not deleted
    // (the caller cleared them first). From now on the manager owns the listed devices.
    void SetLanDevices(const QList<DeviceInfo*>& devices);
    void SetExtranetDevices(const QList<DeviceInfo*>& devices);

    // Deletes every device of the list, first to last, then takes the given list (callers pass
    // an empty one). A device still in work is deleted as soon as its work ends.
    void ClearLanDevices(const QList<DeviceInfo*>& devices = {});
    void ClearExtranetDevices(const QList<DeviceInfo*>& devices = {});

    // Sets the status of every LAN device back to none; address-range devices keep theirs.
    void ResetStatus();

    QList<DeviceInfo*> LanDevices() const;
    QList<DeviceInfo*> ExtranetDevices() const;

private:
    static void ReleaseAll(const QList<DeviceInfo*>& devices);

    mutable QMutex m_mutex;
    QList<DeviceInfo*> m_lanDevices;
    QList<DeviceInfo*> m_extranetDevices;
};
