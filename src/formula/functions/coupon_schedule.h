// The date arithmetic shared by the securities functions: day counts under the five day-count
// bases, the year fraction between two dates, and the regular coupon schedule of a bond, stepped
// back from maturity one coupon period at a time (the day of the date just reached carried into
// the next month, so a clamped day stays clamped).
//
// Every date a securities function takes lies within the calendar, 1 January 1900 (serial 1) to
// 31 December 9999 (serial 2,958,465); a schedule that would need a date before 1900 has none.
// That keeps every walk below about 32,000 steps.
#pragma once

#include "formula/formula_result.h"

#include <cstdint>
#include <optional>

namespace vorpane {

inline constexpr int64_t kFirstCalendarSerial = 1;
inline constexpr int64_t kLastCalendarSerial = 2'958'465;
// A bond pays at most this many coupons; one more is #NUM!.
inline constexpr int64_t kMaxCoupons = 10'000;

// True when x (a date argument as converted) lies from serial 1 to 31 December 9999.
bool in_calendar(double x);

// Days from start to end: actual days under bases 1, 2 and 3, 30/360 under 0 (US rules: a start
// on the 31st or the last day of February counts as the 30th, an end on the 31st as the 30th when
// the start became the 30th) and 4 (European: the 31st counts as the 30th at both ends). Negative
// when end precedes start.
double day_count_days(int64_t start, int64_t end, int basis);

// The days of a year under a basis: 360, 365, 360, 365, 360 (basis 1 a flat 365).
double basis_year_length(int basis);

// (maturity - settlement) in years under a basis, or #NUM! for non-finite dates, a basis that is
// not a whole number from 0 to 4, settlement not before maturity, or a day count of zero or less.
// 30/360 counts truncate each date; actual counts truncate the difference.
FormulaResult basis_year_fraction(double settlement, double maturity, double basis);

// One coupon period (12 / frequency months) forward (+1) or back (-1) from a date; nothing when
// the date has no calendar date or the step would leave the years 1900 and later.
std::optional<int64_t> step_coupon_period(int64_t date, int frequency, int direction);

// The date `periods` coupon periods (12 / frequency months each) from an anchor date, stepped in
// one move so the anchor's day is kept wherever the month allows it (31 August gives 28 or 29
// February and 31 August again). Nothing when the result leaves the calendar.
std::optional<int64_t> coupon_date_from(int64_t anchor, int frequency, int64_t periods);

// The normal length in days of the coupon period from start to end: its actual days under basis 1,
// otherwise the basis's year over the frequency (360 / frequency, or 365 / frequency under basis 3).
double coupon_period_length(int64_t start, int64_t end, int basis, int frequency);

struct CouponPeriod {
  int64_t previous = 0;
  int64_t next = 0;
};

// The coupon dates around settlement (previous <= settlement < next) found by stepping back from
// maturity; (maturity, maturity one period on) when settlement is not before maturity. Nothing
// when the schedule would need a date before 1900.
std::optional<CouponPeriod> find_coupon_period(int64_t settlement, int64_t maturity, int frequency);

}  // namespace vorpane
