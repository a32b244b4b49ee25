#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QWidget;

namespace kq_test {

// Answers the next modal dialog (or popup menu) that opens while the test waits in a nested
// event loop such as QDialog::exec or QMenu::exec. It polls from a timer, hands the widget to
// `answer` once, and closes a window left open after the time-out so the test cannot hang.
//
//   kq_test::ModalAnswer answer([](QWidget* dialog) { ...click a button of dialog... });
//   const int result = dialog.exec();
//   QVERIFY(answer.Answered());
class ModalAnswer : public QObject
{
    Q_OBJECT

public:
    enum Kind { Dialog, Popup };

    explicit ModalAnswer(std::function<void(QWidget*)> answer, Kind kind = Dialog,
                         int timeoutMs = 20000);
    ~ModalAnswer() override;

    bool Answered() const { return m_answered; }
    // The widget that was answered (null once it is destroyed).
    QWidget* Answer() const { return m_widget; }

private:
    void Poll();
    QWidget* Current() const;

    std::function<void(QWidget*)> m_answer;
    Kind m_kind;
    int m_remainingPolls;
    QTimer m_timer;
    QPointer<QWidget> m_before;  // already open when we started: not ours
    QPointer<QWidget> m_widget;
    bool m_answered = false;
};

// Clicks the first child button named `objectName` of `root` (e.g. "closebutton").
bool ClickChild(QWidget* root, const char* objectName);

}  // namespace kq_test
