/*
 * Converts between day serials and calendar dates, and builds month stepping, weekdays and the
 * reading of date arguments on that conversion. Internally the count follows the 1900 system with
 * its phantom 29 February; in the 1904 system a fixed offset is added on the way in and taken off
 * on the way out. That choice comes from thread_date1904(), read anew by each function that needs
 * it, so a serial must be decoded under the setting it was made with.
 */
#include "formula/functions/serial_calendar.h"

#include "formula/formula_eval.h"
#include "types/coercion.h"
#include "types/serial_date.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Days before each month of a common year; the last entry is the whole year.
constexpr int64_t kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// C++ division truncates toward zero, so a quotient of mixed signs with a remainder drops by one:
// -1 / 7 gives -1 here, and floor_mod(-1, 7) gives 6.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

bool fits_year(int64_t year) {
  return year >= std::numeric_limits<int32_t>::min() && year <= std::numeric_limits<int32_t>::max();
}

}  // namespace

bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, since it indexes the table unchecked.
uint32_t month_length(int64_t year, uint32_t month) {
  static constexpr uint32_t kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The serial scale holds a 29 February 1900, so that February ends on it.
  return month == 2 && (is_leap_year(year) || year == 1900) ? 29 : kLength[month - 1];
}

// In the 1900 system 28 February 1900 is 1 + 31 + 28 - 1 = 59, and 1 March is 1 + 59 + 1 = 61,
// which leaves 60 for the phantom day.
int64_t ymd_to_serial(int32_t year, uint32_t month, uint32_t day) {
  static const int64_t kDays1900 = days_from_civil(1900, 1, 1);
  int64_t serial = 1;
  if (year > 1900) serial += days_from_civil(year, 1, 1) - kDays1900;
  // Month 0 counts as January, and a month above 12 stops at the whole-year entry, so the table
  // index stays in range.
  const uint32_t months_before = month == 0 ? 0 : std::min<uint32_t>(month - 1, 12);
  serial += kDaysBeforeMonth[months_before] + (months_before >= 2 && is_leap_year(year) ? 1 : 0);
  // The whole day counts from March 1900 on (the phantom 29 February 1900, serial 60, is the
  // serial before 1 March); before it, and in every year before 1900, the day counts from 0.
  const bool whole_day = year > 1900 || (year == 1900 && month > 2);
  return serial + static_cast<int64_t>(day) - (whole_day ? 0 : 1) - (thread_date1904() ? kDays1900To1904 : 0);
}

std::optional<YearMonthDay> serial_to_ymd(int64_t serial) {
  if (serial < 0) return std::nullopt;
  if (thread_date1904()) {
    // A serial that large has no 32-bit year anyway.
    if (serial > kInt64Max - kDays1900To1904) return std::nullopt;
    serial += kDays1900To1904;
  } else if (serial == 0) {
    // Day 0 of January 1900 is kept as a date of its own; ymd_to_serial turns it back into 0.
    return YearMonthDay{1900, 1, 0};
  }
  const WideCalendarDate d = serial_to_wide_calendar(serial);
  if (!fits_year(d.year)) return std::nullopt;
  return YearMonthDay{static_cast<int32_t>(d.year), d.month, d.day};
}

int64_t serial_from_number(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  // The bound is 2^63, the first double past the int64 range, so the cast below is never
  // undefined; larger values saturate.
  if (t >= 9223372036854775808.0) return kInt64Max;
  if (t < -9223372036854775808.0) return kInt64Min;
  return static_cast<int64_t>(t);
}

FormulaResult date_serial_from_parts(double year, double month, double day) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(day)) return Value::error(ErrorCode::Value);
  int64_t y = serial_from_number(year);
  if (y < 0 || y > 9999) return Value::error(ErrorCode::Num);
  // Years 0 to 1899 are offsets from 1900: 99 becomes 1999.
  if (y < 1900) y += 1900;
  // The month offset in 128 bits: a saturated month minus one must not wrap.
  const __int128 k = static_cast<__int128>(serial_from_number(month)) - 1;
  // Rounds down for negative offsets too: month 0 gives k = -1, a shift of -1 and m = 12, December
  // of the year before.
  const __int128 year_shift = k >= 0 ? k / 12 : -((-k + 11) / 12);
  const __int128 full_year = y + year_shift;
  if (full_year < 1900 || full_year > 9999) return Value::error(ErrorCode::Num);
  const auto m = static_cast<uint32_t>(k - year_shift * 12) + 1;
  const int64_t first = ymd_to_serial(static_cast<int32_t>(full_year), m, 1);
  const int64_t d = serial_from_number(day);
  int64_t serial = 0;
  // Days count from the day before the first, so day 0 is the last day of the previous month.
  if (d == kInt64Min || __builtin_add_overflow(first - 1, d, &serial) || serial < 0) {
    return Value::error(ErrorCode::Num);
  }
  return date_serial_value(serial);
}

std::optional<int64_t> serial_of_sheet_date(int64_t serial1900) {
  if (!thread_date1904()) return serial1900;
  if (serial1900 < kDays1900To1904) return std::nullopt;
  return serial1900 - kDays1900To1904;
}

Value date_serial_value(int64_t serial) { return thread_date1904() ? Value::integer(serial) : Value::date(serial); }

std::optional<YearMonthDay> step_months(YearMonthDay date, int64_t months, bool end_of_month) {
  // |months| stays within 64 bits for every caller (32-bit offsets, or sums already checked).
  const __int128 t = static_cast<__int128>(date.year) * 12 + (date.month - 1) + months;
  const __int128 year = t >= 0 ? t / 12 : -((-t + 11) / 12);
  if (year < std::numeric_limits<int32_t>::min() || year > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const auto month = static_cast<uint32_t>(t - year * 12) + 1;
  const uint32_t length = month_length(static_cast<int64_t>(year), month);
  // Without end_of_month the day is only cut to fit, so 31 January plus one month lands on the
  // last of February.
  return YearMonthDay{static_cast<int32_t>(year), month, end_of_month ? length : std::min(date.day, length)};
}

std::optional<int64_t> add_months_to_serial(int64_t serial, int32_t months) {
  const auto date = serial_to_ymd(serial);
  if (!date) return std::nullopt;
  const auto moved = step_months(*date, months, false);
  if (!moved) return std::nullopt;
  return ymd_to_serial(moved->year, moved->month, moved->day);
}

// 1 January 1904, the 1904 system's day 0, is a Friday: the weekday of its 1900 serial 1462.
int weekday_from_sunday(int64_t serial) {
  // Sunday is 0: serial 1 gives 0 in the 1900 system. Reducing the serial before adding the offset
  // keeps the sum from overflowing.
  return static_cast<int>(floor_mod(serial % 7 - 1 + (thread_date1904() ? kDays1900To1904 % 7 : 0), 7));
}
int weekday_from_monday(int64_t serial) {
  return static_cast<int>(floor_mod(serial % 7 - 2 + (thread_date1904() ? kDays1900To1904 % 7 : 0), 7));
}

Result<double> eval_date_number_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_number(*v);
}

Result<int64_t> eval_serial_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto x = eval_date_number_arg(arg, cells);
  if (!x) return fail(std::move(x.error()));
  return serial_from_number(*x);
}

// An evaluation error fails the outer Result, while an empty inner optional comes from
// serial_whole_day, so callers must check both.
Result<std::optional<int64_t>> eval_day_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto x = eval_date_number_arg(arg, cells);
  if (!x) return fail(std::move(x.error()));
  return serial_whole_day(*x);
}

}  // namespace vorpane
