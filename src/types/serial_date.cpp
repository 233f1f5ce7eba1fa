#include "types/serial_date.h"

#include <fmt/format.h>

#include <limits>

namespace vorpane {
namespace {

// Serial 1 is 1900-01-01, which is this many days before 1970-01-01.
constexpr int64_t kDaysBefore1970OfSerial1 = 25567;

struct WideDate {
  __int128 year;
  uint32_t month;
  uint32_t day;
};

// The Gregorian date of a day count from 1970-01-01 (proleptic, any count). Computed in 128 bits
// so that every 64-bit serial gives its date.
WideDate civil_from_days(__int128 z) {
  z += 719468;
  const __int128 era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<uint32_t>(z - era * 146097);                 // [0, 146096]
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
  const uint32_t mp = (5 * doy + 2) / 153;                                    // [0, 11]
  const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const __int128 year = static_cast<__int128>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The walk of the 1900 system: a phantom 29 February 1900 (serials above 60 lose a day), then
// days counted from 1900-01-01 as day 1. Serial 0 is "day 0 of January 1900"; earlier serials
// continue backwards through the proleptic calendar (-1 is 1899-12-30).
WideDate serial_to_wide(int64_t serial) {
  if (serial == 0) return {1900, 1, 0};
  __int128 days = serial;
  if (days > 60) days -= 1;
  return civil_from_days(days - 1 - kDaysBefore1970OfSerial1);
}

}  // namespace

CalendarDate serial_to_calendar(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  // Years beyond 32 bits (serials far outside any real workbook) saturate; the text form is exact.
  int32_t year;
  if (d.year > std::numeric_limits<int32_t>::max()) {
    year = std::numeric_limits<int32_t>::max();
  } else if (d.year < std::numeric_limits<int32_t>::min()) {
    year = std::numeric_limits<int32_t>::min();
  } else {
    year = static_cast<int32_t>(d.year);
  }
  return {year, d.month, d.day};
}

WideCalendarDate serial_to_wide_calendar(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  return {static_cast<int64_t>(d.year), d.month, d.day};
}

int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // Years counted from March so that the leap day closes the year; whole 400-year eras of 146,097
  // days, then the year of the era, the day of the year and the day of the month.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<uint32_t>(y - era * 400);                         // [0, 399]
  const uint32_t mp = month > 2 ? month - 3 : month + 9;                          // [0, 11]
  const uint32_t doy = (153 * mp + 2) / 5;                                        // [0, 334]
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + static_cast<int64_t>(day) - 1;
}

std::string serial_to_date(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  // A 64-bit serial stays within about 2.6e16 years, so the year fits 64 bits.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int64_t>(d.year), d.month, d.day);
}

}  // namespace vorpane
