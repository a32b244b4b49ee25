/*
 * Builds a device's web address only from text that ParseIPv4 accepts and a port of 1 to 65535,
 * then hands it to the desktop browser.
 */
#include "ui/DeviceWebPage.h"

#include "access/Ipv4.h"

#include <QDesktopServices>

QUrl DeviceWebAddress(const QString& ip, int port, bool https)
{
    const QByteArray text = ip.toLatin1();
    uint8_t parts[4];
    if (ip.isEmpty() ||
        !ParseIPv4(text.constData(), static_cast<std::size_t>(text.size()), parts)) {
        return QUrl();
    }
    if (port < 1 || port > 65535) {
        return QUrl();
    }
    const QString address = QStringLiteral("%1://%2:%3")
                                .arg(https ? QStringLiteral("https") : QStringLiteral("http"), ip)
                                .arg(port);
    return QUrl(address, QUrl::StrictMode);
}

bool OpenDeviceWebPage(const QString& ip, int port, bool https)
{
    const QUrl url = DeviceWebAddress(ip, port, https);
    // Even a StrictMode parse can yield an invalid URL, so both conditions are checked before
    // opening.
    if (!url.isValid() || url.isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
