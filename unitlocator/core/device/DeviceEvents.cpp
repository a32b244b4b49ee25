#include "core/device/DeviceEvents.h"

#include "platform/ThreadHandOff.h"

#include <QCoreApplication>

void PostDeviceEvent(QObject* receiver, QEvent* event)
{
    kq::HandOffRelease(event);
    kq::QtInternalsUnseen unseen;
    QCoreApplication::postEvent(receiver, event);
}

void AcceptPostedEvent(const QEvent* event)
{
    kq::HandOffAcquire(event);
}

QConnectEvent::QConnectEvent(int code, unsigned operation)
    : QEvent(static_cast<QEvent::Type>(ConnectEventType)), m_nCode(code), m_operation(operation)
{
}

QConnectEvent::~QConnectEvent() = default;

QUpgradeEvent::QUpgradeEvent(int type, int code)
    : QEvent(static_cast<QEvent::Type>(type)), m_nCode(code)
{
}

QUpgradeEvent::~QUpgradeEvent() = default;
