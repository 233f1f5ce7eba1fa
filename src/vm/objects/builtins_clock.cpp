// Now, Date and Time: the wall clock in UTC, whole seconds since 1970-01-01 00:00.
#include "vm/objects/builtin_families.h"

#include <array>
#include <chrono>

namespace vorpane {
namespace {

constexpr int64_t kEpochSerial = 25'569;  // 1970-01-01 in the 1900 date system
constexpr int64_t kSecondsPerDay = 86'400;

// Whole seconds since the epoch; a clock before 1970 reads as 0.
int64_t clock_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

Result<Value> builtin_date(VmState&, BuiltinCall&) {
  return Value::date(kEpochSerial + clock_seconds() / kSecondsPerDay);
}

Result<Value> builtin_time(VmState&, BuiltinCall&) {
  return Value::number(static_cast<double>(clock_seconds() % kSecondsPerDay) / kSecondsPerDay);
}

// The clock is read once for the day and once for the time of day.
Result<Value> builtin_now(VmState&, BuiltinCall&) {
  const int64_t days = clock_seconds() / kSecondsPerDay;
  const int64_t seconds = clock_seconds() % kSecondsPerDay;
  return Value::number(static_cast<double>(kEpochSerial + days) + static_cast<double>(seconds) / kSecondsPerDay);
}

constexpr std::array<BuiltinEntry, 3> kClock = {{
    {"date", builtin_date},
    {"time", builtin_time},
    {"now", builtin_now},
}};

}  // namespace

std::span<const BuiltinEntry> clock_builtins() { return kClock; }

}  // namespace vorpane
