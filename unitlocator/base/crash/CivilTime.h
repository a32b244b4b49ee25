#pragma once

#include <cstdint>

namespace kq_crash {

// A calendar date and time of day (proleptic Gregorian), as the dump file name shows it.
struct CivilTime
{
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Splits seconds since 1970-01-01 00:00:00 into date and time. Pure arithmetic, so a signal
// handler may call it; the caller adds the local-time offset first.
CivilTime CivilTimeFromSeconds(std::int64_t seconds);

// The local-time offset from UTC in seconds right now. Not async-signal-safe: take it before
// a crash can happen.
long LocalUtcOffsetNow();

// Seconds since the epoch, shifted by `offset` seconds. Async-signal-safe.
std::int64_t ShiftedNow(long offset);

}  // namespace kq_crash
