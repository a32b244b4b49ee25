/*
 * Builds the fixtures declared in DeviceTestSupport.h. UseEdition loads an edition's settings and
 * can switch the protocol, MakeRecord fills a search record around an address, and MakeDevice
 * gives a new DeviceInfo that record.
 */
#include "DeviceTestSupport.h"

#include "base/settings/KQAppSetting.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/SharedEdition.h"

#include <cstring>

namespace device_test {

void UseEdition(int edition, int protocolIndex)
{
    KQAppSetting* settings = kq_test::LoadEditionSettings(edition);
    // A negative index keeps the protocol the edition loaded with.
    if (protocolIndex >= 0) {
        settings->ChangeProtocol(protocolIndex);
    }
}

SearchDevRsp MakeRecord(const char* ip)
{
    return kq_test::RecordBuilder(ip)
        .Netmask("255.255.255.0")
        .Gateway("192.168.1.1")
        .Dns("8.8.8.8", "8.8.4.4")
        .Name("Camera")
        .Mac(kq_test::MacFor(ip))
        .MediaPort(9000)
        .WebPort(80)
        .NetworkMode(0);
}

std::unique_ptr<DeviceInfo> MakeDevice(const char* ip, bool onvif)
{
    auto device = std::make_unique<DeviceInfo>();
    const SearchDevRsp record = MakeRecord(ip);
    device->SetSearchInfo(&record, onvif);
    return device;
}

}  // namespace device_test
