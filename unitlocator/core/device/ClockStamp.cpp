/*
 * Measures elapsed time on a replaceable monotonic clock: a ClockStamp keeps the wall time it was
 * given with the monotonic reading at that moment, and Now adds the difference since.
 */
#include "core/device/ClockStamp.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

int64_t SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<MonotonicClock>& Installed()
{
    static std::atomic<MonotonicClock> clock{nullptr};
    return clock;
}

}  // namespace

void SetMonotonicClock(MonotonicClock clock)
{
    Installed().store(clock);
}

int64_t MonotonicNowMs()
{
    const MonotonicClock clock = Installed().load();
    return clock != nullptr ? clock() : SteadyNowMs();
}

ClockStamp::ClockStamp(const QDateTime& taken) : m_taken(taken), m_startedMs(MonotonicNowMs()) {}

// Taken at 12:00:00.000 with a reading of 5000 ms, a call at a reading of 7500 ms gives
// 12:00:02.500.
QDateTime ClockStamp::Now() const
{
    // A clock that went back (only a test's can) adds nothing.
    return m_taken.addMSecs(std::max<int64_t>(0, MonotonicNowMs() - m_startedMs));
}
