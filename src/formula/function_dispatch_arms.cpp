// The functions the dispatcher evaluates with its own arms: IF, T, COUNTA and ROUNDDOWN. IF is
// lazy in its single form (only the branch taken is evaluated); with an array condition it
// evaluates both branches and picks element by element.
#include "formula/arg_collect.h"
#include "formula/array_helpers.h"
#include "formula/formula_eval.h"
#include "types/decimal_rounding.h"
#include "formula/functions/families.h"
#include "formula/result_shapes.h"
#include "types/ascii.h"
#include "types/coercion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vorpane {
namespace {

// The truth of IF's condition: a number is TRUE when not zero, a blank FALSE. A text is never
// read as a number; only the text TRUE or FALSE (any case) typed or computed in the formula itself
// counts, and a text held in a cell is #VALUE! whatever it says (nothing: #VALUE!).
std::optional<bool> if_condition_truth(const Value& v, bool from_cell) {
  if (!v.is_str()) return formula_value_is_truthy(v);
  if (from_cell) return std::nullopt;
  if (ascii_iequals(v.as_str(), "TRUE")) return true;
  if (ascii_iequals(v.as_str(), "FALSE")) return false;
  return std::nullopt;
}

FormulaResult fn_if(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto condition = eval_formula_expr(args[0], cells);
  if (!condition || condition->is_error()) return condition;
  const bool from_cell = args[0].is(FormulaExprKind::CellRef) || args[0].is(FormulaExprKind::Range);
  if (!condition->is_array() && !condition->is_vba_array()) {
    const std::optional<bool> truth = if_condition_truth(*condition, from_cell);
    if (!truth) return Value::error(ErrorCode::Value);
    if (*truth) return eval_formula_expr(args[1], cells);
    return args.size() == 3 ? eval_formula_expr(args[2], cells) : FormulaResult(Value::boolean(false));
  }
  const Shape condition_shape =
      shape_holding(formula_value_shape(args[0], *condition, cells), condition->is_array() ? condition->as_array().size()
                                                                      : condition->as_vba_array().elements.size());
  const std::vector<Value> elements = value_into_values(std::move(*condition));
  if (elements.empty()) return Value::array({});  // no element: nothing to choose, no branch read
  // The branches element by element too: a range gives its cells. The three are stretched to one
  // size as an operator's operands are.
  auto when_true = read_value_grid(args[1], cells, false);
  if (!when_true) return fail(std::move(when_true.error()));
  ValueGrid when_false{{Value::boolean(false)}, 1, 1};
  if (args.size() == 3) {
    auto read = read_value_grid(args[2], cells, false);
    if (!read) return fail(std::move(read.error()));
    when_false = std::move(*read);
  }
  const Shape true_shape = shape_holding(Shape{when_true->rows, when_true->cols}, when_true->values.size());
  const Shape false_shape = shape_holding(Shape{when_false.rows, when_false.cols}, when_false.values.size());
  const Shape out_shape = broadcast_shape(broadcast_shape(condition_shape, true_shape), false_shape);
  std::vector<Value> out;
  out.reserve(out_shape.rows * out_shape.cols);
  for (size_t r = 0; r < out_shape.rows; ++r) {
    for (size_t c = 0; c < out_shape.cols; ++c) {
      const std::optional<size_t> at = broadcast_index(condition_shape, r, c);
      if (!at) {
        out.push_back(Value::error(ErrorCode::NA));
        continue;
      }
      const Value& element = elements[*at];
      if (element.is_error()) {
        out.push_back(element);
        continue;
      }
      const std::optional<bool> truth = if_condition_truth(element, from_cell);
      if (!truth) {
        out.push_back(Value::error(ErrorCode::Value));
        continue;
      }
      const ValueGrid& chosen = *truth ? *when_true : when_false;
      const std::optional<size_t> pick = broadcast_index(*truth ? true_shape : false_shape, r, c);
      out.push_back(pick ? chosen.values[*pick] : Value::error(ErrorCode::NA));
    }
  }
  return Value::array_grid(std::move(out), static_cast<uint32_t>(out_shape.cols));
}

FormulaResult fn_t(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v || v->is_str() || v->is_error()) return v;
  return Value::str("");
}

FormulaResult fn_counta(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_args_values(args, cells);
  if (!values) return fail(std::move(values.error()));
  int64_t count = 0;
  for (const Value& v : *values) {
    if (v.is_array()) {
      count += std::ranges::count_if(v.as_array(), [](const Value& e) { return !e.is_empty(); });
    } else if (v.is_vba_array()) {
      count += std::ranges::count_if(v.as_vba_array().elements, [](const Value& e) { return !e.is_empty(); });
    } else if (!v.is_empty()) {
      ++count;
    }
  }
  return Value::integer(count);
}

Result<double> number_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_number(*v);
}

// Toward zero at a count of decimal places, reading the number as the decimal a cell shows.
FormulaResult fn_rounddown(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto digits = number_arg(args[1], cells);
  if (!digits) return fail(std::move(digits.error()));
  return formula_number_value(round_decimal_places(*x, *digits, DecimalRounding::TowardZero));
}

constexpr FunctionEntry kDispatcherArms[] = {
    {"IF", Arity::between(2, 3), fn_if},
    {"T", Arity::exactly(1), fn_t},
    {"COUNTA", Arity::at_least(1), fn_counta},
    {"ROUNDDOWN", Arity::exactly(2), fn_rounddown},
};

}  // namespace

FunctionTable dispatcher_arm_functions() { return kDispatcherArms; }

}  // namespace vorpane
