// Securities functions of coupon bonds: PRICE, YIELD, DURATION, MDURATION for regular periods and
// ODDFPRICE, ODDFYIELD, ODDLPRICE, ODDLYIELD for an odd first or last period. The coupon is
// rate × redemption / frequency; the last coupon date of a walk carries the redemption. The yields
// are exactly 100 halvings of [1e-10 - frequency, 10] on the price.
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <cmath>
#include <fmt/format.h>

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

struct OddBondArgs {
  int64_t settlement = 0;
  int64_t maturity = 0;
  int64_t odd_date = 0;    // issue (odd first) or last_interest (odd last)
  int64_t first_coupon = 0;  // odd first only
  double rate = 0;
  double redemption = 0;
  int frequency = 0;
  int basis = 0;
};

// ODDF*: settlement, maturity, issue, first_coupon, rate, yld|pr, redemption, frequency, [basis].
std::expected<std::pair<OddBondArgs, double>, FormulaResult> parse_odd_first_bond_args(
    FormulaArgs args, const SheetCells& cells, bool price_function) {
  double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return std::unexpected(FormulaResult(fail(std::move(ok.error()))));
  bool valid = true;
  for (double x : a) valid = valid && std::isfinite(x);
  valid = valid && is_whole(a[0]) && is_whole(a[1]) && is_whole(a[2]) && is_whole(a[3]) && is_whole(a[7]) && is_whole(a[8]) &&
          a[6] > 0 && (price_function ? a[5] > -a[7] : a[5] > 0) && valid_frequency(a[7]) && a[8] >= 0 && a[8] <= 4;
  if (!valid) return std::unexpected(FormulaResult(num_error()));
  for (int i = 0; i < 4; ++i) {
    if (!in_calendar(a[i])) return std::unexpected(FormulaResult(num_error()));
  }
  OddBondArgs b{static_cast<int64_t>(a[0]), static_cast<int64_t>(a[1]), static_cast<int64_t>(a[2]),
                static_cast<int64_t>(a[3]), a[4], a[6], static_cast<int>(a[7]), static_cast<int>(a[8])};
  return std::pair{b, a[5]};
}

// ODDL*: settlement, maturity, last_interest, rate, yld|pr, redemption, frequency, [basis]; the
// basis is truncated, not required whole.
std::expected<std::pair<OddBondArgs, double>, FormulaResult> parse_odd_last_bond_args(
    FormulaArgs args, const SheetCells& cells, bool price_function) {
  double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return std::unexpected(FormulaResult(fail(std::move(ok.error()))));
  bool valid = true;
  for (double x : a) valid = valid && std::isfinite(x);
  valid = valid && is_whole(a[0]) && is_whole(a[1]) && is_whole(a[2]) && is_whole(a[6]) && a[5] > 0 &&
          (price_function ? a[4] > -a[6] : a[4] > 0) && valid_frequency(a[6]) && a[7] >= 0 && a[7] <= 4;
  if (!valid) return std::unexpected(FormulaResult(num_error()));
  for (int i = 0; i < 3; ++i) {
    if (!in_calendar(a[i])) return std::unexpected(FormulaResult(num_error()));
  }
  OddBondArgs b{static_cast<int64_t>(a[0]), static_cast<int64_t>(a[1]), static_cast<int64_t>(a[2]), 0, a[3], a[5],
                static_cast<int>(a[6]), static_cast<int>(std::trunc(a[7]))};
  return std::pair{b, a[4]};
}

RawPrice odd_first_price_from_yield(const OddBondArgs& b, double y) {
  const int64_t issue = b.odd_date;
  if (!(issue < b.settlement && b.settlement < b.first_coupon && b.first_coupon <= b.maturity)) return std::nullopt;
  if (!std::isfinite(y) || !std::isfinite(b.rate) || !(std::isfinite(b.redemption) && b.redemption > 0) ||
      !(y > -b.frequency)) {
    return std::nullopt;
  }
  const std::optional<int64_t> quasi = step_coupon_period(b.first_coupon, b.frequency, -1);
  if (!quasi) return std::nullopt;
  const double e = day_count_days(*quasi, b.first_coupon, b.basis);
  const double dfc = day_count_days(issue, b.first_coupon, b.basis);
  const double accrued_days = day_count_days(issue, b.settlement, b.basis);
  if (e <= 0 || dfc <= 0 || accrued_days < 0) return std::nullopt;
  const double coupon = b.rate * b.redemption / b.frequency;
  const double base = 1 + y / b.frequency;
  double sum = 0;
  const bool walked = walk_coupons(b.first_coupon, b.maturity, b.frequency, [&](int64_t date, int64_t k, bool last) {
    double payment = k == 0 ? coupon * dfc / e : coupon;
    if (last) payment += b.redemption;
    sum += payment / std::pow(base, day_count_days(b.settlement, date, b.basis) / e);
  });
  if (!walked) return std::nullopt;
  return sum - coupon * accrued_days / e;
}

RawPrice odd_last_price_from_yield(const OddBondArgs& b, double y) {
  const int64_t last_interest = b.odd_date;
  if (!(b.settlement < b.maturity) || !std::isfinite(y) || !(last_interest < b.maturity) ||
      !(b.settlement <= last_interest) || !(y > -b.frequency)) {
    return std::nullopt;
  }
  const std::optional<int64_t> quasi = step_coupon_period(last_interest, b.frequency, -1);
  if (!quasi) return std::nullopt;
  const double e = day_count_days(*quasi, last_interest, b.basis);
  const double dcl = day_count_days(last_interest, b.maturity, b.basis);
  const double accrued_days = day_count_days(*quasi, b.settlement, b.basis);
  if (e <= 0 || dcl <= 0 || accrued_days < 0) return std::nullopt;
  const double coupon = b.rate * b.redemption / b.frequency;
  const double base = 1 + y / b.frequency;
  double sum = 0;
  std::optional<int64_t> date = step_coupon_period(last_interest, b.frequency, 1);
  for (int64_t count = 0; date && *date < b.maturity; ++count) {
    if (count == kMaxCoupons) return std::nullopt;
    sum += coupon / std::pow(base, day_count_days(b.settlement, *date, b.basis) / e);
    date = step_coupon_period(*date, b.frequency, 1);
  }
  if (!date) return std::nullopt;
  const double final_payment = (b.redemption + coupon * dcl / e) /
                               std::pow(base, day_count_days(b.settlement, b.maturity, b.basis) / e);
  return sum + final_payment - coupon * accrued_days / e;
}

// ODDFPRICE (value 0), ODDFYIELD (1), ODDLPRICE (2), ODDLYIELD (3).
FormulaResult fn_odd_bond(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool first = selector.value < 2;
  const bool price_function = selector.value % 2 == 0;
  auto parsed = first ? parse_odd_first_bond_args(args, cells, price_function)
                      : parse_odd_last_bond_args(args, cells, price_function);
  if (!parsed) return std::move(parsed.error());
  const OddBondArgs& bond = parsed->first;
  auto price = [&](double y) {
    return first ? odd_first_price_from_yield(bond, y) : odd_last_price_from_yield(bond, y);
  };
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
