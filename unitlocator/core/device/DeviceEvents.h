#pragma once

// Events that carry results from SDK, library and worker threads to a device on the GUI
// thread. They are created with new and handed to QCoreApplication::postEvent, which owns them.

#include "core/device/DeviceCodes.h"

#include <QEvent>

#include <functional>

class QObject;

// Posts an event to a device (or any receiver) from whichever thread: the poster's writes before
// the call are ordered before the receiver's handling for the thread checker as well, which
// cannot see Qt's own ordering. The receiver calls AcceptPostedEvent first thing.
void PostDeviceEvent(QObject* receiver, QEvent* event);
void AcceptPostedEvent(const QEvent* event);

// Runs `call` on the receiver's thread from whichever thread, with the same order stated for the
// thread checker; dropped when the receiver is deleted first.
void InvokeOnThreadOf(QObject* receiver, std::function<void()> call);

// A login, connection or alarm code for a device (type 1000), with the number of the device
// operation whose road reported it. A device takes a code only from the operation that is
// logging in now; the login bar's session runs no operations and leaves the number 0.
class QConnectEvent : public QEvent
{
public:
    explicit QConnectEvent(int code, unsigned operation = 0);
    ~QConnectEvent() override;

    int Code() const { return m_nCode; }
    unsigned Operation() const { return m_operation; }

private:
    int m_nCode;
    unsigned m_operation;
};

// An upgrade code with its value (the progress percentage for progress codes) and a third
// int that stays -1 unless the network SDK's upgrade callback fills it (type 1001), with the
// number of the device operation whose upgrade or upload reported it: a device takes a code only
// from the upgrade that runs now.
class QUpgradeEvent : public QEvent
{
public:
    QUpgradeEvent(int type, int code, unsigned operation = 0);
    ~QUpgradeEvent() override;

    int Code() const { return m_nCode; }
    int Value() const { return m_nValue; }
    int Extra() const { return m_nExtra; }
    unsigned Operation() const { return m_operation; }
    void SetValue(int value) { m_nValue = value; }
    void SetExtra(int extra) { m_nExtra = extra; }

private:
    int m_nCode;
    int m_nValue = 0;
    int m_nExtra = -1;
    unsigned m_operation;
};
