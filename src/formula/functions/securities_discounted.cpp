// Securities functions of discounted and interest-at-maturity securities and treasury bills:
// DISC, PRICEDISC, YIELDDISC, INTRATE, RECEIVED, PRICEMAT, YIELDMAT, ACCRINTM, ACCRINT, TBILLEQ,
// TBILLPRICE, TBILLYIELD. Every failure after the arguments are read is #NUM!, except INTRATE's
// invalid-arguments message.
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

bool positive(double x) { return std::isfinite(x) && x > 0; }

// The year fraction, with both dates required to lie within the calendar.
std::optional<double> year_fraction(double from, double to, double basis) {
  if (!in_calendar(from) || !in_calendar(to)) return std::nullopt;
  FormulaResult y = basis_year_fraction(from, to, basis);
  if (!y || !y->is_float()) return std::nullopt;
  return y->as_float();
}

// settlement, maturity, x, y, [basis]: the five numbers of DISC, PRICEDISC, YIELDDISC, INTRATE,
// RECEIVED.
Result<void> read_five(FormulaArgs args, const SheetCells& cells, double (&a)[5]) {
  a[4] = 0;
  return read_number_args(args, cells, a);
}

FormulaResult fn_disc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5];  // settlement, maturity, pr, redemption, basis
  if (auto ok = read_five(args, cells, a); !ok) return fail(std::move(ok.error()));
  const std::optional<double> y = year_fraction(a[0], a[1], a[4]);
  if (!y || !positive(a[2]) || !positive(a[3])) return num_error();
  return Value::number((a[3] - a[2]) / a[3] / *y);
}

FormulaResult fn_pricedisc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5];  // settlement, maturity, discount, redemption, basis
  if (auto ok = read_five(args, cells, a); !ok) return fail(std::move(ok.error()));
  const std::optional<double> y = year_fraction(a[0], a[1], a[4]);
  if (!y || !std::isfinite(a[2]) || a[2] < 0 || a[2] >= 1 || !positive(a[3])) return num_error();
  return Value::number(a[3] * (1 - a[2] * *y));
}

FormulaResult fn_yielddisc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5];  // settlement, maturity, pr, redemption, basis
  if (auto ok = read_five(args, cells, a); !ok) return fail(std::move(ok.error()));
  const std::optional<double> y = year_fraction(a[0], a[1], a[4]);
  if (!y || !positive(a[2]) || !positive(a[3])) return num_error();
  return Value::number((a[3] / a[2] - 1) / *y);
}

FormulaResult fn_intrate(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5];  // settlement, maturity, investment, redemption, basis
  if (auto ok = read_five(args, cells, a); !ok) return fail(std::move(ok.error()));
  const bool valid = is_whole(a[0]) && is_whole(a[1]) && std::isfinite(a[2]) && std::isfinite(a[3]) && a[0] < a[1] &&
                     a[2] > 0 && a[3] > 0 && is_whole(a[4]) && a[4] >= 0 && a[4] <= 4;
  if (!valid) return num_error();
  const std::optional<double> y = year_fraction(a[0], a[1], a[4]);
  if (!y) return num_error();
  return Value::number((a[3] / a[2] - 1) / *y);
}

FormulaResult fn_received(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5];  // settlement, maturity, investment, discount, basis
  if (auto ok = read_five(args, cells, a); !ok) return fail(std::move(ok.error()));
  const std::optional<double> y = year_fraction(a[0], a[1], a[4]);
  if (!y || !std::isfinite(a[3]) || a[3] < 0 || a[3] >= 1 || !positive(a[2])) return num_error();
  const double d = 1 - a[3] * *y;
  if (d <= 0) return num_error();
  return Value::number(a[2] / d);
}

// PRICEMAT (flag false) and YIELDMAT (true): settlement, maturity, issue, rate, yld|pr, [basis].
// The security pays 100 plus its interest from issue to maturity; the buyer pays the seller the
// interest accrued from issue to settlement on top of the price, so that is taken off the value
// discounted (simple interest) from maturity to settlement.
FormulaResult fn_at_maturity(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[6] = {0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double settlement = a[0], maturity = a[1], issue = a[2], rate = a[3], x = a[4], basis = a[5];
  const std::optional<double> issue_to_maturity = year_fraction(issue, maturity, basis);
  if (!issue_to_maturity) return num_error();
  const std::optional<double> settlement_to_maturity = year_fraction(settlement, maturity, basis);
  if (!settlement_to_maturity) return num_error();
  const std::optional<double> issue_to_settlement = year_fraction(issue, settlement, basis);
  if (!issue_to_settlement || !std::isfinite(rate) || rate < 0 || !std::isfinite(x)) return num_error();
  const double at_maturity = 1 + rate * *issue_to_maturity;  // per unit of face value
  const double accrued = rate * *issue_to_settlement;
  if (selector.flag) {
    if (!(x > 0)) return num_error();
    const double paid = x / 100 + accrued;
    return Value::number((at_maturity - paid) / paid / *settlement_to_maturity);
  }
  if (x < 0) return num_error();
  return Value::number(100 * (at_maturity / (1 + x * *settlement_to_maturity) - accrued));
}

FormulaResult fn_accrintm(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4] = {0, 0, 0, 1000};  // issue, settlement, rate, par
  double basis[1] = {0};
  if (auto ok = read_number_args(args.first(std::min<size_t>(args.size(), 4)), cells, a); !ok) {
    return fail(std::move(ok.error()));
  }
  if (args.size() > 4) {
    if (auto ok = read_number_args(args.subspan(4), cells, basis); !ok) return fail(std::move(ok.error()));
  }
  const std::optional<double> y = year_fraction(a[0], a[1], basis[0]);
  if (!y || !std::isfinite(a[2]) || !std::isfinite(a[3]) || !(a[3] > 0) || a[2] < 0) return num_error();
  return Value::number(a[2] * a[3] * *y);
}

