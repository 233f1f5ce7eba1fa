// The aggregate and scalar WorksheetFunction members: Sum, Average, Max, Min, Count, CountA,
// CountBlank, Abs, Sqrt, Log, Power and Round. They read their arguments with the runtime's own
// flattening and number rules, not those of the formula evaluator's functions of the same names.
#include "types/decimal_rounding.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/builtin_families.h"
#include "vm/objects/worksheet_function_args.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_number_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace vorpane {
namespace {

// Starts at -0.0, the neutral element of floating-point addition: -0.0 + x is x for x = -0.0 too,
// whereas a start of +0.0 would turn a sum of negative zeros into +0.0. An empty list therefore
// gives -0.0.
double sum_of(const std::vector<double>& xs) {
  double sum = -0.0;
  for (double x : xs) sum += x;
  return sum;
}

// A call without arguments returns the integer 0 directly, so the -0.0 of an empty sum_of is not
// used for it.
Result<Value> wsf_sum(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return Value::integer(0);
  return vba_number_result(sum_of(flatten_argument_numbers(call)));
}

Result<Value> wsf_average(VmState&, BuiltinCall& call) {
  const auto xs = flatten_argument_numbers(call);
  // Tests the flattened numbers, not the arguments, and keeps the division below from being 0 / 0.
  // The divisor is the same count: 2, 4 and 9 give 15 / 3 = 5.
  if (xs.empty()) return fail("WorksheetFunction.Average: no values");
  return vba_number_result(sum_of(xs) / static_cast<double>(xs.size()));
}

// The largest (smallest) number, passing over NaN unless every number is NaN.
template <bool Max>
Result<Value> wsf_extreme(VmState&, BuiltinCall& call) {
  const auto xs = flatten_argument_numbers(call);
  if (xs.empty()) return fail(Max ? "WorksheetFunction.Max: no values" : "WorksheetFunction.Min: no values");
  // NaN stands for "no number taken yet", so it is also the result when every number is NaN.
  double best = std::numeric_limits<double>::quiet_NaN();
  for (double x : xs) {
    if (std::isnan(x)) continue;
    // The isnan test lets the first number in, since any comparison with NaN is false. For Max,
    // the list NaN, 3, 5 skips the first, takes 3, then 5.
    if (std::isnan(best) || (Max ? x > best : x < best)) best = x;
  }
  return vba_number_result(best);
}

// The predicate is a template argument, so each kind of count is a plain function that the table
// below can hold.
template <bool (*Counts)(const Value&)>
Result<Value> wsf_count_kind(VmState&, BuiltinCall& call) {
  int64_t n = 0;
  for_each_flattened(call, [&](const Value& v) { n += Counts(v) ? 1 : 0; });
  return Value::integer(n);
}
// Looks at the stored kind and converts nothing, so a text that reads as a number is not counted.
bool is_number_kind(const Value& v) { return v.is_integer() || v.is_float(); }
bool is_not_empty(const Value& v) { return !v.is_empty(); }
// The exact complement of is_not_empty: over the same arguments, CountA and CountBlank add up to
// the number of flattened values.
bool is_empty_value(const Value& v) { return v.is_empty(); }

Result<Value> wsf_abs(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return fail("Abs: no arg");
  auto x = scalar_arg(call, 0);
  if (!x) return fail(std::move(x.error()));
  return vba_number_result(std::fabs(*x));
}

Result<Value> wsf_sqrt(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return fail("Sqrt: no arg");
  auto x = scalar_arg(call, 0);
  if (!x) return fail(std::move(x.error()));
  return Value::number(std::sqrt(*x));
}

Result<Value> wsf_log(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return fail("Log: no arg");
  auto x = scalar_arg(call, 0);
  if (!x) return fail(std::move(x.error()));
  if (call.values.size() < 2) return Value::number(std::log(*x));
  auto base = scalar_arg(call, 1);
  if (!base) return fail(std::move(base.error()));
  // Change of base: 8 with base 2 is ln 8 / ln 2, about 3.
  return Value::number(std::log(*x) / std::log(*base));
}

Result<Value> wsf_power(VmState&, BuiltinCall& call) {
  if (call.values.size() < 2) return fail("Power requires 2 arguments");
  auto x = scalar_arg(call, 0);
  if (!x) return fail(std::move(x.error()));
  auto y = scalar_arg(call, 1);
  if (!y) return fail(std::move(y.error()));
  return vba_number_result(std::pow(*x, *y));
}

// The worksheet's ROUND: ties away from zero at the number's 15-digit decimal (1.005 to 2 places
// is 1.01); the count may be negative (-2 rounds to hundreds).
Result<Value> wsf_round(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return fail("WorksheetFunction.Round requires arguments");
  auto x = scalar_arg(call, 0);
  if (!x) return fail(std::move(x.error()));
  // Without a second argument the rounding is to a whole number: 2.5 becomes 3 and -2.5 becomes
  // -3.
  double places = 0;
  if (call.values.size() >= 2) {
    auto d = scalar_arg(call, 1);
    if (!d) return fail(std::move(d.error()));
    places = *d;
  }
  return vba_number_result(round_decimal_places(*x, places, DecimalRounding::HalfAwayFromZero));
}

// The size is written out: an entry beyond 12 does not compile, while a removed one leaves a blank
// entry at the end unless the size is lowered too.
constexpr std::array<BuiltinEntry, 12> kWorksheetMath = {{
    {"sum", wsf_sum},
    {"average", wsf_average},
    {"max", wsf_extreme<true>},
    {"min", wsf_extreme<false>},
    {"count", wsf_count_kind<is_number_kind>},
    {"counta", wsf_count_kind<is_not_empty>},
    {"countblank", wsf_count_kind<is_empty_value>},
    {"abs", wsf_abs},
    {"sqrt", wsf_sqrt},
    {"log", wsf_log},
    {"power", wsf_power},
    {"round", wsf_round},
}};

}  // namespace

// The span points into a constant with static storage, so it stays valid after the return.
std::span<const BuiltinEntry> worksheet_math_members() { return kWorksheetMath; }

}  // namespace vorpane
