#include "DeviceTestSupport.h"

#include "core/settings/KQAppSetting.h"
#include "tests/support/SharedEdition.h"

#include <cstring>

namespace device_test {

void UseEdition(int edition, int protocolIndex)
{
    KQAppSetting* settings = kq_test::LoadEditionSettings(edition);
    if (protocolIndex >= 0) {
        settings->ChangeProtocol(protocolIndex);
    }
}

SearchDevRsp MakeRecord(const char* ip)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    SetRecordText(record.szIp, ip);
    SetRecordText(record.szNetmask, "255.255.255.0");
    SetRecordText(record.szGateway, "192.168.1.1");
    SetRecordText(record.szDns1, "8.8.8.8");
    SetRecordText(record.szDns2, "8.8.4.4");
    SetRecordText(record.szDeviceName, "Camera");
    SetRecordText(record.szMacAddr, "00:11:22:33:44:55");
    record.nMediaPort = 9000;
    record.nWebPort = 80;
    record.nNetworkMode = 0;
    return record;
}

std::unique_ptr<DeviceInfo> MakeDevice(const char* ip, bool onvif)
{
    auto device = std::make_unique<DeviceInfo>();
    const SearchDevRsp record = MakeRecord(ip);
    device->SetSearchInfo(&record, onvif);
    return device;
}

}  // namespace device_test
