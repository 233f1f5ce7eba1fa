/*
 * Does the day counting and month stepping behind bond schedules, on integer date serials and
 * without shared state. Schedule searches chain step_coupon_period, each step starting from the
 * date the last one reached, while coupon_date_from jumps once from a fixed anchor; the two can
 * therefore differ at month ends. A date that cannot be formed comes back as an empty optional,
 * which callers must test.
 */
#include "formula/functions/coupon_schedule.h"

#include "formula/functions/serial_calendar.h"

#include <cmath>

namespace vorpane {

// NaN fails both comparisons and so counts as outside.
bool in_calendar(double x) {
  return x >= static_cast<double>(kFirstCalendarSerial) && x <= static_cast<double>(kLastCalendarSerial);
}

double day_count_days(int64_t start, int64_t end, int basis) {
  if (basis != 0 && basis != 4) return static_cast<double>(end - start);
  const std::optional<YearMonthDay> a = serial_to_ymd(start);
  const std::optional<YearMonthDay> b = serial_to_ymd(end);
  // Callers keep their dates in the calendar; a serial without a date counts its actual days.
  if (!a || !b) return static_cast<double>(end - start);
  int64_t d1 = a->day;
  int64_t d2 = b->day;
  if (basis == 4) {
    if (d1 == 31) d1 = 30;
    if (d2 == 31) d2 = 30;
  } else {
    // The start must be adjusted first, because the end test reads the adjusted d1. From 28
    // February to 31 August 2023 both days become 30, giving 180 days; the European rule keeps the
    // 28 and gives 182.
    if (d1 == 31) {
      d1 = 30;
    } else if (a->month == 2 && d1 == static_cast<int64_t>(month_length(a->year, 2))) {
      d1 = 30;
    }
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  // Signed arithmetic lets the month and day terms go negative: 15 November 2023 to 10 February
  // 2024 is 360 - 270 - 5 = 85.
  const int64_t days = 360 * (static_cast<int64_t>(b->year) - a->year) +
                       30 * (static_cast<int64_t>(b->month) - static_cast<int64_t>(a->month)) + (d2 - d1);
  return static_cast<double>(days);
}

double basis_year_length(int basis) { return (basis == 1 || basis == 3) ? 365.0 : 360.0; }

FormulaResult basis_year_fraction(double settlement, double maturity, double basis) {
  const Value num = Value::error(ErrorCode::Num);
  if (!std::isfinite(settlement) || !std::isfinite(maturity)) return num;
  if (!std::isfinite(basis) || std::trunc(basis) != basis || basis < 0 || basis > 4) return num;
  if (!(settlement < maturity)) return num;
  const int b = static_cast<int>(basis);
  double days = 0;
  if (b == 0 || b == 4) {
    days = day_count_days(serial_from_number(settlement), serial_from_number(maturity), b);
  } else {
    // Truncating the difference makes 10.9 to 12.1 one day, where truncating each serial would
    // give two.
    days = std::trunc(maturity - settlement);
  }
  // Settlement before maturity can still count zero days, as with 10.2 and 10.9, or the 30th and
  // 31st of one month under 30/360.
  if (days <= 0) return num;
  return Value::number(days / basis_year_length(b));
}

std::optional<int64_t> step_coupon_period(int64_t date, int frequency, int direction) {
  const int32_t months = direction * (12 / frequency);
  const std::optional<YearMonthDay> ymd = serial_to_ymd(date);
  if (!ymd || ymd->day == 0) return std::nullopt;
  // Months are numbered from year 0 with January as 0, so January 1900 is 22,800. Half a year back
  // from March 1900 gives 22,796 and is refused.
  const int64_t target = static_cast<int64_t>(ymd->year) * 12 + (ymd->month - 1) + months;
  if (target < int64_t{1900} * 12) return std::nullopt;
  return add_months_to_serial(date, months);
}

std::optional<int64_t> coupon_date_from(int64_t anchor, int frequency, int64_t periods) {
  const int64_t months = periods * (12 / frequency);
  // This bound of 10,000 years either way also makes the later narrowing to 32 bits lossless.
  if (months < -int64_t{120'000} || months > int64_t{120'000}) return std::nullopt;
  const std::optional<YearMonthDay> ymd = serial_to_ymd(anchor);
  if (!ymd || ymd->day == 0) return std::nullopt;
  const int64_t target = static_cast<int64_t>(ymd->year) * 12 + (ymd->month - 1) + months;
  if (target < int64_t{1900} * 12) return std::nullopt;
  const std::optional<int64_t> date = add_months_to_serial(anchor, static_cast<int32_t>(months));
  if (!date || !in_calendar(static_cast<double>(*date))) return std::nullopt;
  return date;
}

double coupon_period_length(int64_t start, int64_t end, int basis, int frequency) {
  if (basis == 1) return static_cast<double>(end - start);
  return (basis == 3 ? 365.0 : 360.0) / frequency;
}

std::optional<CouponPeriod> find_coupon_period(int64_t settlement, int64_t maturity, int frequency) {
  if (settlement >= maturity) {
    const std::optional<int64_t> next = step_coupon_period(maturity, frequency, 1);
    if (!next) return std::nullopt;
    return CouponPeriod{maturity, *next};
  }
  // Settlement stays before current throughout, and each step moves current earlier, so the loop
  // ends at settlement or at the 1900 limit. The test includes equality, so a settlement on a
  // coupon date starts its period.
  int64_t current = maturity;
  while (true) {
    const std::optional<int64_t> back = step_coupon_period(current, frequency, -1);
    if (!back) return std::nullopt;
    if (*back <= settlement) return CouponPeriod{*back, current};
    current = *back;
  }
}

}  // namespace vorpane
