// FILTER, and the include mask GROUPBY and PIVOTBY read their filter argument through.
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

// One FILTER operand with its shape; `shaped` when the shape came with the value (a range, an
// array that carries its columns, a single value) rather than inferred from the expression.
struct FilterOperand {
  ValueGrid grid;
  bool shaped = true;
};

Result<FilterOperand> read_filter_operand(const FormulaExpr& expr, const SheetCells& cells) {
  if (expr.is(FormulaExprKind::Range) || is_offset_call(expr)) {
    auto grid = read_value_grid(expr, cells, false);
    if (!grid) return fail(std::move(grid.error()));
    return FilterOperand{std::move(*grid), true};
  }
  auto v = eval_formula_expr(expr, cells);
  if (!v) return fail(std::move(v.error()));
  if (!v->is_array() && !v->is_vba_array()) return FilterOperand{ValueGrid{{std::move(*v)}, 1, 1}, true};
  const uint32_t cols = v->is_array() ? v->array_cols() : 0;
  const Shape inferred = cols != 0 ? Shape{} : formula_value_shape(expr, *v, cells);
  std::vector<Value> values = value_into_values(std::move(*v));
  const Shape s = shape_holding(cols != 0 ? Shape{values.size() / cols, cols} : inferred, values.size());
  return FilterOperand{ValueGrid{std::move(values), s.rows, s.cols}, cols != 0};
}

// FILTER keeps the rows of its data whose flag in a one-column include is set, or the columns
// whose flag in a one-row include is set; an include of any other size is #VALUE!. A flag is a
// number (not zero) or a logical; an error among the flags is FILTER's value, a text #VALUE!.
// A computed include or data whose shape is not known is matched by its length alone.
FormulaResult fn_filter(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_filter_operand(args[0], cells);
  if (!data) return fail(std::move(data.error()));
  auto include = read_filter_operand(args[1], cells);
  if (!include) return fail(std::move(include.error()));
  const ValueGrid& d = data->grid;
  const ValueGrid& inc = include->grid;
  const size_t length = inc.values.size();
  bool by_rows = inc.cols == 1 && inc.rows == d.rows;
  bool by_cols = !by_rows && inc.rows == 1 && inc.cols == d.cols;
  if (!by_rows && !by_cols && (!include->shaped || !data->shaped) && (inc.rows == 1 || inc.cols == 1)) {
    by_rows = length == d.rows;
    by_cols = !by_rows && length == d.cols;
  }
  if (!by_rows && !by_cols) {
    if (d.rows >= 2 && d.cols >= 2) return fail(fmt::format(kMsgFilterGridInclude, d.rows, d.cols));
    return fail(fmt::format(kMsgFilterRows, d.rows, length));
  }
  std::vector<uint8_t> mask;
  mask.reserve(length);
  for (const Value& flag : inc.values) {
    if (flag.is_error()) return flag;
    if (flag.is_str()) return Value::error(ErrorCode::Value);
    mask.push_back(formula_value_is_truthy(flag) ? 1 : 0);
  }
  if (by_rows) return kept_or_if_empty(grid_rows_at(d.values, d.cols, mask_positions(std::move(mask))), d.cols, args, cells);
  const std::vector<size_t> kept_cols = mask_positions(std::move(mask));
  std::vector<Value> kept;
  kept.reserve(d.rows * kept_cols.size());
  for (size_t r = 0; r < d.rows; ++r) {
    for (size_t c : kept_cols) kept.push_back(d.values[r * d.cols + c]);
  }
  return kept_or_if_empty(std::move(kept), kept_cols.size(), args, cells);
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
