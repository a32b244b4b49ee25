#include "core/device/DeviceEvents.h"

QConnectEvent::QConnectEvent(int code)
    : QEvent(static_cast<QEvent::Type>(ConnectEventType))
    , m_nCode(code)
{
}

QConnectEvent::~QConnectEvent() = default;

QUpgradeEvent::QUpgradeEvent(int type, int code)
    : QEvent(static_cast<QEvent::Type>(type))
    , m_nCode(code)
{
}

QUpgradeEvent::~QUpgradeEvent() = default;
