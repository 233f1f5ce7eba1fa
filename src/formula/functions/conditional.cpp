// Conditional functions: IFERROR, IFNA, IFS and SWITCH. Each evaluates only the arguments its rule
// reaches. When the deciding value is an array (IFERROR's and IFNA's first value, any IFS
// condition, SWITCH's expression) the function works position by position and answers a flat
// Array; a branch, case or result whose element count is neither 1 nor the array's makes the whole
// call #VALUE!. Nothing matching (no IFS condition holds, no SWITCH case and no default) is #N/A.
#include "formula/array_helpers.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "types/coercion.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vorpane {
namespace {

bool is_array_value(const Value& v) { return v.is_array() || v.is_vba_array(); }

// IFERROR (selector flag set) catches every error value, IFNA only #N/A. A failure of the first
// argument ends the recalculation (any other is already its error value): it is not caught.
FormulaResult fn_if_error(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool any_error = selector.flag;
  const auto caught = [&](const Value& v) { return v.is_error() && (any_error || v.as_error() == ErrorCode::NA); };
  auto first = eval_formula_expr(args[0], cells);
  if (!first) return first;
  if (!is_array_value(*first)) return caught(*first) ? eval_formula_expr(args[1], cells) : first;
  const uint32_t first_cols = first->is_array() ? first->array_cols() : 0;
  std::vector<Value> elements = value_into_values(std::move(*first));
  auto second = eval_formula_expr(args[1], cells);
  if (!second) return second;
  auto replacement = broadcast_values_to_len(std::move(*second), elements.size());
  if (!replacement) return Value::error(ErrorCode::Value);
  for (size_t i = 0; i < elements.size(); ++i) {
    if (caught(elements[i])) elements[i] = std::move((*replacement)[i]);
  }
  return Value::array_grid(std::move(elements), first_cols);
}

// IFS in array mode, over the element lists of the conditions (a scalar condition is a list of
// one): position by position, the conditions are taken in order: the first that is truthy gives its
// value element, the first that is an error gives that error, and a position that none decides is
// #N/A. Counts matter only where a position reaches them.
FormulaResult ifs_array(FormulaArgs args, const SheetCells& cells, const std::vector<std::vector<Value>>& conditions,
                        size_t n) {
  std::vector<std::vector<Value>> values;
  values.reserve(conditions.size());
  std::string failure;
  for (size_t i = 1; i < args.size(); i += 2) {
    auto elements = eval_arg_elements(args[i], cells, failure);
    if (!elements) return fail(std::move(failure));
    values.push_back(std::move(*elements));
  }
  const auto fits = [n](const std::vector<Value>& list) { return list.size() == 1 || list.size() == n; };
  std::vector<Value> out;
  out.reserve(n);
  for (size_t r = 0; r < n; ++r) {
    std::optional<Value> chosen;
    for (size_t p = 0; p < conditions.size() && !chosen; ++p) {
      if (!fits(conditions[p])) return Value::error(ErrorCode::Value);
      const Value& element = conditions[p].size() == 1 ? conditions[p][0] : conditions[p][r];
      if (element.is_error()) {
        chosen = element;
      } else if (formula_value_is_truthy(element)) {
        if (!fits(values[p])) return Value::error(ErrorCode::Value);
        chosen = pick_broadcast_element(values[p], n, r);
      }
    }
    out.push_back(chosen ? std::move(*chosen) : Value::error(ErrorCode::NA));
  }
  return Value::array(std::move(out));
}

FormulaResult fn_ifs(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  if (args.size() < 2 || args.size() % 2 != 0) return fail("IFS requires an even number of arguments");
  // Every condition first, before any value.
  std::vector<Value> conditions;
  conditions.reserve(args.size() / 2);
  std::optional<size_t> n;
  for (size_t i = 0; i < args.size(); i += 2) {
    auto v = eval_formula_expr(args[i], cells);
    if (!v) return v;
    if (v->is_array()) n = std::max(n.value_or(0), v->as_array().size());
    if (v->is_vba_array()) n = std::max(n.value_or(0), v->as_vba_array().elements.size());
    conditions.push_back(std::move(*v));
  }
  if (n) {
    std::vector<std::vector<Value>> lists;
    lists.reserve(conditions.size());
    for (Value& c : conditions) lists.push_back(value_into_values(std::move(c)));
    return ifs_array(args, cells, lists, *n);
  }
  // As in array mode: in order, the first truthy condition gives its value and the first error is
  // the answer (a condition that cannot be told is no condition passed over); with none, #N/A.
  for (size_t p = 0; p < conditions.size(); ++p) {
    if (conditions[p].is_error()) return std::move(conditions[p]);
    if (formula_value_is_truthy(conditions[p])) return eval_formula_expr(args[2 * p + 1], cells);
  }
  return Value::error(ErrorCode::NA);
}

// SWITCH over an array expression: every case is evaluated and compared position by position; a
// result only when its case matched somewhere, the default only when some position is undecided.
FormulaResult switch_array(FormulaArgs args, const SheetCells& cells, Value expression, size_t pairs,
                           bool has_default) {
  const std::vector<Value> elements = value_into_values(std::move(expression));
  const size_t n = elements.size();
  std::vector<std::optional<Value>> slots(n);
  std::vector<uint8_t> marked(n);
  for (size_t p = 0; p < pairs; ++p) {
    auto case_value = eval_formula_expr(args[1 + 2 * p], cells);
    if (!case_value) return case_value;
    auto cases = broadcast_values_to_len(std::move(*case_value), n);
    if (!cases) return Value::error(ErrorCode::Value);
    bool any = false;
    for (size_t j = 0; j < n; ++j) {
      marked[j] = 0;
      if (slots[j]) continue;
      if (elements[j].is_error()) {
        slots[j] = elements[j];
      } else if (!(*cases)[j].is_error() && formula_values_equal(elements[j], (*cases)[j])) {
        marked[j] = 1;
        any = true;
      }
    }
    if (!any) continue;
    auto result = eval_formula_expr(args[2 + 2 * p], cells);
    if (!result) return result;
    auto results = broadcast_values_to_len(std::move(*result), n);
    if (!results) return Value::error(ErrorCode::Value);
    for (size_t j = 0; j < n; ++j) {
      if (marked[j] != 0) slots[j] = std::move((*results)[j]);
    }
  }
  const bool undecided = std::any_of(slots.begin(), slots.end(), [](const auto& s) { return !s.has_value(); });
  if (undecided) {
    std::optional<std::vector<Value>> defaults;
    if (has_default) {
      auto d = eval_formula_expr(args.back(), cells);
      if (!d) return d;
      defaults = broadcast_values_to_len(std::move(*d), n);
      if (!defaults) return Value::error(ErrorCode::Value);
    }
    for (size_t j = 0; j < n; ++j) {
      if (!slots[j]) slots[j] = defaults ? std::move((*defaults)[j]) : Value::error(ErrorCode::NA);
    }
  }
  std::vector<Value> out;
  out.reserve(n);
  for (std::optional<Value>& s : slots) out.push_back(std::move(*s));
  return Value::array(std::move(out));
}

FormulaResult fn_switch(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  const size_t pairs = (args.size() - 1) / 2;
  const bool has_default = args.size() % 2 == 0;
  auto expression = eval_formula_expr(args[0], cells);
  if (!expression) return expression;
  if (is_array_value(*expression)) return switch_array(args, cells, std::move(*expression), pairs, has_default);
  if (expression->is_error()) return expression;  // as an error element is in array mode
  for (size_t p = 0; p < pairs; ++p) {
    auto case_value = eval_formula_expr(args[1 + 2 * p], cells);
    if (!case_value) return case_value;
    if (formula_values_equal(*expression, *case_value)) return eval_formula_expr(args[2 + 2 * p], cells);
  }
  if (has_default) return eval_formula_expr(args.back(), cells);
  return Value::error(ErrorCode::NA);  // no case matched and no default
}

constexpr FunctionEntry kConditionalFunctions[] = {
    {"IFERROR", Arity::exactly(2), fn_if_error, {.flag = true}},
    {"IFNA", Arity::exactly(2), fn_if_error, {.flag = false}},
    {"IFS", Arity::pairs_after(0, "IFS requires an even number of arguments"), fn_ifs},
    {"SWITCH", Arity::at_least(3), fn_switch},
};

}  // namespace

FunctionTable conditional_functions() { return kConditionalFunctions; }

}  // namespace vorpane
