// Logical functions: AND, OR, XOR, NOT, TRUE, FALSE. AND, OR and XOR evaluate every argument (no
// short-circuit), read ranges and arrays value by value, and answer the first error value they met;
// a failure message of an argument ends them at once, whatever came before.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "types/ascii.h"
#include "types/coercion.h"

#include <optional>

namespace vorpane {
namespace {

enum class LogicalFold : uint8_t { And, Or, Xor };

// A value met in a range, a single-cell reference or an array takes part when it is a logical or a
// number; a blank or a text there is passed over. A value typed as an argument or computed takes
// part as well when it is the text TRUE or FALSE (any case); any other text is #VALUE!. With no
// value taking part at all the result is #VALUE!.
FormulaResult fold_logical(FormulaArgs args, const SheetCells& cells, LogicalFold fold) {
  bool flag = fold == LogicalFold::And;
  uint64_t truthy_count = 0;
  bool any = false;
  std::optional<ErrorCode> first_error;
  const auto take_truth = [&](bool truthy) {
    any = true;
    switch (fold) {
      case LogicalFold::And:
        flag = flag && truthy;
        break;
      case LogicalFold::Or:
        flag = flag || truthy;
        break;
      case LogicalFold::Xor:
        truthy_count += truthy ? 1 : 0;
        break;
    }
  };
  const auto take_contained = [&](const Value& v) {
    if (v.is_error()) {
      if (!first_error) first_error = v.as_error();
    } else if (v.is_boolean() || v.is_integer() || v.is_float() || v.is_date()) {
      take_truth(formula_value_is_truthy(v));
    }
  };
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Range) || is_offset_call(arg)) {
      auto values = eval_arg_values(arg, cells);
      if (!values) return fail(std::move(values.error()));
      for (const Value& v : *values) take_contained(v);
      continue;
    }
    auto v = eval_formula_expr(arg, cells);
    if (!v) return v;
    if (v->is_array()) {
      for (const Value& element : v->as_array()) take_contained(element);
    } else if (v->is_vba_array()) {
      for (const Value& element : v->as_vba_array().elements) take_contained(element);
    } else if (arg.is(FormulaExprKind::CellRef) || !v->is_str()) {
      if (v->is_empty() && !arg.is(FormulaExprKind::CellRef)) {
        take_truth(false);  // an argument left out counts as FALSE
      } else {
        take_contained(*v);
      }
    } else if (ascii_iequals(v->as_str(), "TRUE") || ascii_iequals(v->as_str(), "FALSE")) {
      take_truth(ascii_iequals(v->as_str(), "TRUE"));
    } else if (!first_error) {
      first_error = ErrorCode::Value;
    }
  }
  if (first_error) return Value::error(*first_error);
  if (!any) return Value::error(ErrorCode::Value);
  return Value::boolean(fold == LogicalFold::Xor ? truthy_count % 2 == 1 : flag);
}

FormulaResult fn_and(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return fold_logical(args, cells, LogicalFold::And);
}
FormulaResult fn_or(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return fold_logical(args, cells, LogicalFold::Or);
}
FormulaResult fn_xor(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return fold_logical(args, cells, LogicalFold::Xor);
}

FormulaResult fn_not(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v || v->is_error()) return v;
  if (v->is_array() || v->is_vba_array()) {
    return Value::array(values_to_negated_booleans(value_into_values(std::move(*v))));
  }
  return negated_boolean(*v);
}

FormulaResult fn_boolean_constant(FormulaArgs, const SheetCells&, const FunctionSelector& selector) {
  return Value::boolean(selector.flag);
}

constexpr FunctionEntry kLogicalFunctions[] = {
    {"AND", Arity::at_least(1), fn_and},
    {"OR", Arity::at_least(1), fn_or},
    {"XOR", Arity::at_least(1), fn_xor},
    {"NOT", Arity::exactly(1), fn_not},
    {"TRUE", Arity::none(), fn_boolean_constant, {.flag = true}},
    {"FALSE", Arity::none(), fn_boolean_constant, {.flag = false}},
};

}  // namespace

FunctionTable logical_functions() { return kLogicalFunctions; }

}  // namespace vorpane
