/*
 * Gives GoogleTest programs a QCoreApplication and drives its event loop from the test thread,
 * either until a condition holds or for a fixed span.
 */
#include "tests/support/CoreApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

namespace kq_test {

void EnsureCoreApplication()
{
    if (QCoreApplication::instance()) {
        return;
    }
    // Static because QCoreApplication keeps references to argc and argv, and the application
    // object is never deleted.
    static int argc = 1;
    static char name[] = "kq_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

void DeliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    // The call without arguments leaves DeferredDelete events queued, so the second call delivers
    // the deleteLater objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        DeliverPostedEvents();
        // done() is checked before the clock, so a condition met on the last pass still counts as
        // success.
        if (done()) {
            return true;
        }
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // Events wake the loop above, a counter another thread bumps does not: poll it.
        QThread::msleep(1);
    }
}

void PumpFor(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace kq_test
