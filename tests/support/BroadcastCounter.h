#pragma once

// Counts the broadcast events (plain QEvents by type) that the settings post to a listener:
//
//   ui_test::BroadcastCounter counter;
//   KQAppSetting::Instance()->AddListener(&counter);
//   ...
//   QCoreApplication::sendPostedEvents(&counter);
//   QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);

#include <QEvent>
#include <QList>
#include <QObject>

namespace ui_test {

class BroadcastCounter : public QObject
{
public:
    int Count(int type) const { return static_cast<int>(m_types.count(type)); }
    void Clear() { m_types.clear(); }

protected:
    void customEvent(QEvent* event) override { m_types.append(event->type()); }

private:
    QList<int> m_types;
};

}  // namespace ui_test
