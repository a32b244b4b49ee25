#pragma once

// The clock the batch pages read when an action stamps the devices with the PC's date and time
// (the stream page's set and set time, the OSD page's set). A device's request writes that time
// moved on by the time elapsed since the page stored it (ClockStamp). The program reads the real
// clock; tests install a fixed one so they can see the time that reaches the devices.

#include <QDateTime>

#include <functional>

using PageClock = std::function<QDateTime()>;

// Null restores the real clock.
void SetPageClock(PageClock clock);
QDateTime PageNow();
