#include "tests/support/CoreApp.h"

#include <QCoreApplication>
#include <QEvent>

namespace kq_test {

void EnsureCoreApplication()
{
    if (QCoreApplication::instance()) {
        return;
    }
    static int argc = 1;
    static char name[] = "kq_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

void DeliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace kq_test
