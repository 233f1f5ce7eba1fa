// The wall clock of NOW and TODAY and of the year a date typed without one falls in, behind one
// replaceable source so that tests can fix the time.
#pragma once

#include <cstdint>

namespace vorpane {

using WallClockSource = int64_t (*)();

// Whole seconds since 1970-01-01 00:00 UTC (the fraction of a second dropped).
int64_t wall_clock_utc_seconds();

// The calendar year (UTC) of the clock's day, as TODAY shows it.
int64_t wall_clock_year();

// Replaces the source for the whole process (nullptr restores the system clock) and returns the
// one it replaced.
WallClockSource set_wall_clock_source(WallClockSource source);

}  // namespace vorpane
