// Shared argument reading of the financial families: numbers evaluated and converted one after the
// other in written order, absent optional arguments keeping their defaults.
#pragma once

#include "formula/function_table.h"
#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>

namespace vorpane {

class SheetCells;

// Evaluates and converts args[0], args[1], ... (at most out.size() of them) with
// formula_value_to_number, each before the next is evaluated, into out; positions beyond the
// arguments keep what out holds (the defaults). The first failure is returned unchanged and the
// later arguments are not evaluated.
Result<void> read_number_args(FormulaArgs args, const SheetCells& cells, std::span<double> out);

// The number of an Integer or Float value; nothing for every other kind.
std::optional<double> plain_number(const Value& v);

// True when x has no fractional part (NaN and infinities are not whole).
bool is_whole(double x);

// The Float result of every financial function.
inline Value money(double x) { return Value::number(x); }

// The most periods a depreciation or cumulative-payment walk takes: a formula has no deadline, so
// a walk that would pass this many periods without its result being settled gives #NUM!.
inline constexpr uint64_t kMaxFinancialWalkPeriods = 10'000'000;

}  // namespace vorpane
