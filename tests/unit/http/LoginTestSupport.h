#pragma once

// Helpers of the login tests: recording the QConnectEvents that reach an object, and found-device
// records.

#include "core/device/DeviceEvents.h"
#include "sdk/common/SearchDevRsp.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <vector>

namespace http_test {

// Swallows and records every QConnectEvent delivered to the watched object, with the thread that
// delivered it. `onEvent` runs at delivery, before recording.
class ConnectEventRecorder : public QObject
{
public:
    explicit ConnectEventRecorder(QObject* watched);

    std::vector<int> codes;
    std::vector<QThread*> threads;
    std::function<void(int code)> onEvent;

    // Delivers posted events until `count` events have arrived or the time is up.
    bool WaitFor(std::size_t count, int timeoutMs = 15000);
    // Delivers what was posted so far, for a short while, to show that nothing more comes.
    void Settle(int ms = 200);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A found-device record with the given address and ports.
SearchDevRsp MakeRecord(const char* ip, int webPort, int mediaPort, bool firstLogin = false);

}  // namespace http_test
