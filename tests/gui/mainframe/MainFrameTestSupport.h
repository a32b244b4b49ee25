#pragma once

// Helpers of the main window and search page tests: settings of one edition with a chosen
// device protocol, simulated network SDK devices, and the addresses a table shows.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QStringList>

#include <string>
#include <vector>

namespace mainframe_test {

// The device protocol (0 or 1) chosen as the title bar's menu would; false when the edition
// does not offer it.
inline bool ChooseProtocol(int protocol)
{
    KQAppSetting* settings = KQAppSetting::Instance();
    const int index = settings->ProtocolList().indexOf(protocol);
    if (index < 0) {
        return false;
    }
    settings->ChangeProtocol(index);
    return settings->DeviceProtocol() == protocol;
}

inline void AddKQNetDevices(const std::vector<std::string>& ips)
{
    for (const std::string& ip : ips) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, "secret"));
    }
}

// The address column as the model lists its devices.
inline QStringList Addresses(const CheckBoxTableModel* model)
{
    QStringList ips;
    for (const DeviceInfo* device : model->Devices()) {
        ips << device->GetIP();
    }
    return ips;
}

}  // namespace mainframe_test
