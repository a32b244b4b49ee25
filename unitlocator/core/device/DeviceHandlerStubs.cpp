// The handlers of the device operations that are not built (see "What it does not do" in
// README.md). Each one fails the way a handler reports a failure, so no operation ever looks
// successful without having been carried out.

#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"

#include <QCoreApplication>

namespace {

// The end of a queued handler: its failure status, the observing page told with finished
// false (when its slot is set), and the logout that ends the page's wait.
void FailQueued(DeviceInfo* device, int status, DeviceTableKind page)
{
    if (device == nullptr) {
        return;
    }
    device->SetStatus(status);
    NotifyDeviceFinished(device->Observer(page), device, false);
    device->Logout(0);
}

}  // namespace

void DeviceInfo::ExportParams()
{
    SetStatus(StatusExportFailed);
}

void DeviceInfo::RestoreDefaultParams(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TableUpgrade);
}
void DeviceInfo::ImportParams(DeviceInfo* device)
{
    FailQueued(device, StatusImportFailed, TableImportExport);
}
void DeviceInfo::ChangeUserPassword(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TablePassword);
}
void DeviceInfo::QueryStream(DeviceInfo* device)
{
    FailQueued(device, StatusQueryFailed, TableStream);
}
void DeviceInfo::SetStream(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TableStream);
}
void DeviceInfo::SetDateTime(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TableStream);
}
void DeviceInfo::SetOsd(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TableOsd);
}
void DeviceInfo::QueryOsd(DeviceInfo* device)
{
    FailQueued(device, StatusQueryFailed, TableOsd);
}
void DeviceInfo::ResetDevice(DeviceInfo* device)
{
    FailQueued(device, StatusFailed, TableRecovery);
}
void DeviceInfo::InitializeDevice(DeviceInfo* device)
{
    FailQueued(device, StatusInitFailed, TableInitial);
}
void DeviceInfo::Reboot(DeviceInfo* device)
{
    FailQueued(device, StatusRebootFailed, TableReboot);
}
