/*
 * Builds the devices the table tests use. FillRecord fills a search record through RecordBuilder:
 * the spec gives the address, name, channel count, maker and first-login flag, and fixed values
 * fill the rest. DeviceSet turns each record into a DeviceInfo that it owns, and keeps a list of
 * raw pointers in the order the devices were added. AddShuffled numbers its devices by index, then
 * returns them in an order that a given seed repeats.
 */
#include "tests/gui/table/TableTestSupport.h"

#include "tests/support/RecordBuilder.h"

#include <algorithm>
#include <random>

namespace table_test {

void FillRecord(SearchDevRsp& record, const DeviceSpec& spec)
{
    // The first-login flag is the inverse of spec.activated, so a default spec gives an activated
    // device.
    record = kq_test::RecordBuilder(spec.ip.toLatin1().constData())
                 .Netmask("255.255.0.0")
                 .Gateway("10.1.0.1")
                 .MediaPort(9000)
                 .WebPort(8080)
                 .NetworkMode(2)
                 .Type("IPC-TYPE")
                 .Version("V1.2.3")
                 .Name(spec.name.toUtf8().constData())
                 .Mac("00:11:22:33:44:55")
                 .Channels(spec.channels)
                 .P2pId("P2PID42")
                 .Manufacturer(spec.manufacturer.toUtf8().constData())
                 .Date(2024, 3, 7)
                 .FirstLogin(!spec.activated);
}

DeviceInfo* DeviceSet::Add(const DeviceSpec& spec)
{
    SearchDevRsp record;
    FillRecord(record, spec);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    // The raw pointer is listed before ownership moves into m_devices; the object keeps its
    // address, so the list entry stays valid for as long as the set lives.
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
