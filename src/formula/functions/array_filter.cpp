// FILTER and the routines behind its include argument. The include becomes one flag per element;
// how the flags apply depends on what the data expression is: a range is filtered by rows whatever
// the include's shape, computed data of two dimensions by rows or columns as the include's
// inferred shape says, and any other computed data value by value.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

constexpr char kMsgFilterArity[] = "FILTER requires at least 2 arguments";
constexpr char kMsgCompositeLength[] = "composite FILTER conditions must have equal length";
constexpr char kMsgComparisonLength[] = "array comparison operands must have equal length";
constexpr char kMsgFilterGridInclude[] = "FILTER: 2D data requires a {}-row or {}-column include vector";
constexpr char kMsgFilterRows[] = "FILTER: data has {} rows but include has {} elements";

// The kept values, or what stands for none: the evaluated if_empty argument when it is given,
// else #CALC! (an array of no elements). if_empty is evaluated only here.
FormulaResult kept_or_if_empty(std::vector<Value> kept, size_t cols, FormulaArgs args, const SheetCells& cells) {
  if (!kept.empty()) return grid_into_value(std::move(kept), cols);
  if (arg_given(args, 2)) return eval_formula_expr(args[2], cells);
  return Value::error(ErrorCode::Calc);
}

FormulaResult fn_filter(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto mask = filter_include_mask(args[1], cells);
  if (!mask) return fail(std::move(mask.error()));
  const size_t length = mask->size();
  const FormulaExpr& data_expr = args[0];
  auto grid = read_value_grid(data_expr, cells, false);
  if (!grid) return fail(std::move(grid.error()));
  const std::vector<Value>& v = grid->values;

  if (data_expr.is(FormulaExprKind::Range)) {
    // Rows of the sheet rectangle, whatever the include's own shape; only its length counts.
    const RangeRect rect = range_rect(data_expr);
    const uint64_t rows = rect.rows();
    const uint64_t cols = rect.cols();
    if (length != rows) return fail(fmt::format(kMsgFilterRows, rows, length));
    std::vector<Value> kept;
    for (size_t i = 0; i < length; ++i) {
      if ((*mask)[i] == 0) continue;
      kept.insert(kept.end(), v.begin() + static_cast<ptrdiff_t>(i * cols),
                  v.begin() + static_cast<ptrdiff_t>((i + 1) * cols));
    }
    return kept_or_if_empty(std::move(kept), cols, args, cells);
  }

  const Shape data_shape{grid->rows, grid->cols};
  if (data_shape.rows >= 2 && data_shape.cols >= 2) {
    const size_t rows = data_shape.rows;
    const size_t cols = data_shape.cols;
    const Shape include = formula_expr_shape(args[1], cells, length);
    const bool column_vector = include.rows == rows && include.cols == 1;
    const bool row_vector = include.rows == 1 && include.cols == cols;
    if (!column_vector && !row_vector) return fail(fmt::format(kMsgFilterGridInclude, rows, cols));
    // An inferred shape that promises more than was produced is never read beyond.
    if (cols > v.size() / rows || length != (column_vector ? rows : cols)) return Value::error(ErrorCode::Value);
    std::vector<Value> kept;
    size_t kept_width = cols;
    if (column_vector) {
      kept = grid_rows_at(v, cols, mask_positions(*mask));
    } else {
      const std::vector<size_t> kept_cols = mask_positions(*mask);
      kept_width = kept_cols.size();
      kept.reserve(rows * kept_cols.size());
      for (size_t r = 0; r < rows; ++r) {
        for (size_t c : kept_cols) kept.push_back(v[r * cols + c]);
      }
    }
    return kept_or_if_empty(std::move(kept), kept_width, args, cells);
  }

  // One row, one column or a shape the inference does not know: value i stays where flag i is
  // set; a single flag keeps every value or none.
  std::vector<Value> kept;
  if (length == v.size()) {
    kept = values_at_positions(v, mask_positions(*mask));
  } else if (length == 1) {
    if ((*mask)[0] != 0) kept = v;
  } else {
    return fail(fmt::format(kMsgFilterRows, v.size(), length));
  }
  return kept_or_if_empty(std::move(kept), data_shape.cols == 1 ? 1 : 0, args, cells);
}

constexpr FunctionEntry kArrayFilterFunctions[] = {
    {"FILTER", Arity::custom(2, Arity::kUnbounded, kMsgFilterArity), fn_filter},
};

}  // namespace

bool compare_values_with_operator(FormulaBinaryOp op, const Value& left, const Value& right) {
  auto v = apply_binary_op(op, left, right);
  if (!v) return false;
  if (v->is_boolean()) return v->as_boolean();
  if (v->is_integer()) return v->as_integer() != 0;
  if (v->is_float()) return v->as_float() != 0;
  return false;
}

Result<std::vector<uint8_t>> filter_include_mask(const FormulaExpr& include, const SheetCells& cells) {
  if (include.is(FormulaExprKind::Range)) {
    auto values = eval_arg_values(include, cells);
    if (!values) return fail(std::move(values.error()));
    return value_truthiness_mask(*values);
  }
  if (include.is(FormulaExprKind::Binary)) {
    const FormulaBinaryOp op = include.op();
    if (op == FormulaBinaryOp::Mul || op == FormulaBinaryOp::Add) {
      // AND (*) or OR (+) of two conditions; a one-flag mask is reused at every position, and
      // beside an empty mask gives an empty one.
      auto left = filter_include_mask(include.left(), cells);
      if (!left) return left;
      auto right = filter_include_mask(include.right(), cells);
      if (!right) return right;
      const size_t l = left->size();
      const size_t r = right->size();
      size_t length = 0;
      if (l == r || r == 1) {
        length = l;
      } else if (l == 1) {
        length = r;
      } else {
        return fail(kMsgCompositeLength);
      }
      return combine_include_masks(*left, *right, op, length);
    }
    auto left = eval_arg_values(include.left(), cells);
    if (!left) return fail(std::move(left.error()));
    auto right = eval_arg_values(include.right(), cells);
    if (!right) return fail(std::move(right.error()));
    const size_t u = left->size();
    const size_t w = right->size();
    if (u <= 1 && w <= 1) {
      // Two single values: the operator's own rules, its failures included.
      auto v = eval_formula_expr(include, cells);
      if (!v) return fail(std::move(v.error()));
      return std::vector<uint8_t>{static_cast<uint8_t>(formula_value_is_truthy(*v) ? 1 : 0)};
    }
    if (u != w && u != 1 && w != 1) return fail(kMsgComparisonLength);
    return compare_elementwise(*left, *right, op, 0, std::max(u, w), compare_values_with_operator);
  }
  auto v = eval_formula_expr(include, cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_array()) return value_truthiness_mask(v->as_array());
  return std::vector<uint8_t>{static_cast<uint8_t>(formula_value_is_truthy(*v) ? 1 : 0)};
}

FunctionTable array_filter_functions() { return kArrayFilterFunctions; }

}  // namespace vorpane
