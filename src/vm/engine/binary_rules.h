// The rules of a binary operator over two operands already evaluated, in the order the evaluator
// applies them: exact integer arithmetic with the kind the operands make, an integer comparison,
// +, - and * over numbers, then VBA's general operator. Shared by the expression evaluator and the
// compiled procedure bodies (frame_run), which read their operands from frame slots: each says how
// its operands count in integer arithmetic (a declared integer variable overflows, a Variant
// widens), and whether a number compared with a text follows the Variant rule.
#pragma once

#include "parser/expr.h"
#include "types/value.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/vba_operators.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace vorpane {

[[gnu::always_inline]] inline bool is_plus_minus_times(BinaryOp op) {
  return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul;
}

[[gnu::always_inline]] inline double apply_plus_minus_times(BinaryOp op, double x, double y) {
  return op == BinaryOp::Add ? x + y : op == BinaryOp::Sub ? x - y : x * y;
}

// +, - and * of two numbers at least one of which is a Float: computed in doubles and normalised as
// vba_binary_op does, without its general paths.
[[gnu::always_inline]] inline bool numeric_arithmetic(BinaryOp op, const Value& left, const Value& right, Value& out) {
  if (!is_plus_minus_times(op)) return false;
  const bool l_number = left.is_integer() || left.is_float();
  const bool r_number = right.is_integer() || right.is_float();
  if (!l_number || !r_number) return false;
  const double x = left.is_float() ? left.as_float() : static_cast<double>(left.as_integer());
  const double y = right.is_float() ? right.as_float() : static_cast<double>(right.as_integer());
  const double r = apply_plus_minus_times(op, x, y);
  if (!std::isfinite(r)) return false;  // the general path tells the overflow
  const uint8_t kind = wider_kind(operand_kind(left), operand_kind(right));
  // A Single or Currency result takes its type's precision and range on the general path.
  if (kind == kKindSingle || kind == kKindCurrency) return false;
  out = with_number_kind(vba_number_result(r), kind);
  return true;
}

// A number compared with a text when both come from Variants: the number is the lesser, whatever
// the text reads as (a = 50: b = "10": a < b is True). Typed and literal operands convert the text
// instead, which vba_binary_op does. `both_variants()` tells whether both operands are read from
// Variant variables; it is asked only when the rule could apply. Returns false when it does not.
template <class BothVariants>
inline bool variant_number_text_order(BinaryOp op, const Value& left, const Value& right, BothVariants&& both_variants,
                                      Value& out) {
  int order = 0;
  if ((left.is_integer() || left.is_float()) && right.is_str()) {
    order = -1;
  } else if (left.is_str() && (right.is_integer() || right.is_float())) {
    order = 1;
  } else {
    return false;
  }
  switch (op) {
    case BinaryOp::Eq: case BinaryOp::Ne: case BinaryOp::Lt:
    case BinaryOp::Le: case BinaryOp::Gt: case BinaryOp::Ge:
      break;
    default:
      return false;
  }
  if (!both_variants()) return false;
  bool result = false;
  switch (op) {
    case BinaryOp::Eq: result = false; break;
    case BinaryOp::Ne: result = true; break;
    case BinaryOp::Lt: case BinaryOp::Le: result = order < 0; break;
    default: result = order > 0; break;
  }
  out = Value::boolean(result);
  return true;
}

enum class IntegerRule : uint8_t { NotApplied, Applied, Overflow };

// The first two rules, for two Integers: exact arithmetic with the kind the operands make (an
// Overflow past it), or a comparison. NotApplied for any other operator or result.
template <class LeftOperand, class RightOperand>
[[gnu::always_inline]] inline IntegerRule apply_integer_rules(BinaryOp op, int64_t a, int64_t b,
                                                              LeftOperand&& left_operand,
                                                              RightOperand&& right_operand, Value& out) {
  int64_t exact = 0;
  if (vba_integer_arithmetic(op, a, b, exact)) {
    IntegerOperand result;
    if (integer_result(left_operand(), right_operand(), exact, result) != IntegerKindOutcome::Fits) {
      return IntegerRule::Overflow;
    }
    out.set_integer(exact, result.kind);
    return IntegerRule::Applied;
  }
  if (bool holds = false; vba_integer_comparison(op, a, b, holds)) {
    out = Value::boolean(holds);
    return IntegerRule::Applied;
  }
  return IntegerRule::NotApplied;
}

// `op` over `left` and `right`, into `out` (or a failure into `error`). `left_operand()` and
// `right_operand()` give the operands' IntegerOperands, asked only when both are integers and the
// arithmetic is exact; `text_compare(out)` applies the Variant rule of a number compared with a
// text (true when it did).
// The operands are read in place; only VBA's general operator takes them, moved when given as
// rvalues and copied otherwise.
template <class Left, class Right, class LeftOperand, class RightOperand, class TextCompare>
[[gnu::always_inline]] inline bool apply_binary_rules(BinaryOp op, Left&& left, Right&& right, uint8_t compare_mode,
                                                      LeftOperand&& left_operand, RightOperand&& right_operand,
                                                      TextCompare&& text_compare, Value& out, std::string& error) {
  if (left.is_integer() && right.is_integer()) {
    switch (apply_integer_rules(op, left.as_integer(), right.as_integer(), left_operand, right_operand, out)) {
      case IntegerRule::Applied:
        return true;
      case IntegerRule::Overflow:
        error = kMsgOverflow;
        return false;
      case IntegerRule::NotApplied:
        break;
    }
  }
  if (numeric_arithmetic(op, left, right, out)) return true;
  if (text_compare(out)) return true;
  auto general = vba_binary_op(op, Value(std::forward<Left>(left)), Value(std::forward<Right>(right)), compare_mode);
  if (!general) {
    error = std::move(general.error());
    return false;
  }
  out = std::move(*general);
  return true;
}

}  // namespace vorpane
