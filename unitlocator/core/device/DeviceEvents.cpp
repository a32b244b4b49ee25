/*
 * Wraps Qt's cross-thread delivery so that each hand-off is bracketed by a release on the posting
 * side and an acquire on the receiving side, and defines the two events that carry codes to
 * devices.
 */
#include "core/device/DeviceEvents.h"

#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

void PostDeviceEvent(QObject* receiver, QEvent* event)
{
    // The release comes before postEvent, because once posted the event belongs to Qt and may
    // already be handled and deleted on the receiver's thread.
    kq::HandOffRelease(event);
    kq::QtInternalsUnseen unseen;
    QCoreApplication::postEvent(receiver, event);
}

void AcceptPostedEvent(const QEvent* event)
{
    kq::HandOffAcquire(event);
}

void InvokeOnThreadOf(QObject* receiver, std::function<void()> call)
{
    // Owned by the posted event alone, so that it goes with the event whichever thread ends it,
    // also when the receiver is deleted first.
    auto handed = std::make_shared<std::function<void()>>(std::move(call));
    kq::HandOffRelease(handed.get());
    kq::QtInternalsUnseen unseen;
    QMetaObject::invokeMethod(
        receiver,
        [handed = std::move(handed)] {
            kq::HandOffAcquire(handed.get());
            (*handed)();
        },
        Qt::QueuedConnection);
}

QConnectEvent::QConnectEvent(int code, unsigned operation)
    : QEvent(static_cast<QEvent::Type>(ConnectEventType)), m_nCode(code), m_operation(operation)
{
}

QConnectEvent::~QConnectEvent() = default;

QUpgradeEvent::QUpgradeEvent(int type, int code, unsigned operation)
    : QEvent(static_cast<QEvent::Type>(type)), m_nCode(code), m_operation(operation)
{
}

QUpgradeEvent::~QUpgradeEvent() = default;
