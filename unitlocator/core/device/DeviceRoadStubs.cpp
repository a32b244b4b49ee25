// Login roads of a device until the road work lands: no road can be started, so a login
// posts nothing and leaves the connection flag clear (a start failure), which ends a page's
// batch through its timer. Remove each function here as its real definition is added.

#include "core/device/DeviceInfo.h"

#include <QDebug>

void DeviceInfo::ConnectDevice()
{
    qDebug() << "no login road available for" << GetIP();
}

void DeviceInfo::CheckFirstLogin()
{
    SetStatus(StatusRequestFailed);
}

void DeviceInfo::Logout(int tag)
{
    qDebug() << "logout===" << tag;
    SetConnected(false);
}
