#include "core/device/DeviceOrder.h"

#include "core/device/DeviceInfo.h"
#include "core/device/Ipv4.h"
#include "core/device/RecordText.h"

#include <algorithm>

namespace {

// Where a device stands: unparsed texts form one group before every address.
struct IpKey
{
    bool parsed = false;
    uint32_t number = 0;
};

IpKey KeyOf(const SearchDevRsp& record)
{
    IpKey key;
    uint8_t bytes[4];
    if (ParseIPv4(record.szIp, RecordTextLength(record.szIp), bytes) != 0) {
        key.parsed = true;
        key.number = IpBytesToNumber(bytes);
    }
    return key;
}

}  // namespace

bool DeviceInfoLessByIp(const DeviceInfo* left, const DeviceInfo* right)
{
    if (left == nullptr || right == nullptr) {
        return left == nullptr && right != nullptr;
    }
    const IpKey a = KeyOf(left->SearchInfo());
    const IpKey b = KeyOf(right->SearchInfo());
    if (a.parsed != b.parsed) {
        return b.parsed;
    }
    if (a.parsed) {
        return a.number < b.number;
    }
    return QString::localeAwareCompare(left->GetIP(), right->GetIP()) < 0;
}

void SortDevicesByIp(QList<DeviceInfo*>::iterator begin, QList<DeviceInfo*>::iterator end)
{
    std::sort(begin, end, DeviceInfoLessByIp);
}
