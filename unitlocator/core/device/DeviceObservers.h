#pragma once

// Hooks through which a device tells the pages that observe it that its work has moved on.
// The pages implement them; the core only knows these interfaces, so it builds and is tested
// without any page.

class DeviceInfo;

// A batch tool page. With finished true the page drops the device from its list of devices in
// work; in every case it redraws the device's status cell. May be called from a worker thread,
// in which case the page hands its table update to the GUI thread itself.
class DeviceBatchObserver
{
public:
    virtual ~DeviceBatchObserver() = default;
    virtual void OnDeviceFinished(DeviceInfo* device, bool finished) = 0;
};

// The LAN search page: as above, and it redraws the whole row when wholeRow is true.
class DeviceSearchObserver
{
public:
    virtual ~DeviceSearchObserver() = default;
    virtual void OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished) = 0;
};
