// Shared pieces of the financial families (their numbers are read with read_number_args of
// math_args.h, one after the other in written order, absent optional ones keeping their defaults).
#pragma once

#include "formula/function_table.h"
#include "formula/functions/math_args.h"
#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>

namespace vorpane {

class SheetCells;

// The number of an Integer, Float or Date value (a date its serial); nothing for every other kind.
std::optional<double> plain_number(const Value& v);

// True when x has no fractional part (NaN and infinities are not whole).
bool is_whole(double x);

// The Float result of every financial function.
inline Value money(double x) { return Value::number(x); }

// The most periods a depreciation or cumulative-payment walk takes: a formula has no deadline, so
// a walk that would pass this many periods without its result being settled gives #NUM!.
inline constexpr uint64_t kMaxFinancialWalkPeriods = 10'000'000;

// Newton's method for a rate: at most `steps` steps, done when a step is smaller than `tolerance`;
// a search that has not settled by then is #NUM!. Each rate function keeps the spreadsheet's own
// limits, so that the same inputs settle, or fail to, as they do there.
struct NewtonLimits {
  int steps;
  double tolerance;
};
inline constexpr NewtonLimits kIrrNewton{20, 1e-7};    // IRR: 20 tries, within 0.00001 percent
inline constexpr NewtonLimits kXirrNewton{100, 1e-8};  // XIRR: 100 tries, within 0.000001 percent
inline constexpr NewtonLimits kRateNewton{20, 1e-7};   // RATE: 20 iterations, within 0.0000001

}  // namespace vorpane
