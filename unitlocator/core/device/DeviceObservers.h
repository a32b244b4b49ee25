#pragma once

// Hooks through which a device tells the pages that observe it that its work has moved on.
// The pages implement them; the core only knows these interfaces, so it builds and is tested
// without any page.
//
// Workers reach a page through the plain pointers the devices keep, so a hook could reach a page
// that the GUI thread is destroying. Every observer is therefore registered while it lives, and
// the core calls hooks only through NotifyDeviceFinished, which reaches a registered observer
// only, and holds the registration while the hook runs. A page calls StopDeviceHooks first thing
// in its destructor: it waits for hooks running on the page, and no hook starts on it afterwards.
// The base destructor does the same, too late for the derived members, as a last guard.

class DeviceInfo;

// A batch tool page. With finished true the page drops the device from its list of devices in
// work; in every case it redraws the device's status cell. May be called from a worker thread,
// in which case the page hands its table update to the GUI thread itself.
class DeviceBatchObserver
{
public:
    DeviceBatchObserver();
    DeviceBatchObserver(const DeviceBatchObserver&);
    DeviceBatchObserver& operator=(const DeviceBatchObserver&) = default;
    virtual ~DeviceBatchObserver();
    virtual void OnDeviceFinished(DeviceInfo* device, bool finished) = 0;

protected:
    void StopDeviceHooks();
};

// The LAN search page: as above, and it redraws the whole row when wholeRow is true.
class DeviceSearchObserver
{
public:
    DeviceSearchObserver();
    DeviceSearchObserver(const DeviceSearchObserver&);
    DeviceSearchObserver& operator=(const DeviceSearchObserver&) = default;
    virtual ~DeviceSearchObserver();
    virtual void OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished) = 0;

protected:
    void StopDeviceHooks();
};

// Calls the hook if the observer is live (registered and not stopped); false otherwise, and for
// a null observer.
bool NotifyDeviceFinished(DeviceBatchObserver* page, DeviceInfo* device, bool finished);
bool NotifyDeviceFinished(DeviceSearchObserver* page, DeviceInfo* device, bool wholeRow,
                          bool finished);
