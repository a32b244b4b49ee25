#pragma once

// The step runner of the end-to-end drivers: each step is polled on a timer until it returns
// true; a step that does not within its limit records a failure and ends the script. At the end
// the main window is closed, which ends the main routine.

#include "app/RunUnitLocator.h"
#include "window/MainFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <utility>
#include <vector>

namespace e2e {

inline MainFrame* VisibleMainFrame()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<MainFrame*>(widget); frame && frame->isVisible()) {
            return frame;
        }
    }
    return nullptr;
}

// Replaces the edit's text by typing `text` as a user does.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

struct Step
{
    QString name;
    int limitMs;
    std::function<bool(MainFrame*)> poll;
};

// Appends `more` to `steps`.
inline void Append(std::vector<Step>& steps, std::vector<Step> more)
{
    for (Step& step : more) {
        steps.push_back(std::move(step));
    }
}

// Runs once and continues.
inline Step Do(const QString& name, std::function<void(MainFrame*)> action)
{
    return {name, 0, [action](MainFrame* window) {
                action(window);
                return true;
            }};
}

// Whether the widget's window is mapped and drawn on the screen.
inline bool Exposed(const QWidget* widget)
{
    const QWindow* handle = widget->window()->windowHandle();
    return handle != nullptr && handle->isExposed();
}

// Puts on the screen what the steps before changed: pending layouts are laid out and every shown
// window paints now; the round trip to the window system makes sure it has the drawing before a
// later grab.
inline void PaintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            top->repaint();
        }
    }
    QGuiApplication::sync();
}

// Once the window is on the screen, paints what the steps before changed, then runs `action`
// once and continues, as a screenshot step needs.
inline Step AfterPaint(const QString& name, std::function<void(MainFrame*)> action)
{
    return {name, 5000, [action](MainFrame* window) {
                if (!Exposed(window)) {
                    return false;
                }
                PaintNow();
                action(window);
                return true;
            }};
}

class Script : public QObject
{
public:
    // failures: where a step that timed out is recorded. quitWithoutWindow: when the script ends
    // and no window is left to close, leave the event loop with code 3 (a script whose own steps
    // close the window passes false).
    Script(std::vector<Step> steps, QStringList* failures, bool quitWithoutWindow)
        : QObject(qApp), m_steps(std::move(steps)), m_failures(failures),
          m_quitWithoutWindow(quitWithoutWindow)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(50);
    }

private:
    void Tick()
    {
        MainFrame* window = VisibleMainFrame();
        if (m_index >= m_steps.size()) {
            m_timer.stop();
            if (window) {
                window->close();
            } else if (m_quitWithoutWindow) {
                QCoreApplication::exit(3);
            }
            return;
        }
        const Step& step = m_steps[m_index];
        if (!m_stepClock.isValid()) {
            m_stepClock.start();
        }
        if (window && step.poll(window)) {
            ++m_index;
            m_stepClock.invalidate();
            return;
        }
        if (m_stepClock.elapsed() > step.limitMs) {
            *m_failures << QStringLiteral("step \"%1\" did not complete").arg(step.name);
            m_index = m_steps.size();
            if (!window) {
                m_timer.stop();
                QCoreApplication::exit(3);
            }
        }
    }

    std::vector<Step> m_steps;
    QStringList* m_failures;
    bool m_quitWithoutWindow;
    std::size_t m_index = 0;
    QTimer m_timer;
    QElapsedTimer m_stepClock;
};

// Where RunMainRoutine keeps the start of a driver's script until the application object exists.
inline std::function<void()>& PendingStart()
{
    static std::function<void()> start;
    return start;
}

inline void CallPendingStart()
{
    if (auto start = std::exchange(PendingStart(), nullptr)) {
        start();
    }
}

// Runs the program's main routine and calls `start` (which makes the driver's Script) once its
// application object exists. The routine makes that object itself, so `start` reaches it through
// Qt's start-up hook; it is held only until then.
inline int RunMainRoutine(std::function<void()> start)
{
    PendingStart() = std::move(start);
    qAddPreRoutine(&CallPendingStart);
    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    PendingStart() = nullptr;
    return exitCode;
}

}  // namespace e2e
