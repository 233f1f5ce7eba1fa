// Logical functions: AND, OR, XOR, NOT, TRUE, FALSE. AND, OR and XOR evaluate every argument (no
// short-circuit), look one level into arrays, and answer the first error value they met; a failure
// message of an argument ends them at once, whatever came before.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "types/coercion.h"

#include <optional>

namespace vorpane {
namespace {

enum class LogicalFold : uint8_t { And, Or, Xor };

FormulaResult fold_logical(FormulaArgs args, const SheetCells& cells, LogicalFold fold) {
  bool flag = fold == LogicalFold::And;
  uint64_t truthy_count = 0;
  std::optional<ErrorCode> first_error;
  const auto take = [&](const Value& v) {
    if (v.is_error()) {
      if (!first_error) first_error = v.as_error();
      return;
    }
    const bool truthy = formula_value_is_truthy(v);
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
  for (const FormulaExpr& arg : args) {
    auto v = eval_formula_expr(arg, cells);
    if (!v) return v;
    if (v->is_array()) {
      for (const Value& element : v->as_array()) take(element);
    } else if (v->is_vba_array()) {
      for (const Value& element : v->as_vba_array().elements) take(element);
    } else {
      take(*v);
    }
  }
  if (first_error) return Value::error(*first_error);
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
  return Value::boolean(!formula_value_is_truthy(*v));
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
