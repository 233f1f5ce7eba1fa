/*
 * Evaluates single formula arguments into doubles or flags, passing failures up, and narrows
 * doubles to 64-bit integers with range checks placed before each cast.
 */
#include "formula/functions/math_args.h"

#include "formula/formula_eval.h"
#include "types/coercion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {

Result<double> eval_number_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_number(*v);
}

Result<void> read_number_args(FormulaArgs args, const SheetCells& cells, std::span<double> out) {
  const size_t count = std::min(args.size(), out.size());
  for (size_t i = 0; i < count; ++i) {
    auto x = eval_number_arg(args[i], cells);
    if (!x) return fail(std::move(x.error()));
    // If a later argument fails, the slots already written here keep their new values.
    out[i] = *x;
  }
  return {};
}

Result<bool> eval_flag_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_is_truthy(*v);
}

int64_t truncate_to_i64(double x) noexcept {
  // NaN compares false with both bounds below and would reach the cast, which is undefined for it.
  if (std::isnan(x)) return 0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (x >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits and goes on to the cast, while +2^63 does not, hence < here but >= above.
  if (x < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);  // the cast truncates toward zero
}

std::optional<uint64_t> whole_number_u64(double x) noexcept {
  if (!std::isfinite(x) || x < 0 || std::trunc(x) != x) return std::nullopt;
  // 2^64 - 1 has no exact double, so the test uses 2^64.
  if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

}  // namespace vorpane
