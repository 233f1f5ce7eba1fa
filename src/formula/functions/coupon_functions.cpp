// Securities functions that expose a bond's coupon schedule: COUPDAYBS, COUPDAYS, COUPDAYSNC,
// COUPNCD, COUPNUM and COUPPCD. COUPDAYS is the day count between the two coupon dates under the
// basis itself (no 360/frequency rule).
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/math_args.h"
#include "formula/functions/serial_calendar.h"

#include <cmath>
#include <fmt/format.h>

namespace vorpane {
namespace {

// Holds arguments that have passed parse_coupon_args: settlement is before maturity, both lie in
// the calendar, and basis is 0 to 4. The schedule code relies on this without checking again.
struct CouponArgs {
  int64_t settlement = 0;
  int64_t maturity = 0;
  int frequency = 0;
  int basis = 0;
};

// These frequencies divide 12 evenly, giving periods of 12, 6 or 3 months. NaN fails all three
// comparisons.
bool valid_frequency(double f) { return f == 1 || f == 2 || f == 4; }

// The four arguments evaluated in order, then checked together: invalid ones, and dates outside
// the calendar, are #NUM!.
std::expected<CouponArgs, FormulaResult> parse_coupon_args(FormulaArgs args, const SheetCells& cells) {
  // The last slot starts at 0, the 30/360 US basis, for calls that give only three arguments.
  double a[4] = {0, 0, 0, 0};  // settlement, maturity, frequency, basis
  if (auto ok = read_number_args(args, cells, a); !ok) return std::unexpected(FormulaResult(fail(std::move(ok.error()))));
  // All checks come before the integer casts, so a basis of 1.5 gives #NUM! instead of being cut
  // to 1.
  const bool valid = is_whole(a[0]) && is_whole(a[1]) && is_whole(a[2]) && is_whole(a[3]) && a[0] < a[1] && valid_frequency(a[2]) &&
                     a[3] >= 0 && a[3] <= 4;
  if (!valid) return std::unexpected(FormulaResult(Value::error(ErrorCode::Num)));
  if (!in_calendar(a[0]) || !in_calendar(a[1])) return std::unexpected(FormulaResult(Value::error(ErrorCode::Num)));
  return CouponArgs{static_cast<int64_t>(a[0]), static_cast<int64_t>(a[1]), static_cast<int>(a[2]),
                    static_cast<int>(a[3])};
}

// The underlying type matches the selector value that carries these constants through the function
// table and back into fn_coupon.
enum class CouponResult : int64_t { DaysBefore, DaysInPeriod, DaysToNext, NextDate, PreviousDate, Count };

FormulaResult fn_coupon(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto parsed = parse_coupon_args(args, cells);
  if (!parsed) return std::move(parsed.error());
  const CouponArgs& c = *parsed;
  // Settlement is before maturity here, so the search always steps back from maturity and the
  // period found contains settlement.
  const std::optional<CouponPeriod> period = find_coupon_period(c.settlement, c.maturity, c.frequency);
  if (!period) return Value::error(ErrorCode::Num);
  switch (static_cast<CouponResult>(selector.value)) {
    // When settlement falls on a coupon date, previous equals settlement and this is 0.
    case CouponResult::DaysBefore: return Value::number(day_count_days(period->previous, c.settlement, c.basis));
    case CouponResult::DaysInPeriod: return Value::number(day_count_days(period->previous, period->next, c.basis));
    case CouponResult::DaysToNext: return Value::number(day_count_days(c.settlement, period->next, c.basis));
    case CouponResult::NextDate: return date_serial_value(period->next);
    case CouponResult::PreviousDate: return date_serial_value(period->previous);
    case CouponResult::Count: break;
  }
  // Counts forward from the first coupon after settlement. With settlement 1 January 2025,
  // maturity 31 August 2025 and frequency 2, next is 28 February; the walk counts it and 28
  // August, then stops at 28 February 2026, giving 2. Because a clamped day may never land on
  // maturity itself, the loop tests for not being past it, not for equality.
  int64_t count = 0;
  std::optional<int64_t> date = period->next;
  while (date && *date <= c.maturity) {
    // The increment comes first, so exactly kMaxCoupons coupons are accepted and the next one
    // fails.
    if (++count > kMaxCoupons) return Value::error(ErrorCode::Num);
    date = step_coupon_period(*date, c.frequency, 1);
  }
  // A step that found no date also ends the loop; it gives #NUM! instead of a partial count.
  if (!date) return Value::error(ErrorCode::Num);
  return Value::integer(count);
}

constexpr FunctionEntry kCouponFunctions[] = {
    {"COUPDAYBS", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::DaysBefore), .name = "COUPDAYBS"}},
    {"COUPDAYS", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::DaysInPeriod), .name = "COUPDAYS"}},
    {"COUPDAYSNC", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::DaysToNext), .name = "COUPDAYSNC"}},
    {"COUPNCD", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::NextDate), .name = "COUPNCD"}},
    {"COUPPCD", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::PreviousDate), .name = "COUPPCD"}},
    {"COUPNUM", Arity::between(3, 4), fn_coupon, {.value = int64_t(CouponResult::Count), .name = "COUPNUM"}},
};

}  // namespace

FunctionTable coupon_functions() { return kCouponFunctions; }

}  // namespace vorpane
