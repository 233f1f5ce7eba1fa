// Financial functions of French depreciation: AMORLINC (linear) and AMORDEGRC (degressive), the
// first period prorated by the days from purchase to the end of the first period.
#include "formula/functions/coupon_schedule.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

// AMORLINC (flag false) and AMORDEGRC (true): cost, date_purchased, first_period, salvage,
// period, rate, basis.
FormulaResult fn_amortisation(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[7];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], purchased = a[1], first_period = a[2], salvage = a[3], period = a[4], rate = a[5];
  const double basis = a[6];
  bool valid = true;
  for (double x : a) valid = valid && std::isfinite(x);
  valid = valid && is_whole(purchased) && is_whole(first_period) && is_whole(period) && is_whole(basis) &&
          salvage <= cost && cost >= 0 && purchased < first_period && salvage >= 0 && period >= 0 && basis >= 0 &&
          basis <= 4 && (selector.flag ? rate > 0 : rate >= 0);
  if (!valid || !in_calendar(purchased) || !in_calendar(first_period)) return num_error();
  const int b = static_cast<int>(basis);
  const double days = day_count_days(static_cast<int64_t>(purchased), static_cast<int64_t>(first_period), b);
  const double year = basis_year_length(b);
  const uint64_t p = period >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(period);
  if (!selector.flag) {
    const double annual = rate * cost;
    const double first = days * annual / year;
    const double now = p == 0 ? first : annual;
    const double before = p == 0 ? 0.0 : first + static_cast<double>(p - 1) * annual;
    return Value::number(std::min(now, std::max(cost - salvage - before, 0.0)));
  }
  const double first = cost * rate * days / year;
  const double life = 1 / rate;
  const double coefficient = life < 3 ? 1.0 : life < 5 ? 1.5 : 2.0;
  double book = cost;
  for (uint64_t k = 0;; ++k) {
    const double depreciation = k == 0 ? first : rate * book * coefficient;
    const double taken = std::min(depreciation, std::max(book - salvage, 0.0));
    if (k == p) return Value::number(taken);
    const double next = book - taken;
    // From the second period on, a period that leaves the book value unchanged repeats for ever
    // (0 once it stands at salvage): that is every later period's amount.
    if (k >= 1 && next == book) return Value::number(taken);
    book = next;
    if (k + 1 >= kMaxFinancialWalkPeriods) return num_error();
  }
}

constexpr FunctionEntry kFrenchDepreciationFunctions[] = {
    {"AMORLINC", Arity::exactly(7), fn_amortisation, {.flag = false}},
    {"AMORDEGRC", Arity::exactly(7), fn_amortisation, {.flag = true}},
};

}  // namespace

FunctionTable french_depreciation_functions() { return kFrenchDepreciationFunctions; }

}  // namespace vorpane
