#include "formula/formula_failure.h"

#include "formula/evaluation_limits.h"
#include "formula/formula_parser.h"
#include "types/stack_guard.h"
#include "types/vba_array.h"
#include "types/work_meter.h"

#include <cmath>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// The messages that end a recalculation, as their texts are written: each "{}" stands for any run
// of characters (a name, a count, the rest of a prefixed message).
constexpr std::string_view kRecalculationStops[] = {
    // The prefixes of the run's limits: budgets, the deadline, cancellation, blocked effects.
    "BUDGET:{}",
    "TIMEOUT:{}",
    "CANCELED:{}",
    "SECURITY:{}",
    kMsgOutOfMemory,
    // The thread's stack ran short (the same formula goes through with more room), and a formula
    // nested deeper than the parser takes.
    kMsgNotEnoughStack,
    kMsgFormulaNesting,
    // The size limits of evaluation.
    kMsgRangeTooLarge,
    kMsgArrayResultTooLarge,
    kMsgArrayResultTextsTooLarge,
    kMsgReferenceTooLarge,
    kMsgReferenceCountOverflow,
    kMsgDimensionTooLarge,
    kMsgDimensionsTooLarge,
    kMsgDimensionsOverElementLimit,
    kMsgRangeOverElementLimit,
};

// Whether `text` is `pattern` with every "{}" of it standing for some run of characters (the
// pieces between them found left to right, the first at the start and the last at the end).
bool matches_message_pattern(std::string_view pattern, std::string_view text) {
  constexpr std::string_view kHole = "{}";
  size_t hole = pattern.find(kHole);
  if (hole == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, hole))) return false;
  size_t at = hole;
  pattern.remove_prefix(hole + kHole.size());
  for (;;) {
    hole = pattern.find(kHole);
    if (hole == std::string_view::npos) {
      return text.size() >= at + pattern.size() && text.ends_with(pattern);
    }
    const size_t found = text.find(pattern.substr(0, hole), at);
    if (found == std::string_view::npos) return false;
    at = found + hole;
    pattern.remove_prefix(hole + kHole.size());
  }
}

// What a cell can hold of an array element: a finite number or another scalar. A NaN or infinite
// number is #NUM!, and an element that is itself an array (or any other aggregate) #CALC!, as a
// nested array shows in Excel: a cell never holds an array.
bool is_cell_element(const Value& v) {
  return v.is_float() ? std::isfinite(v.as_float()) : static_cast<uint8_t>(v.tag()) < static_cast<uint8_t>(ValueTag::Array);
}
Value cell_element_error(const Value& v) {
  return Value::error(v.is_float() ? ErrorCode::Num : ErrorCode::Calc);
}

}  // namespace

bool failure_ends_recalculation(std::string_view message) {
  if (work_stopped()) return true;
  for (const std::string_view stop : kRecalculationStops) {
    if (matches_message_pattern(stop, message)) return true;
  }
  return false;
}

ErrorCode failure_error_code(std::string_view message) {
  return parse_error_literal(message).value_or(ErrorCode::Value);
}

FormulaResult failure_as_error_value(FormulaResult failed) {
  if (failed || failure_ends_recalculation(failed.error())) return failed;
  return Value::error(failure_error_code(failed.error()));
}

FormulaExpr unreadable_formula_stand_in(std::string_view text) {
  return FormulaExpr::error(text.find(error_code_text(ErrorCode::Ref)) != std::string_view::npos ? ErrorCode::Ref
                                                                                                 : ErrorCode::Name);
}

void settle_unusual_cell_result(FormulaResult& result) {
  if (!result) [[unlikely]] {
    result = failure_as_error_value(std::move(result));
    return;
  }
  Value& v = *result;
  if (v.is_float()) {
    if (!std::isfinite(v.as_float())) [[unlikely]] v = Value::error(ErrorCode::Num);
    return;
  }
  if (!v.is_array()) {
    // A formula gives no VBA array or record; one that did would put it in the cell.
    if (static_cast<uint8_t>(v.tag()) >= static_cast<uint8_t>(ValueTag::Array)) v = Value::error(ErrorCode::Calc);
    return;
  }
  bool plain = true;
  for (const Value& item : v.as_array()) plain = plain && is_cell_element(item);
  if (plain) return;
  for (Value& item : v.array_mut()) {
    if (!is_cell_element(item)) item = cell_element_error(item);
  }
}

}  // namespace vorpane
