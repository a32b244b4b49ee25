/*
 * Polls every 20 ms for a new modal dialog or popup, hands the first visible one to the answer
 * callback once, and on time-out closes any new one still open.
 */
#include "tests/support/ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace kq_test {

namespace {
constexpr int kPollMs = 20;
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> answer, Kind kind, int timeoutMs)
    : m_answer(std::move(answer)), m_kind(kind), m_remainingPolls(timeoutMs / kPollMs)
{
    m_before = Current();
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::Poll);
    m_timer.start();
}

ModalAnswer::~ModalAnswer() = default;

QWidget* ModalAnswer::Current() const
{
    return m_kind == Dialog ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
}

void ModalAnswer::Poll()
{
    QWidget* widget = Current();
    // The timer stops before the callback runs, so the answer is given once even if the callback
    // spins an event loop.
    if (widget && widget != m_before && widget->isVisible()) {
        m_timer.stop();
        m_widget = widget;
        m_answered = true;
        m_answer(widget);
        return;
    }
    if (--m_remainingPolls <= 0) {
        m_timer.stop();
        if (widget && widget != m_before) {
            widget->close();
        }
    }
}

bool ClickChild(QWidget* root, const char* objectName)
{
    if (!root) {
        return false;
    }
    auto* button = root->findChild<QAbstractButton*>(QLatin1String(objectName));
    if (!button) {
        return false;
    }
    button->click();
    return true;
}

}  // namespace kq_test
