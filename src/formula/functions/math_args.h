// Scalar parameters of the math families: one argument evaluated and read as a number, and the
// ways a number becomes a whole count (truncated and saturated, or required to be whole).
#pragma once

#include "formula/formula_ast.h"
#include "formula/function_table.h"
#include "types/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vorpane {

class SheetCells;

// Evaluates one argument and converts it with formula_value_to_number; a failure of either is
// returned unchanged.
Result<double> eval_number_arg(const FormulaExpr& arg, const SheetCells& cells);

// Evaluates and converts args[0], args[1], ... (at most out.size() of them) with
// formula_value_to_number, each before the next is evaluated, into out; positions beyond the
// arguments keep what out holds (the defaults). The first failure is returned unchanged and the
// later arguments are not evaluated.
Result<void> read_number_args(FormulaArgs args, const SheetCells& cells, std::span<double> out);

// Evaluates a flag argument and reads it with formula_value_is_truthy (an error value is false,
// any non-empty text true); only a failure of the evaluation itself is returned.
Result<bool> eval_flag_arg(const FormulaExpr& arg, const SheetCells& cells);

// The first N arguments read as numbers into `numbers`, then argument N read as a flag.
template <size_t N>
Result<bool> read_numbers_then_flag(FormulaArgs args, const SheetCells& cells, double (&numbers)[N]) {
  if (auto ok = read_number_args(args.first(N), cells, numbers); !ok) return fail(std::move(ok.error()));
  return eval_flag_arg(args[N], cells);
}

// Truncated toward zero and saturated to the signed 64-bit range; NaN gives 0.
int64_t truncate_to_i64(double x) noexcept;

// A finite, non-negative (negative zero counts as 0) number without fractional part, as an unsigned
// 64-bit integer (2^64 and above give 2^64 - 1); nothing for anything else.
std::optional<uint64_t> whole_number_u64(double x) noexcept;

}  // namespace vorpane
