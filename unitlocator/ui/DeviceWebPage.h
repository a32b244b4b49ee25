#pragma once

// The web page of a device, opened from a table's address column.

#include <QString>
#include <QUrl>

// "http://ip:port" or "https://ip:port"; an empty URL unless the address is a dotted IPv4
// address and the port lies in 1..65535, so that nothing else ever reaches the desktop.
QUrl DeviceWebAddress(const QString& ip, int port, bool https);

// Opens the address with the desktop's browser (no shell involved). False when the address
// is refused or nothing could open it.
bool OpenDeviceWebPage(const QString& ip, int port, bool https);
