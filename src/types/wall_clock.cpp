/*
 * Reads the time through one atomic function pointer, so a replaced source takes effect at the
 * next reading on whichever thread makes it, and derives the UTC year from those seconds by way of
 * a day serial.
 */
#include "types/wall_clock.h"

#include "types/serial_date.h"

#include <atomic>
#include <chrono>

namespace vorpane {
namespace {

int64_t system_utc_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<WallClockSource> g_source{&system_utc_seconds};

}  // namespace

int64_t wall_clock_utc_seconds() { return g_source.load(std::memory_order_acquire)(); }

int64_t wall_clock_year() {
  constexpr int64_t kSecondsPerDay = 86'400;
  constexpr int64_t kSerialOf1970 = 25'569;  // 1970-01-01 in the 1900 system
  int64_t seconds = wall_clock_utc_seconds();
  // Division truncates toward zero, so a negative remainder takes off one more day: -1 second
  // gives 0 - 1 = day -1, 1969-12-31.
  const int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
  return serial_to_wide_calendar(days + kSerialOf1970).year;
}

WallClockSource set_wall_clock_source(WallClockSource source) {
  return g_source.exchange(source != nullptr ? source : &system_utc_seconds, std::memory_order_acq_rel);
}

}  // namespace vorpane
