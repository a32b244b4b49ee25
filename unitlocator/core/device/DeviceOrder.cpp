/*
 * Orders devices by the IPv4 text of their found-device record. KeyOf turns a record's text into a
 * key: whether it parsed, and the address as a number. DeviceInfoLessByIp compares two devices by
 * parsing both at every call. SortDevicesByIp computes each key once, sorts the keys by the same
 * rules and writes the devices back into the range.
 */
#include "core/device/DeviceOrder.h"

#include "access/Ipv4.h"
#include "access/RecordText.h"
#include "core/device/DeviceInfo.h"

#include <algorithm>
#include <vector>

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
        // A null device comes before any device; two nulls compare equal.
        return left == nullptr && right != nullptr;
    }
    const IpKey a = KeyOf(left->SearchInfo());
    const IpKey b = KeyOf(right->SearchInfo());
    if (a.parsed != b.parsed) {
        // When only one text parsed, the unparsed one comes first.
        return b.parsed;
    }
    if (a.parsed) {
        return a.number < b.number;
    }
    return QString::localeAwareCompare(left->GetIP(), right->GetIP()) < 0;
}

void SortDevicesByIp(QList<DeviceInfo*>::iterator begin, QList<DeviceInfo*>::iterator end)
{
    // Same order as DeviceInfoLessByIp, with each address parsed once instead of at every
    // comparison.
    struct Entry
    {
        DeviceInfo* device;
        IpKey key;
        QString text;  // only for texts that are no address
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(end - begin));
    for (auto it = begin; it != end; ++it) {
        // A null device keeps the default key and an empty text. The comparator checks for nulls
        // before it looks at keys.
        Entry entry{*it, IpKey(), QString()};
        if (*it != nullptr) {
            entry.key = KeyOf((*it)->SearchInfo());
            if (!entry.key.parsed) {
                entry.text = (*it)->GetIP();
            }
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.device == nullptr || b.device == nullptr) {
            return a.device == nullptr && b.device != nullptr;
        }
        if (a.key.parsed != b.key.parsed) {
            return b.key.parsed;
        }
        if (a.key.parsed) {
            return a.key.number < b.key.number;
        }
        return QString::localeAwareCompare(a.text, b.text) < 0;
    });
    // entries has exactly one element per position in the range, so the write-back overwrites the
    // same positions in sorted order.
    auto it = begin;
    for (const Entry& entry : entries) {
        *it++ = entry.device;
    }
}
