#include "pages/placeholder/PlaceholderPages.h"

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"

PlaceholderPage::PlaceholderPage(QWidget* parent) : QFrame(parent) {}

void PlaceholderPage::RefreshDeviceTable()
{
    ++m_refreshCount;
    // Replaces the list with the device manager's current LAN devices.
    m_devices = DeviceInfoMng::Instance()->LanDevices();
}

void PlaceholderPage::ClearDeviceTable()
{
    ++m_clearCount;
    m_addressesAtClear.clear();
    // The addresses are read while the devices are still listed, before the list lets them go.
    for (const DeviceInfo* device : qAsConst(m_devices)) {
        m_addressesAtClear << device->GetIP();
    }
    m_devices.clear();
}

LoginFrame::LoginFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("LoginFrame");
}

void LoginFrame::SetDevice(DeviceInfo* device)
{
    // A null device leaves the address from the previous call in place.
    if (device) {
        m_address = device->GetIP();
    }
}

void LoginFrame::SetUserPassword(const QString& user, const QString& password)
{
    m_user = user;
    m_password = password;
}
