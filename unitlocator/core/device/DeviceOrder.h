#pragma once

// Order of devices by the IPv4 text of their found-device record.

#include <QList>

class DeviceInfo;

// Strict weak ordering for std::sort: texts that parse as IPv4 addresses compare as unsigned
// 32-bit numbers (first part most significant); texts that do not parse sort before every
// address and among themselves locale-aware. A null device sorts first.
bool DeviceInfoLessByIp(const DeviceInfo* left, const DeviceInfo* right);

// Sorts the devices in place by DeviceInfoLessByIp.
void SortDevicesByIp(QList<DeviceInfo*>::iterator begin, QList<DeviceInfo*>::iterator end);
