// The clock behind RAND and RANDBETWEEN. They keep no generator state: each call takes one step of
// a 64-bit linear congruential generator from the sub-second nanoseconds of the wall clock, so two
// calls within one clock tick agree. The clock is read through a replaceable function so that tests
// can fix it.
#pragma once

#include <chrono>

namespace vorpane {

using RandomWallClock = std::chrono::system_clock::time_point (*)();

// Installs the clock that RAND and RANDBETWEEN read (nullptr: the system clock) and returns the
// previous one.
RandomWallClock set_random_wall_clock(RandomWallClock clock) noexcept;

// A fraction in [0, 1): the top 53 bits of s * 6364136223846793005 + 1442695040888963407 (modulo
// 2^64), s being the clock's sub-second nanoseconds, 0 when the clock reads before 1970.
double clock_random_unit() noexcept;

}  // namespace vorpane
