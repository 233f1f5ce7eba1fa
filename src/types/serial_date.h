// Whole-day serial numbers of the 1900 date system (serial 1 is 1900-01-01).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// A serial of the 1904 date system (serial 0 is 1904-01-01) plus this is the 1900 system's serial
// of the same day.
inline constexpr int64_t kDays1900To1904 = 1462;

namespace detail {
inline constinit thread_local bool t_date1904 = false;
}

// Whether the workbook whose formulas the calling thread evaluates counts its serials in the 1904
// system. The date functions, TEXT and the reading of date texts follow it; false unless a
// Date1904Scope for a 1904 workbook is open.
inline bool thread_date1904() { return detail::t_date1904; }

// Sets the thread's date system for its lifetime and restores the one before.
class Date1904Scope {
 public:
  explicit Date1904Scope(bool date1904) : previous_(detail::t_date1904) { detail::t_date1904 = date1904; }
  ~Date1904Scope() { detail::t_date1904 = previous_; }
  Date1904Scope(const Date1904Scope&) = delete;
  Date1904Scope& operator=(const Date1904Scope&) = delete;

 private:
  bool previous_;
};

struct CalendarDate {
  int32_t year = 1900;
  uint32_t month = 1;
  uint32_t day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The 1900 system counts a phantom 29 February 1900: serial 60 gives 1900-02-29 and serials above
// it lose a day (61 is 1900-03-01). Serial 0 gives 1900-01-00; negative serials continue backwards through the
// proleptic Gregorian calendar (-1 is 1899-12-30). Years beyond 32 bits (serials far outside any
// workbook) saturate here; serial_to_date writes them exactly.
CalendarDate serial_to_calendar(int64_t serial);
// The same date with the year in full (a 64-bit serial's year always fits 64 bits).
struct WideCalendarDate {
  int64_t year = 1900;
  uint32_t month = 1;
  uint32_t day = 1;
};
WideCalendarDate serial_to_wide_calendar(int64_t serial);
// Days from 1970-01-01 to a proleptic Gregorian date (month 1 to 12; a day past the end of its
// month runs on into the next). The inverse of the conversion above, by whole 400-year cycles;
// exact for every year whose day count fits 64 bits.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
// The clock time a date-time shows, as HOUR, MINUTE and SECOND read it: the fraction of the day
// rounded to the nearest whole second, so that 14:30 stored a hair below (45366.60416666666) is
// 14:30:00 and not 14:29:59, as its text shows. A fraction that rounds up to a whole day gives
// 0:00:00; the day itself stays where its whole part puts it, as DAY reads it. Nothing for a
// negative number (no date-time has one) or one that is not finite.
struct ClockTime {
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
};
std::optional<ClockTime> serial_clock_time(double serial);

// The day of a date-time: its whole part (truncated, saturated to 64 bits). Nothing for a negative
// number, a time before serial 0 included (-0.25 has no day), or NaN.
std::optional<int64_t> serial_whole_day(double serial);

// "YYYY-MM-DD": at least four digits of year, two of month and day.
std::string serial_to_date(int64_t serial);

// 28 to 31 by the Gregorian rule (February 1900 has 28); month 1 to 12.
uint32_t days_in_month(int64_t year, uint32_t month);

// The serial of a calendar date in the 1900 system (the inverse of serial_to_calendar, the phantom
// 29 February 1900 skipped): 1900-01-01 is 1, 1900-03-01 is 61, 1899-12-30 is -1.
int64_t calendar_to_serial(int64_t year, uint32_t month, uint32_t day);

// A date, a time of day or both, written as VBA reads them in the en-US locale, as a serial with
// the time as the fraction of the day: "2024-01-15" and "2024/1/15" (year first), "1/15/2024",
// "1-15-24" (month first; a month above 12 with a day up to 12 is read day first), "January 15,
// 2024", "15 Jan 2024", "15-Jan-2024", then optionally a time "10:30", "10:30:15", "10:30 PM" (a time alone is
// the fraction itself). Two-digit years below 30 are 20xx, the others 19xx. Spaces around are
// ignored. None for anything else, and for a day its month lacks or a time past 23:59:59.
std::optional<double> parse_date_text(std::string_view text);

// An ISO 8601 date, date and time, or time of day as spreadsheet packages store them
// ("2024-01-15", "2024-01-15T13:30:00", "2024-01-15T13:30:00.5Z", "13:30:00"), as a serial of the
// 1900 system with the time as the fraction of the day. A zone suffix "Z" is accepted and ignored.
// None for any other text, a day its month lacks, or a time past 23:59:59.999....
std::optional<double> parse_iso_date_time(std::string_view text);

}  // namespace vorpane
