#include "tests/gui/table/TableTestSupport.h"

#include <algorithm>
#include <random>

namespace table_test {

void FillRecord(SearchDevRsp& record, const DeviceSpec& spec)
{
    std::memset(&record, 0, sizeof record);
    SetRecordText(record.szIp, spec.ip.toLatin1().constData());
    SetRecordText(record.szNetmask, "255.255.0.0");
    SetRecordText(record.szGateway, "10.1.0.1");
    record.nMediaPort = 9000;
    record.nWebPort = 8080;
    record.nNetworkMode = 2;
    SetRecordText(record.szDeviceType, "IPC-TYPE");
    SetRecordText(record.szDeviceVersion, "V1.2.3");
    SetRecordText(record.szDeviceName, spec.name.toUtf8().constData());
    SetRecordText(record.szMacAddr, "00:11:22:33:44:55");
    record.nChannelNumber = spec.channels;
    SetRecordText(record.szP2pId, "P2PID42");
    SetRecordText(record.szManufacture, spec.manufacturer.toUtf8().constData());
    record.wYear = 2024;
    record.byMonth = 3;
    record.byDay = 7;
    record.byIsFirstLogin = spec.activated ? 0 : 1;
}

DeviceInfo* DeviceSet::Add(const DeviceSpec& spec)
{
    SearchDevRsp record;
    FillRecord(record, spec);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    m_list.append(device.get());
    m_devices.push_back(std::move(device));
    return m_list.last();
}

DeviceInfo* DeviceSet::Add(const QString& ip, const QString& name)
{
    DeviceSpec spec;
    spec.ip = ip;
    spec.name = name;
    return Add(spec);
}

QList<DeviceInfo*> DeviceSet::AddShuffled(int count, unsigned seed)
{
    QList<DeviceInfo*> added;
    for (int i = 0; i < count; ++i) {
        added << Add(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1),
                     QStringLiteral("cam%1").arg(i));
    }
    std::mt19937 random(seed);
    std::shuffle(added.begin(), added.end(), random);
    return added;
}

}  // namespace table_test
