#pragma once

// A row refresh that a page's hook asked for on a worker thread, carried to the GUI thread. It
// holds the device weakly: a search may delete the device while the event waits in the queue.

#include "core/device/DeviceInfo.h"

#include <QEvent>
#include <QPointer>

class RowRefreshEvent : public QEvent
{
public:
    static constexpr int kType = QEvent::User + 1102;
    RowRefreshEvent(DeviceInfo* device, bool wholeRow)
        : QEvent(static_cast<QEvent::Type>(kType)), m_device(device), m_wholeRow(wholeRow)
    {
    }
    QPointer<DeviceInfo> m_device;
    bool m_wholeRow;
};
