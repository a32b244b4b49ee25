#pragma once

#include "core/device/DeviceInfo.h"
#include "sdk/common/SearchDevRsp.h"

#include <QString>

#include <memory>

namespace device_test {

// Loads the settings of an OEM edition into the process-wide settings object, with numbered
// language texts (text n reads "T<n>"). protocolIndex >= 0 then picks a protocol menu entry.
void UseEdition(int edition, int protocolIndex = -1);

// Edition 0 with device protocol 1: the network SDK road. Edition 0 as loaded: the HTTP road.
inline void UseKQNetRoad()
{
    UseEdition(0, 1);
}
inline void UseHttpRoad()
{
    UseEdition(0, 0);
}

// A found-device record with the given address text and a few recognisable fields.
SearchDevRsp MakeRecord(const char* ip);

// A device made from MakeRecord(ip).
std::unique_ptr<DeviceInfo> MakeDevice(const char* ip, bool onvif = false);

}  // namespace device_test
