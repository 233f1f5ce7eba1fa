// Securities functions of coupon bonds: PRICE, YIELD, DURATION, MDURATION for regular periods and
// ODDFPRICE, ODDFYIELD, ODDLPRICE, ODDLYIELD for an odd first or last period. For regular periods
// the coupon is rate × redemption / frequency and the last coupon date of a walk carries the
// redemption. YIELD and ODDFYIELD are exactly 100 halvings of [1e-10 - frequency, 10] on the price.
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <fmt/format.h>
#include <span>

namespace vorpane {
namespace {

bool valid_frequency(double f) { return f == 1 || f == 2 || f == 4; }

// A price computed at a trial yield: nothing when the bond cannot be priced at all (its dates,
// the yield at or below -frequency, more than 10,000 payments); otherwise the raw value, which a
// price function accepts only when it is positive and finite.
using RawPrice = std::optional<double>;

bool acceptable(double price) { return std::isfinite(price) && price > 0; }

FormulaResult price_result(const RawPrice& price) {
  if (!price || !acceptable(*price)) return num_error();
  return Value::number(*price);
}

// The yield at which price(y) is pr: exactly 100 halvings, no tolerance test. A trial price keeps
// its computed value even where a price function would refuse it: +inf where the discounted sum
// overflowed (prices rise without bound as the yield falls toward -frequency), so bonds with many
// remaining coupons keep their lower bracket end, and a value of 0 or below at high yields (the
// accrued interest outweighing the discounted payments), which lies below every positive pr and
// so moves the upper end down. A bond that cannot be priced at all, or a NaN, makes the yield #NUM!.
template <typename Price>
FormulaResult yield_by_bisection(double pr, int frequency, Price price) {
  auto trial = [&](double y) -> std::optional<double> {
    const RawPrice p = price(y);
    if (!p || std::isnan(*p)) return std::nullopt;
    return *p;
  };
  double low = 1e-10 - frequency;
  double high = 10;
  const std::optional<double> at_low = trial(low);
  if (!at_low || pr > *at_low) return num_error();
  const std::optional<double> at_high = trial(high);
  if (!at_high || *at_high > pr) return num_error();
  for (int i = 0; i < 100; ++i) {
    const double mid = (high + low) * 0.5;
    const std::optional<double> p = trial(mid);
    if (!p) return num_error();
    if (*p > pr) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return Value::number((high + low) * 0.5);
}

// Walks the coupon dates from `first` while they are at or before maturity, calling
// pay(date, index, is_last); false when more than 10,000 dates would be paid or a step fails.
template <typename Pay>
bool walk_coupons(int64_t first, int64_t maturity, int frequency, Pay pay) {
  int64_t date = first;
  for (int64_t k = 0; date <= maturity; ++k) {
    if (k == kMaxCoupons) return false;
    const std::optional<int64_t> next = step_coupon_period(date, frequency, 1);
    if (!next) return false;
    pay(date, k, *next > maturity);
    date = *next;
  }
  return true;
}

struct BondArgs {
  int64_t settlement = 0;
  int64_t maturity = 0;
  double rate = 0;
  double redemption = 0;
  int frequency = 0;
  int basis = 0;
};

RawPrice bond_price_from_yield(const BondArgs& b, double y) {
  if (!(std::isfinite(b.redemption) && b.redemption > 0) || !std::isfinite(b.rate) || !std::isfinite(y) ||
      !(y > -b.frequency)) {
    return std::nullopt;
  }
  const std::optional<CouponPeriod> period = find_coupon_period(b.settlement, b.maturity, b.frequency);
  if (!period) return std::nullopt;
  const double e = day_count_days(period->previous, period->next, b.basis);
  const double dsc = day_count_days(b.settlement, period->next, b.basis);
  if (e <= 0 || dsc <= 0) return std::nullopt;
  const double coupon = b.rate * b.redemption / b.frequency;
  const double base = 1 + y / b.frequency;
  double sum = 0;
  const bool walked = walk_coupons(period->next, b.maturity, b.frequency, [&](int64_t, int64_t k, bool last) {
    const double payment = last ? coupon + b.redemption : coupon;
    sum += payment / std::pow(base, static_cast<double>(k) + dsc / e);
  });
  if (!walked) return std::nullopt;
  const double accrued = coupon * day_count_days(period->previous, b.settlement, b.basis) / e;
  return sum - accrued;
}

// settlement, maturity, rate, yld or pr, redemption, frequency, [basis]: the seven numbers.
Result<void> read_bond_numbers(FormulaArgs args, const SheetCells& cells, double (&a)[7]) {
  a[6] = 0;
  return read_number_args(args, cells, a);
}

BondArgs bond_args(const double (&a)[7]) {
  return {static_cast<int64_t>(a[0]), static_cast<int64_t>(a[1]), a[2], a[4], static_cast<int>(a[5]),
          static_cast<int>(a[6])};
}

FormulaResult fn_price(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[7];
  if (auto ok = read_bond_numbers(args, cells, a); !ok) return fail(std::move(ok.error()));
  const bool valid = is_whole(a[0]) && is_whole(a[1]) && is_whole(a[5]) && is_whole(a[6]) && a[0] < a[1] &&
                     valid_frequency(a[5]) && a[6] >= 0 && a[6] <= 4;
  if (!valid) return num_error();
  if (!in_calendar(a[0]) || !in_calendar(a[1])) return num_error();
  return price_result(bond_price_from_yield(bond_args(a), a[3]));
}

FormulaResult fn_yield(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[7];
  if (auto ok = read_bond_numbers(args, cells, a); !ok) return fail(std::move(ok.error()));
  for (double x : a) {
    if (!std::isfinite(x)) return num_error();
  }
  const bool valid = is_whole(a[0]) && is_whole(a[1]) && a[0] < a[1] && a[3] > 0 && a[4] > 0 && is_whole(a[5]) &&
                     valid_frequency(a[5]) && is_whole(a[6]) && a[6] >= 0 && a[6] <= 4;
  if (!valid || !in_calendar(a[0]) || !in_calendar(a[1])) return num_error();
  const BondArgs bond = bond_args(a);
  return yield_by_bisection(a[3], bond.frequency, [&](double y) { return bond_price_from_yield(bond, y); });
}

// DURATION (flag false) and MDURATION (true): settlement, maturity, coupon, yld, frequency, [basis].
FormulaResult fn_duration(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[6] = {0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  for (double x : a) {
    if (!std::isfinite(x)) return num_error();
  }
  const double coupon = a[2], yld = a[3], frequency = a[4];
  const bool valid = is_whole(a[0]) && is_whole(a[1]) && is_whole(frequency) && is_whole(a[5]) && a[0] < a[1] &&
                     valid_frequency(frequency) && a[5] >= 0 && a[5] <= 4 && yld > -frequency;
  if (!valid || !in_calendar(a[0]) || !in_calendar(a[1])) return num_error();
  const int64_t settlement = static_cast<int64_t>(a[0]), maturity = static_cast<int64_t>(a[1]);
  const int f = static_cast<int>(frequency), basis = static_cast<int>(a[5]);
  const std::optional<CouponPeriod> period = find_coupon_period(settlement, maturity, f);
  if (!period) return num_error();
  const double e = day_count_days(period->previous, period->next, basis);
  const double dsc = day_count_days(settlement, period->next, basis);
  if (e <= 0 || dsc <= 0) return num_error();
  double w0 = 0;
  double w1 = 0;
  const bool walked = walk_coupons(period->next, maturity, f, [&](int64_t, int64_t k, bool last) {
    const double cash = coupon * 100 / frequency + (last ? 100.0 : 0.0);
    const double t = static_cast<double>(k) + dsc / e;
    const double v = std::pow(1 + yld / frequency, t);
    w0 += cash / v;
    w1 += (t / frequency) * cash / v;
  });
  if (!walked || !std::isfinite(w0) || !(w0 > 0) || !std::isfinite(w1)) return num_error();
  const double duration = w1 / w0;
  return Value::number(selector.flag ? duration / (1 + yld / frequency) : duration);
}

// --- odd first and last periods ---------------------------------------------------------------
//
// An odd period is cut into quasi-coupon periods: the regular periods the bond would have had,
// stepped from the first coupon back past issue, or from the last interest date forward past
// maturity. Each part of the odd period counts as its days over the normal length of its quasi
// period (coupon_period_length), so the odd coupon, the interest accrued and the discounting over
// the odd period are all sums of such fractions. The coupon is 100 × rate / frequency, on a par of
// 100 whatever the redemption.

struct OddBondArgs {
  int64_t settlement = 0;
  int64_t maturity = 0;
  int64_t odd_date = 0;      // issue (odd first) or last_interest (odd last)
  int64_t first_coupon = 0;  // odd first only
  double rate = 0;
  double redemption = 0;
  int frequency = 0;
  int basis = 0;
};

using ParsedOddBond = std::expected<std::pair<OddBondArgs, double>, FormulaResult>;

// The checks common to both readers: the dates truncated to whole days within the calendar, rate
// not negative, redemption positive, yld not negative (price functions) or pr positive (yield
// functions), frequency 1, 2 or 4 and basis 0 to 4, both truncated.
ParsedOddBond odd_bond_args(std::span<const double> dates, double rate, double yld_or_pr, double redemption,
                            double frequency, double basis, bool price_function) {
  int64_t serial[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < dates.size(); ++i) {
    if (!in_calendar(dates[i])) return std::unexpected(FormulaResult(num_error()));
    serial[i] = static_cast<int64_t>(dates[i]);
  }
  const double f = std::trunc(frequency), b = std::trunc(basis);
  const bool valid = std::isfinite(rate) && rate >= 0 && std::isfinite(redemption) && redemption > 0 &&
                     std::isfinite(yld_or_pr) && (price_function ? yld_or_pr >= 0 : yld_or_pr > 0) &&
                     valid_frequency(f) && b >= 0 && b <= 4;
  if (!valid) return std::unexpected(FormulaResult(num_error()));
  OddBondArgs bond{serial[0], serial[1], serial[2], serial[3], rate, redemption, static_cast<int>(f),
                   static_cast<int>(b)};
  return std::pair{bond, yld_or_pr};
}

// ODDF*: settlement, maturity, issue, first_coupon, rate, yld|pr, redemption, frequency, [basis];
// maturity > first_coupon > settlement > issue.
ParsedOddBond parse_odd_first_bond_args(FormulaArgs args, const SheetCells& cells, bool price_function) {
  double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return std::unexpected(FormulaResult(fail(std::move(ok.error()))));
  ParsedOddBond parsed = odd_bond_args(std::span<const double>(a, 4), a[4], a[5], a[6], a[7], a[8], price_function);
  if (!parsed) return parsed;
  const OddBondArgs& b = parsed->first;
  if (!(b.maturity > b.first_coupon && b.first_coupon > b.settlement && b.settlement > b.odd_date)) {
    return std::unexpected(FormulaResult(num_error()));
  }
  return parsed;
}

// ODDL*: settlement, maturity, last_interest, rate, yld|pr, redemption, frequency, [basis];
// maturity > settlement > last_interest.
ParsedOddBond parse_odd_last_bond_args(FormulaArgs args, const SheetCells& cells, bool price_function) {
  double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return std::unexpected(FormulaResult(fail(std::move(ok.error()))));
  ParsedOddBond parsed = odd_bond_args(std::span<const double>(a, 3), a[3], a[4], a[5], a[6], a[7], price_function);
  if (!parsed) return parsed;
  const OddBondArgs& b = parsed->first;
  if (!(b.maturity > b.settlement && b.settlement > b.odd_date)) return std::unexpected(FormulaResult(num_error()));
  return parsed;
}

// The odd first period as fractions of its quasi-coupon periods, and where settlement falls in it.
struct OddFirstPeriod {
  double coupon_fraction = 0;   // issue to first coupon: the first coupon is this many regular ones
  double accrued_fraction = 0;  // issue to settlement
  double to_next_fraction = 0;  // settlement to the end of its quasi period
  int64_t whole_periods = 0;    // quasi periods after settlement's own, up to the first coupon
  int64_t later_coupons = 0;    // regular coupons after the first, up to maturity
};

std::optional<OddFirstPeriod> odd_first_period(const OddBondArgs& b) {
  const int f = b.frequency;
  // Quasi-coupon dates back from the first coupon until one is at or before issue.
  int64_t back = 0;  // the quasi period that begins at or before issue is periods -back .. -back+1
  std::optional<int64_t> start;
  do {
    if (++back > kMaxCoupons) return std::nullopt;
    start = coupon_date_from(b.first_coupon, f, -back);
    if (!start) return std::nullopt;
  } while (*start > b.odd_date);
  OddFirstPeriod out;
  bool settled = false;
  for (int64_t k = -back; k < 0; ++k) {
    const std::optional<int64_t> s = coupon_date_from(b.first_coupon, f, k);
    const std::optional<int64_t> e = coupon_date_from(b.first_coupon, f, k + 1);
    if (!s || !e) return std::nullopt;
    const double length = coupon_period_length(*s, *e, b.basis, f);
    if (length <= 0) return std::nullopt;
    const int64_t from = std::max(*s, b.odd_date);
    out.coupon_fraction += day_count_days(from, *e, b.basis) / length;
    if (b.settlement > from) out.accrued_fraction += day_count_days(from, std::min(b.settlement, *e), b.basis) / length;
    if (!settled && b.settlement < *e) {
      settled = true;
      out.to_next_fraction = day_count_days(b.settlement, *e, b.basis) / length;
      out.whole_periods = -(k + 1);
    }
  }
  for (int64_t k = 1;; ++k) {
    if (k > kMaxCoupons) return std::nullopt;
    const std::optional<int64_t> date = coupon_date_from(b.first_coupon, f, k);
    if (!date || *date > b.maturity) break;
    out.later_coupons = k;
  }
  return out;
}

RawPrice odd_first_price_from_yield(const OddBondArgs& b, double y) {
  if (!std::isfinite(y) || !(y > -b.frequency)) return std::nullopt;
  const std::optional<OddFirstPeriod> odd = odd_first_period(b);
  if (!odd) return std::nullopt;
  const double coupon = 100 * b.rate / b.frequency;
  const double base = 1 + y / b.frequency;
  const double t0 = static_cast<double>(odd->whole_periods) + odd->to_next_fraction;  // to the first coupon
  double sum = coupon * odd->coupon_fraction / std::pow(base, t0);
  for (int64_t k = 1; k <= odd->later_coupons; ++k) sum += coupon / std::pow(base, static_cast<double>(k) + t0);
  sum += b.redemption / std::pow(base, static_cast<double>(odd->later_coupons) + t0);
  return sum - coupon * odd->accrued_fraction;
}

// The odd last period as fractions of its quasi-coupon periods, stepped forward from the last
// interest date until one reaches maturity.
struct OddLastPeriod {
  double coupon_fraction = 0;   // last interest to maturity: the last coupon is this many regular ones
  double accrued_fraction = 0;  // last interest to settlement
  double remaining_fraction = 0;  // settlement to maturity
};

std::optional<OddLastPeriod> odd_last_period(const OddBondArgs& b) {
  OddLastPeriod out;
  for (int64_t k = 0;; ++k) {
    if (k >= kMaxCoupons) return std::nullopt;
    const std::optional<int64_t> s = coupon_date_from(b.odd_date, b.frequency, k);
    const std::optional<int64_t> e = coupon_date_from(b.odd_date, b.frequency, k + 1);
    if (!s || !e) return std::nullopt;
    if (*s >= b.maturity) break;
    const double length = coupon_period_length(*s, *e, b.basis, b.frequency);
    if (length <= 0) return std::nullopt;
    const int64_t end = std::min(*e, b.maturity);
    out.coupon_fraction += day_count_days(*s, end, b.basis) / length;
    if (b.settlement > *s) out.accrued_fraction += day_count_days(*s, std::min(b.settlement, end), b.basis) / length;
    if (b.settlement < end) {
      out.remaining_fraction += day_count_days(std::max(b.settlement, *s), end, b.basis) / length;
    }
  }
  return out;
}

// ODDLPRICE discounts the last payment by simple interest over the fractions to maturity, so
// ODDLYIELD is the closed form that inverts it.
FormulaResult odd_last_result(const OddBondArgs& b, double yld_or_pr, bool price_function) {
  const std::optional<OddLastPeriod> odd = odd_last_period(b);
  if (!odd || !(odd->remaining_fraction > 0)) return num_error();
  const double coupon = 100 * b.rate / b.frequency;
  const double at_maturity = b.redemption + coupon * odd->coupon_fraction;
  const double accrued = coupon * odd->accrued_fraction;
  const double f = b.frequency;
  const double result = price_function
                            ? at_maturity / (1 + odd->remaining_fraction * yld_or_pr / f) - accrued
                            : (at_maturity / (yld_or_pr + accrued) - 1) * f / odd->remaining_fraction;
  if (!std::isfinite(result) || (price_function && !(result > 0))) return num_error();
  return Value::number(result);
}

// ODDFPRICE (value 0), ODDFYIELD (1), ODDLPRICE (2), ODDLYIELD (3).
FormulaResult fn_odd_bond(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool first = selector.value < 2;
  const bool price_function = selector.value % 2 == 0;
  ParsedOddBond parsed = first ? parse_odd_first_bond_args(args, cells, price_function)
                               : parse_odd_last_bond_args(args, cells, price_function);
  if (!parsed) return std::move(parsed.error());
  const OddBondArgs& bond = parsed->first;
  if (!first) return odd_last_result(bond, parsed->second, price_function);
  auto price = [&](double y) { return odd_first_price_from_yield(bond, y); };
  if (price_function) return price_result(price(parsed->second));
  return yield_by_bisection(parsed->second, bond.frequency, price);
}

constexpr FunctionEntry kBondFunctions[] = {
    {"PRICE", Arity::between(6, 7), fn_price},
    {"YIELD", Arity::between(6, 7), fn_yield},
    {"DURATION", Arity::between(5, 6), fn_duration, {.flag = false}},
    {"MDURATION", Arity::between(5, 6), fn_duration, {.flag = true}},
    {"ODDFPRICE", Arity::between(8, 9), fn_odd_bond, {.value = 0, .name = "ODDFPRICE"}},
    {"ODDFYIELD", Arity::between(8, 9), fn_odd_bond, {.value = 1, .name = "ODDFYIELD"}},
    {"ODDLPRICE", Arity::between(7, 8), fn_odd_bond, {.value = 2, .name = "ODDLPRICE"}},
    {"ODDLYIELD", Arity::between(7, 8), fn_odd_bond, {.value = 3, .name = "ODDLYIELD"}},
};

}  // namespace

FunctionTable bond_functions() { return kBondFunctions; }

}  // namespace vorpane
