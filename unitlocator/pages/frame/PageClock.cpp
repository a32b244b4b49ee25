/*
 * Keeps one process-wide clock in a function-local static; PageNow calls it when one is installed
 * and otherwise reads the real local time.
 */
#include "pages/frame/PageClock.h"

#include <utility>

namespace {

PageClock& Installed()
{
    static PageClock clock;
    return clock;
}

}  // namespace

void SetPageClock(PageClock clock)
{
    Installed() = std::move(clock);
}

QDateTime PageNow()
{
    const PageClock& clock = Installed();
    return clock ? clock() : QDateTime::currentDateTime();
}