FormulaResult fn_accrint(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // issue, first_interest, settlement, rate, par, frequency, basis, calc_method
  double a[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double issue = a[0], first_interest = a[1], settlement = a[2], rate = a[3], par = a[4], frequency = a[5];
  bool valid = is_whole(issue) && is_whole(first_interest) && is_whole(settlement);
  for (int i = 3; i < 8; ++i) valid = valid && std::isfinite(a[i]);
  valid = valid && issue < first_interest && issue < settlement && rate >= 0 && par > 0 && is_whole(frequency) &&
          (frequency == 1 || frequency == 2 || frequency == 4) && is_whole(a[6]) && a[6] >= 0 && a[6] <= 4 &&
          (a[7] == 0 || a[7] == 1);
  if (!valid || !in_calendar(issue) || !in_calendar(first_interest) || !in_calendar(settlement)) return num_error();
  const int f = static_cast<int>(frequency), basis = static_cast<int>(a[6]);
  std::optional<int64_t> period_end = static_cast<int64_t>(first_interest);
  const int64_t settle = static_cast<int64_t>(settlement);
  while (period_end && *period_end <= settle) period_end = step_coupon_period(*period_end, f, 1);
  if (!period_end) return num_error();
  const std::optional<int64_t> period_start = step_coupon_period(*period_end, f, -1);
  if (!period_start) return num_error();
  const double period_days = day_count_days(*period_start, *period_end, basis);
  const double accrued = day_count_days(std::max(static_cast<int64_t>(issue), *period_start), settle, basis);
  if (period_days <= 0 || accrued < 0) return num_error();
  return Value::number(rate * par / frequency * accrued / period_days);
}

// TBILLEQ (value 0), TBILLPRICE (1), TBILLYIELD (2): the dates only subtracted, so they need not
// be whole nor within the calendar.
FormulaResult fn_tbill(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // settlement, maturity, discount|pr
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !(a[0] < a[1])) return num_error();
  const double days = std::trunc(a[1] - a[0]);
  if (days <= 0) return num_error();
  const double x = a[2];
  if (selector.value == 2) {
    if (!positive(x)) return num_error();
    return Value::number((100 - x) / x / (days / 360));
  }
  if (!std::isfinite(x) || x < 0 || x >= 1) return num_error();
  if (selector.value == 1) return Value::number((1 - days / 360 * x) * 100);
  const double d = 360 - (days / 360 * 360) * x;
  if (d <= 0) return num_error();
  return Value::number(365 * x / d);
}

constexpr FunctionEntry kDiscountedSecurityFunctions[] = {
    {"DISC", Arity::between(4, 5), fn_disc},
    {"PRICEDISC", Arity::between(4, 5), fn_pricedisc},
    {"YIELDDISC", Arity::between(4, 5), fn_yielddisc},
    {"INTRATE", Arity::between(4, 5), fn_intrate},
    {"RECEIVED", Arity::between(4, 5), fn_received},
    {"PRICEMAT", Arity::between(5, 6), fn_at_maturity, {.flag = false}},
    {"YIELDMAT", Arity::between(5, 6), fn_at_maturity, {.flag = true}},
    {"ACCRINTM", Arity::between(3, 5), fn_accrintm},
    {"ACCRINT", Arity::between(6, 8), fn_accrint},
    {"TBILLEQ", Arity::exactly(3), fn_tbill, {.value = 0}},
    {"TBILLPRICE", Arity::exactly(3), fn_tbill, {.value = 1}},
    {"TBILLYIELD", Arity::exactly(3), fn_tbill, {.value = 2}},
};

}  // namespace

FunctionTable discounted_security_functions() { return kDiscountedSecurityFunctions; }

}  // namespace vorpane
