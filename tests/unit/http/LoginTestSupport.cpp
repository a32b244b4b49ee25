/*
 * Records the QConnectEvents delivered to one watched Qt object, and builds found-device records
 * for the login tests. The recorder filters the watched object's events, so connect events never
 * reach that object itself. WaitFor and Settle both deliver posted events on the calling thread.
 * WaitFor stops once enough codes have arrived; Settle runs for a fixed spell.
 */
#include "tests/unit/http/LoginTestSupport.h"

#include "tests/support/RecordBuilder.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstring>

namespace http_test {

ConnectEventRecorder::ConnectEventRecorder(QObject* watched)
{
    watched->installEventFilter(this);
}

bool ConnectEventRecorder::eventFilter(QObject* watched, QEvent* event)
{
    // Other event types go on to the base filter. Returning true for connect events keeps them
    // from the watched object.
    if (int(event->type()) != ConnectEventType) {
        return QObject::eventFilter(watched, event);
    }
    const int code = static_cast<QConnectEvent*>(event)->Code();
    // onEvent runs before the code is stored, so at that moment codes does not yet hold the new
    // one.
    if (onEvent) {
        onEvent(code);
    }
    codes.push_back(code);
    threads.push_back(QThread::currentThread());
    return true;
}

bool ConnectEventRecorder::WaitFor(std::size_t count, int timeoutMs)
{
    return kq_test::WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents();
            return codes.size() >= count;
        },
        std::chrono::milliseconds(timeoutMs));
}

void ConnectEventRecorder::Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::sendPostedEvents();
        // The point: a quiet spell in which a stray event would arrive.
        QThread::msleep(5);
    }
}

// The MAC is derived from the address and the web port, so two records differ whenever either one
// differs.
SearchDevRsp MakeRecord(const char* ip, int webPort, int mediaPort, bool firstLogin)
{
    return kq_test::RecordBuilder(ip)
        .WebPort(webPort)
        .MediaPort(mediaPort)
        .FirstLogin(firstLogin)
        .Mac(kq_test::MacFor(ip, webPort));
}

}  // namespace http_test
