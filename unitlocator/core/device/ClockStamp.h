#pragma once

// The date and time a request writes into a device's clock. A page takes the PC's time once,
// when the user clicks; a device whose request leaves seconds later (a slow login or answer, a
// wait for a free worker) would be set that much behind. So the time written is the time taken
// moved on by the time that has passed since it was taken, counted on a monotonic clock that a
// change of the PC's clock does not move.

#include <QDateTime>

#include <cstdint>

class ClockStamp
{
public:
    ClockStamp() = default;
    // Takes the time and starts counting.
    explicit ClockStamp(const QDateTime& taken);

    // The time as it was taken.
    const QDateTime& Taken() const { return m_taken; }
    // The time to write now: the time taken plus the time elapsed since. A time that was never
    // taken stays invalid.
    QDateTime Now() const;

private:
    QDateTime m_taken;
    int64_t m_startedMs = 0;
};

// Milliseconds on a monotonic clock. Tests install their own to make the elapsed time exact;
// null restores the steady clock. Safe to change while other threads read it.
using MonotonicClock = int64_t (*)();
void SetMonotonicClock(MonotonicClock clock);
int64_t MonotonicNowMs();
