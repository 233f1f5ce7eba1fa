// Financial functions of French depreciation: AMORLINC (linear) and AMORDEGRC (degressive, in
// whole units), the first period prorated by the year fraction from purchase to its end.
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/date_differences.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vorpane {
namespace {

// The coefficient AMORDEGRC multiplies the rate by, from the asset's life in years (1 / rate):
// 1.5 for three to four years, 2 for five to six, 2.5 beyond six. The French rules give no
// coefficient for other lives, and Excel answers #NUM! there.
std::optional<double> degressive_coefficient(double rate) {
  const double life = 1 / rate;
  if (life >= 3 && life <= 4) return 1.5;
  if (life >= 5 && life <= 6) return 2.0;
  if (life > 6) return 2.5;
  return std::nullopt;
}

// AMORDEGRC's amounts are whole units of currency, each rounded half away from zero.
double whole_units(double x) { return std::round(x); }

// AMORLINC (flag false) and AMORDEGRC (true): cost, date_purchased, first_period, salvage,
// period, rate, [basis = 0]. The first period is prorated by the year fraction from purchase to
// its end.
FormulaResult fn_amortisation(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[7] = {0, 0, 0, 0, 0, 0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], purchased = a[1], first_period = a[2], salvage = a[3], period = a[4], rate = a[5];
  const double basis = a[6];
  bool valid = true;
  for (double x : a) valid = valid && std::isfinite(x);
  valid = valid && is_whole(purchased) && is_whole(first_period) && is_whole(period) && is_whole(basis) &&
          salvage <= cost && cost >= 0 && purchased < first_period && salvage >= 0 && period >= 0 && basis >= 0 &&
          basis <= 4 && (selector.flag ? rate > 0 : rate >= 0);
  if (!valid || !in_calendar(purchased) || !in_calendar(first_period)) return num_error();
  const FormulaResult fraction = yearfrac_of_serials(static_cast<int64_t>(purchased),
                                                     static_cast<int64_t>(first_period), static_cast<int64_t>(basis));
  if (!fraction || !fraction->is_float()) return num_error();
  const double first_fraction = fraction->as_float();
  const uint64_t p = period >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(period);
  if (!selector.flag) {
    const double annual = rate * cost;
    const double first = first_fraction * annual;
    const double now = p == 0 ? first : annual;
    const double before = p == 0 ? 0.0 : first + static_cast<double>(p - 1) * annual;
    return Value::number(std::min(now, std::max(cost - salvage - before, 0.0)));
  }
  const std::optional<double> coefficient = degressive_coefficient(rate);
  if (!coefficient) return num_error();
  const double degressive_rate = rate * *coefficient;
  double amount = whole_units(first_fraction * degressive_rate * cost);
  double book = cost - amount;
  double above_salvage = book - salvage;
  for (uint64_t n = 0; n < p; ++n) {
    amount = whole_units(degressive_rate * book);
    above_salvage -= amount;
    // The period whose amount would take the book value below salvage gives half the book value
    // left when it is the one asked for; every period after it gives nothing.
    if (above_salvage < 0) return Value::number(p - n == 1 ? whole_units(book * 0.5) : 0.0);
    // An amount rounded to nothing stays nothing: the book value no longer moves.
    if (amount == 0) return Value::number(0.0);
    book -= amount;
    if (n + 1 >= kMaxFinancialWalkPeriods) return num_error();
  }
  return Value::number(amount);
}

constexpr FunctionEntry kFrenchDepreciationFunctions[] = {
    {"AMORLINC", Arity::between(6, 7), fn_amortisation, {.flag = false}},
    {"AMORDEGRC", Arity::between(6, 7), fn_amortisation, {.flag = true}},
};

}  // namespace

FunctionTable french_depreciation_functions() { return kFrenchDepreciationFunctions; }

}  // namespace vorpane
