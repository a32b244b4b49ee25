#pragma once

// Notes a device's status each time a widget (the tool bar's filter, the title bar's information
// menu) becomes enabled, for tests that ask what a widget was freed after:
//
//   kq_test::EnabledWatch watch(rig.ToolBar()->FilterEdit(), device);
//   ...
//   QCOMPARE(watch.StatusesWhenEnabled(), QList<int>{StatusUpgrade391});

#include "core/device/DeviceInfo.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QWidget>

namespace kq_test {

class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget* widget, DeviceInfo* device) : m_widget(widget), m_device(device)
    {
        m_widget->installEventFilter(this);
    }
    ~EnabledWatch() override { m_widget->removeEventFilter(this); }
    QList<int> StatusesWhenEnabled() const { return m_statuses; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && m_widget->isEnabled()) {
            m_statuses << m_device->Status();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    DeviceInfo* m_device;
    QList<int> m_statuses;
};

}  // namespace kq_test
