#pragma once

#include "core/device/DeviceInfo.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace table_test {

// What a test device is found with; every field has a value of its own so a cell shows which
// property it reads.
struct DeviceSpec
{
    QString ip = QStringLiteral("10.1.2.3");
    QString name = QStringLiteral("cam-name");
    int channels = 1;
    bool activated = true;
    QString manufacturer = QStringLiteral("maker");
};

// Owns the devices of one test (the device manager's role in the program).
class DeviceSet
{
public:
    DeviceInfo* Add(const DeviceSpec& spec);
    DeviceInfo* Add(const QString& ip, const QString& name = QStringLiteral("cam"));
    // Devices with the addresses 10.0.<i/250>.<i%250+1>, named "cam<i>", in a shuffled order.
    QList<DeviceInfo*> AddShuffled(int count, unsigned seed);
    const QList<DeviceInfo*>& All() const { return m_list; }

private:
    std::vector<std::unique_ptr<DeviceInfo>> m_devices;
    QList<DeviceInfo*> m_list;
};

// Fills every property the tables show.
void FillRecord(SearchDevRsp& record, const DeviceSpec& spec);

}  // namespace table_test
