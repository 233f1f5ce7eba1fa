// Now, Date, Time and Timer: the wall clock in the local time zone of the process (TZ is read on
// every call, so a change of zone shows at once).
#include "vm/objects/builtin_families.h"

#include "types/serial_date.h"
#include "vm/engine/number_kinds.h"

#include <array>
#include <chrono>
#include <ctime>

namespace vorpane {
namespace {

constexpr int64_t kClockEpochSerial = 25'569;  // 1970-01-01 in the 1900 date system
constexpr double kClockSecondsPerDay = 86'400.0;

// The local date and time of day of one reading of the clock.
struct LocalClock {
  int64_t day_serial = kClockEpochSerial;  // the whole-day serial of the local date
  int64_t second_of_day = 0;               // whole seconds since local midnight
  double fraction = 0;                     // the part of the second gone by, in [0, 1)
};

// A clock the C library cannot break down (a time_t beyond its years) reads as the epoch.
LocalClock read_local_clock() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto whole = floor<seconds>(since_epoch);
  LocalClock out;
  out.fraction = duration<double>(since_epoch - whole).count();
  const std::time_t now = static_cast<std::time_t>(whole.count());
  tzset();  // localtime_r need not read TZ again by itself
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return out;
  out.day_serial = kClockEpochSerial + days_from_civil(static_cast<int64_t>(local.tm_year) + 1900,
                                                       static_cast<uint32_t>(local.tm_mon + 1),
                                                       static_cast<uint32_t>(local.tm_mday));
  // A leap second (tm_sec 60) counts as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  out.second_of_day = static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second;
  return out;
}

Result<Value> builtin_date(VmState&, BuiltinCall&) { return Value::date(read_local_clock().day_serial); }

Result<Value> builtin_time(VmState&, BuiltinCall&) {
  return Value::number(static_cast<double>(read_local_clock().second_of_day) / kClockSecondsPerDay);
}

// The date and the time of day come from one reading, so midnight never falls between them.
Result<Value> builtin_now(VmState&, BuiltinCall&) {
  const LocalClock clock = read_local_clock();
  return Value::number(static_cast<double>(clock.day_serial) +
                       static_cast<double>(clock.second_of_day) / kClockSecondsPerDay);
}

// Seconds since local midnight, with the fraction of the current second.
Result<Value> builtin_timer(VmState&, BuiltinCall&) {
  const LocalClock clock = read_local_clock();
  // A Single, as VBA gives it.
  return Value::number(static_cast<double>(static_cast<float>(static_cast<double>(clock.second_of_day) + clock.fraction)),
                       kKindSingle);
}

constexpr std::array<BuiltinEntry, 4> kClock = {{
    {"date", builtin_date},
    {"time", builtin_time},
    {"now", builtin_now},
    {"timer", builtin_timer},
}};

}  // namespace

std::span<const BuiltinEntry> clock_builtins() { return kClock; }

}  // namespace vorpane
