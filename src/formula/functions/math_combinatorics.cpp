// Math functions: combinatorics and whole numbers (COMBIN, COMBINA, FACT, FACTDOUBLE, GCD, LCM,
// MULTINOMIAL). Binomial coefficients and factorials are running products in doubles, rounded at
// the end; GCD and LCM work in 64-bit integers.
#include "formula/arg_collect.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace vorpane {
namespace {

constexpr int64_t kMaxFact = 170;
constexpr uint64_t kMaxFactDouble = 300;
constexpr uint64_t kMaxMultinomialTotal = 170;
constexpr uint64_t kTwoTo63Bits = uint64_t{1} << 63;

// C(n, k) as the running product ((n - i + 1) * v) / i for i = 1 ... k. Every factor is positive,
// so once the product is infinite it stays so and the result is decided: the loop stops there,
// which bounds it to a few thousand steps however large k is.
double running_binomial(uint64_t n, uint64_t k) {
  double v = 1.0;
  for (uint64_t i = 1; i <= k; ++i) {
    v = (static_cast<double>(n - i + 1) * v) / static_cast<double>(i);
    if (std::isinf(v)) break;
  }
  return v;
}

FormulaResult fn_combin(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto n = eval_number_arg(args[0], cells);
  if (!n) return fail(std::move(n.error()));
  auto k = eval_number_arg(args[1], cells);
  if (!k) return fail(std::move(k.error()));
  const int64_t nn = truncate_to_i64(*n);
  const int64_t kk = truncate_to_i64(*k);
  if (nn < 0 || kk < 0 || nn < kk) return num_error();
  if (kk == 0) return Value::integer(1);
  return formula_number_value(std::round(running_binomial(static_cast<uint64_t>(nn), static_cast<uint64_t>(kk))));
}

FormulaResult fn_combina(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto n = eval_number_arg(args[0], cells);
  if (!n) return fail(std::move(n.error()));
  auto k = eval_number_arg(args[1], cells);
  if (!k) return fail(std::move(k.error()));
  const auto nn = whole_number_u64(*n);
  const auto kk = whole_number_u64(*k);
  if (!nn || !kk) return num_error();
  if (*nn == 0) return Value::integer(*kk == 0 ? 1 : 0);
  uint64_t sum = 0;
  if (__builtin_add_overflow(*nn, *kk, &sum)) return num_error();
  const uint64_t big_n = sum - 1;
  if (big_n >= kTwoTo63Bits) return num_error();
  const double v = running_binomial(big_n, std::min(*kk, *nn - 1));
  if (!std::isfinite(v)) return num_error();
  return formula_number_value(std::round(v));
}

FormulaResult fn_fact(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  const int64_t n = truncate_to_i64(*x);
  if (n < 0 || n > kMaxFact) return num_error();
  double v = 1.0;
  for (int64_t i = 2; i <= n; ++i) v *= static_cast<double>(i);
  return formula_number_value(v);
}

FormulaResult fn_factdouble(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  const auto n = whole_number_u64(*x);
  if (!n || *n > kMaxFactDouble) return num_error();
  double v = 1.0;
  for (uint64_t f = *n; f >= 2; f -= 2) v *= static_cast<double>(f);
  if (!std::isfinite(v)) return num_error();
  return formula_number_value(v);
}

// The list functions read every value of every argument before converting any.
FormulaResult fn_gcd(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_args_values(args, cells);
  if (!values) return fail(std::move(values.error()));
  uint64_t g = 0;
  for (const Value& value : *values) {
    auto x = formula_value_to_number(value);
    if (!x) return fail(std::move(x.error()));
    const int64_t v = truncate_to_i64(*x);
    if (v < 0) return num_error();
    g = std::gcd(g, static_cast<uint64_t>(v));
  }
  return Value::integer(static_cast<int64_t>(g));
}

FormulaResult fn_lcm(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_args_values(args, cells);
  if (!values) return fail(std::move(values.error()));
  uint64_t m = 1;
  for (const Value& value : *values) {
    auto x = formula_value_to_number(value);
    if (!x) return fail(std::move(x.error()));
    const int64_t v = truncate_to_i64(*x);
    if (v < 0) return num_error();
    const auto u = static_cast<uint64_t>(v);
    // Once the multiple is 0 a further 0 settles it; later values are not even checked.
    if (u == 0 && m == 0) return Value::integer(0);
    if (__builtin_mul_overflow(m / std::gcd(m, u), u, &m)) return num_error();
  }
  if (m >= kTwoTo63Bits) return num_error();
  return Value::integer(static_cast<int64_t>(m));
}

FormulaResult fn_multinomial(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_args_values(args, cells);
  if (!values) return fail(std::move(values.error()));
  uint64_t total = 0;
  double denominator = 1.0;
  for (const Value& value : *values) {
    auto x = formula_value_to_number(value);
    if (!x) return fail(std::move(x.error()));
    const auto v = whole_number_u64(*x);
    if (!v || *v > kMaxMultinomialTotal - total) return num_error();
    total += *v;
    for (uint64_t i = 2; i <= *v; ++i) denominator *= static_cast<double>(i);
  }
  double h = 1.0;
  for (uint64_t i = 2; i <= total; ++i) h *= static_cast<double>(i);
  const double q = h / denominator;
  if (!std::isfinite(q)) return num_error();
  return formula_number_value(std::round(q));
}

constexpr FunctionEntry kMathCombinatoricsFunctions[] = {
    {"COMBIN", Arity::exactly(2), fn_combin},
    {"COMBINA", Arity::exactly(2), fn_combina},
    {"FACT", Arity::exactly(1), fn_fact},
    {"FACTDOUBLE", Arity::exactly(1), fn_factdouble},
    {"GCD", Arity::at_least(1), fn_gcd},
    {"LCM", Arity::at_least(1), fn_lcm},
    {"MULTINOMIAL", Arity::at_least(1), fn_multinomial},
};

}  // namespace

FunctionTable math_combinatorics_functions() { return kMathCombinatoricsFunctions; }

}  // namespace vorpane
