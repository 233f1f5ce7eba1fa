// Shapes of array results. An array value is a flat row-major list; the functions that build
// blocks give it its column count (Value::array_grid). Where rows and columns matter
// (broadcasting, stacking, matrix arguments, ROWS and COLUMNS, the dynamic-array functions) a value
// without one has its shape inferred again from the expression that produced it.
#pragma once

#include "formula/formula_ast.h"
#include "formula/function_table.h"
#include "types/result.h"
#include "types/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorpane {

class SheetCells;

struct Shape {
  size_t rows = 1;
  size_t cols = 1;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// Two arrays meeting in one operation (an operator, or a function lifted over several arguments)
// are each stretched to the larger size in each dimension: a single row or column repeats along
// that dimension, and a position past a smaller array's end holds #N/A.
inline Shape broadcast_shape(const Shape& a, const Shape& b) {
  // An array without elements meets nothing: the result has none either.
  if (a.rows == 0 || a.cols == 0 || b.rows == 0 || b.cols == 0) return {1, 0};
  return {a.rows > b.rows ? a.rows : b.rows, a.cols > b.cols ? a.cols : b.cols};
}
// `s` when it holds `count` elements, else one row of them: a shape inferred from an expression
// rather than built with its array is trusted only where it fits.
inline Shape shape_holding(const Shape& s, size_t count) {
  size_t product = 0;
  if (__builtin_mul_overflow(s.rows, s.cols, &product) || product != count) return {1, count};
  return s;
}
// The index in an array of shape `s` (row-major) that position (r, c) of the stretched result
// reads; nothing where the position lies past the array's end (#N/A there).
inline std::optional<size_t> broadcast_index(const Shape& s, size_t r, size_t c) {
  const size_t sr = s.rows == 1 ? 0 : r;
  const size_t sc = s.cols == 1 ? 0 : c;
  if (sr >= s.rows || sc >= s.cols) return std::nullopt;
  return sr * s.cols + sc;
}

// (rows, columns) of an expression, given the number of values the caller holds for it (the
// hint). Never fails: failures of the evaluations it performs give the stated defaults. A range
// gives its rectangle (corners in either order), a binary node the shape of its first operand
// that yields two values or more, MUNIT, HSTACK, VSTACK, SEQUENCE, RANDARRAY, TRANSPOSE, LINEST,
// LOGEST, TREND and GROWTH their own shapes, anything else one row of `hint` columns.
Shape formula_expr_shape(const FormulaExpr& expr, const SheetCells& cells, size_t hint);

struct CountShape {
  uint32_t rows = 0;
  uint32_t cols = 0;
  friend bool operator==(const CountShape&, const CountShape&) = default;
};
// The shape of a cell reference, a range (a reversed corner counts one row or column), a SEQUENCE
// call or a TRANSPOSE of one of those, without evaluating it; nothing for anything else. Fails with
// "SEQUENCE requires 1 to 4 arguments", "SEQUENCE dimensions must be positive integers",
// "SEQUENCE dimension is too large" or a failure of evaluating a dimension.
Result<std::optional<CountShape>> array_call_shape(const FormulaExpr& expr, const SheetCells& cells);

// One evaluated array argument with its shape; rows x cols need not equal values.size().
struct ValueGrid {
  std::vector<Value> values;
  size_t rows = 0;
  size_t cols = 0;
  // Set by read_value_grid when the argument gave one value rather than a range or an array: a
  // value typed or computed, or a reference to one cell, which a spreadsheet reads as its value.
  bool one_value = false;
};
// The shape of a value `expr` evaluated to: an Array built with its columns (Value::array_grid)
// has those, any other Array the shape formula_expr_shape infers for its element count, anything
// else is one value.
Shape formula_value_shape(const FormulaExpr& expr, const Value& value, const SheetCells& cells);
// One argument's values with its shape: a range (or an OFFSET call) read cell by cell, anything
// else evaluated once; with `flatten` array elements replaced by their own elements (one level).
Result<ValueGrid> read_value_grid(const FormulaExpr& arg, const SheetCells& cells, bool flatten);
// Each argument's values (flattened one level) with its shape; the first failure wins.
Result<std::vector<ValueGrid>> collect_value_grids(FormulaArgs args, const SheetCells& cells);
// Integer as it is, a finite whole Float saturated to 64 bits, anything else absent.
std::vector<std::optional<int64_t>> values_to_whole_numbers(std::vector<Value> values);
// Each value must be 1 or -1 (Integer or Float); nothing when some value is not.
std::optional<std::vector<int64_t>> collect_sort_orders(const std::vector<Value>& values);
// Copies of values[r * stride + offset] for r in [first_row, end_row).
std::vector<Value> copy_column_values(const std::vector<Value>& values, size_t stride, size_t offset,
                                      size_t first_row, size_t end_row);

// The values of an argument by eval_arg_values, with array elements replaced by their own
// elements (one level).
Result<std::vector<Value>> flattened_arg_values(const FormulaExpr& arg, const SheetCells& cells);

}  // namespace vorpane
