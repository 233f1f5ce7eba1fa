#include "vm/engine/vba_operators.h"

#include "types/coercion.h"
#include "types/unicode_case.h"
#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// --- Texts ---------------------------------------------------------------------------------------

std::strong_ordering order_of(int c) {
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Byte order (char_traits<char> compares as unsigned char); a proper prefix comes first.
std::strong_ordering compare_bytes(std::string_view a, std::string_view b) { return order_of(a.compare(b)); }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order after case mapping both sides: upper-casing for VBA comparisons, lower-casing for the
// cell sort (the two differ for the characters between 'Z' and 'a'). ASCII texts map byte by byte
// without building copies; anything else goes through the full Unicode mapping.
std::strong_ordering compare_folded(std::string_view a, std::string_view b, bool upper) {
  if (is_ascii(a) && is_ascii(b)) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(upper ? ascii_upper(a[i]) : ascii_lower(a[i]));
      const auto y = static_cast<unsigned char>(upper ? ascii_upper(b[i]) : ascii_lower(b[i]));
      if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.size() <=> b.size();
  }
  return upper ? compare_bytes(unicode_to_upper(a), unicode_to_upper(b))
               : compare_bytes(unicode_to_lower(a), unicode_to_lower(b));
}

std::strong_ordering compare_texts(std::string_view a, std::string_view b, uint8_t mode) {
  return mode == kCompareText ? compare_folded(a, b, /*upper=*/true) : compare_bytes(a, b);
}

// A number against a text: equal only when the text reads as that number.
bool number_equals_text(double x, std::string_view text) {
  auto y = vba_text_to_number(text);
  return y && *y == x;
}

double boolean_number(bool b) { return b ? -1.0 : 0.0; }

// --- Arithmetic ----------------------------------------------------------------------------------

// An operand of + - * / ^.
Result<double> arithmetic_operand(const Value& v) { return vba_value_to_number(v); }

// An operand of Mod and \: any conversion failure stands, then the integer rounding rule.
Result<int64_t> integer_operand(const Value& v) {
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  return vba_round_to_int(*number);
}

// An operand of the bitwise And, Or, Xor.
Result<int64_t> bitwise_operand(const Value& v) {
  if (v.is_boolean()) return v.as_boolean() ? int64_t{-1} : int64_t{0};
  return integer_operand(v);
}

Result<Value> arithmetic(BinaryOp op, const Value& left, const Value& right) {
  auto l = arithmetic_operand(left);
  if (!l) return fail(std::move(l.error()));
  auto r = arithmetic_operand(right);
  if (!r) return fail(std::move(r.error()));
  double x = *l;
  const double y = *r;
  switch (op) {
    case BinaryOp::Add: x += y; break;
    case BinaryOp::Sub: x -= y; break;
    case BinaryOp::Mul: x *= y; break;
    case BinaryOp::Div:
      // VBA reports 0 / 0 as an overflow, any other number over 0 as a division by zero.
      if (y == 0.0) return fail(x == 0.0 ? kMsgOverflow : kMsgDivisionByZero);
      x /= y;
      break;
    default:  // Pow
      x = std::pow(x, y);
      // A negative number to a fractional power (-8 ^ (1 / 3)) has no real result.
      if (std::isnan(x) && !std::isnan(*l) && !std::isnan(y)) return fail(kMsgInvalidProcedureCall);
      break;
  }
  // A Double past its range is an overflow, never an infinity carried on into cells.
  if (std::isinf(x) && std::isfinite(*l) && std::isfinite(y)) return fail(kMsgOverflow);
  return vba_number_result(x);
}

Result<Value> integer_division(BinaryOp op, const Value& left, const Value& right) {
  auto l = integer_operand(left);
  if (!l) return fail(std::move(l.error()));
  auto r = integer_operand(right);
  if (!r) return fail(std::move(r.error()));
  if (*r == 0) return fail(kMsgDivisionByZero);
  if (*l == std::numeric_limits<int64_t>::min() && *r == -1) return fail(kMsgOverflow);
  // C++ division truncates toward zero and the remainder takes the left operand's sign.
  return Value::integer(op == BinaryOp::Mod ? *l % *r : *l / *r);
}

Result<Value> logical(BinaryOp op, const Value& left, const Value& right) {
  if (left.is_boolean() && right.is_boolean()) {
    const bool a = left.as_boolean();
    const bool b = right.as_boolean();
    return Value::boolean(op == BinaryOp::And ? (a && b) : op == BinaryOp::Or ? (a || b) : (a != b));
  }
  auto l = bitwise_operand(left);
  if (!l) return fail(std::move(l.error()));
  auto r = bitwise_operand(right);
  if (!r) return fail(std::move(r.error()));
  return Value::integer(op == BinaryOp::And ? (*l & *r) : op == BinaryOp::Or ? (*l | *r) : (*l ^ *r));
}

bool is_false(const Value& v) { return v.is_boolean() && !v.as_boolean(); }
bool is_true(const Value& v) { return v.is_boolean() && v.as_boolean(); }

// Step 1: at least one operand is Null. Gives the result, or nothing to go on with (Concat with a
// single Null, which then reads as Empty).
std::optional<Value> null_result(BinaryOp op, const Value& left, const Value& right) {
  switch (op) {
    case BinaryOp::Concat:
      if (left.is_null() && right.is_null()) return Value::null();
      return std::nullopt;
    case BinaryOp::And:
      if (is_false(left) || is_false(right)) return Value::boolean(false);
      return Value::null();
    case BinaryOp::Or:
      if (is_true(left) || is_true(right)) return Value::boolean(true);
      return Value::null();
    default:  // arithmetic, comparisons, Xor
      return Value::null();
  }
}

// Two Integers: the same arithmetic in doubles, without the conversions' general paths.
std::optional<Result<Value>> integer_operands(BinaryOp op, int64_t a, int64_t b) {
  if (bool holds = false; vba_integer_comparison(op, a, b, holds)) return Value::boolean(holds);
  const auto x = static_cast<double>(a);
  const auto y = static_cast<double>(b);
  switch (op) {
    case BinaryOp::Add: return vba_number_result(x + y);
    case BinaryOp::Sub: return vba_number_result(x - y);
    case BinaryOp::Mul: return vba_number_result(x * y);
    case BinaryOp::Div:
      if (b == 0) return fail(a == 0 ? kMsgOverflow : kMsgDivisionByZero);
      return vba_number_result(x / y);
    default: return std::nullopt;
  }
}

// A text on the left grows by the right's text: in place when nothing else holds it (the text
// being built by `s = s & x`, or the result of an inner &), so a chain of appends costs time in
// proportion to the final length rather than copying the growing text at every step.
// The work is charged first, by the bytes appended, so that one statement joining many long texts
// stops near the run's deadline; a stopped run fails with the meter's message.
Result<Value> concatenate(Value left, const Value& right) {
  const uint64_t work = (left.is_str() ? 0 : 32) + (right.is_str() ? right.as_str().size() : 32);
  if (work_must_stop(work)) return fail(work_stop_message());
  if (left.is_str()) {
    if (right.is_str()) {
      left.append_str(right.as_str());
    } else {
      std::string piece;
      append_vba_text(right, piece);
      left.append_str(piece);
    }
    return left;
  }
  std::string text;
  append_vba_text(left, text);
  append_vba_text(right, text);
  return Value::str(text);
}

// A date moved by a number of days stays a date (`d + 1` is the next day, `d - 7` a week before),
// as long as it lands on a whole day; two dates subtracted give the days between them.
Result<Value> date_shifted(Result<Value> sum, bool one_date) {
  if (!one_date || !sum) return sum;
  if (sum->is_integer()) return Value::date(sum->as_integer());
  if (sum->is_float()) return date_of_serial(sum->as_float());
  return sum;
}

// The kind of a numeric result of the operator over operands of kinds a and b (operand_kind), as
// Variant arithmetic gives it: + - * the wider kind (an integer kind widening past its range), /
// and ^ a Double, \ Mod and the bitwise operators an Integer from Bytes, Integers and Booleans,
// else a Long. Dates and everything else keep what they are.
Result<Value> with_result_kind(Result<Value> result, BinaryOp op, uint8_t a, uint8_t b) {
  if (!result || !(result->is_integer() || result->is_float())) return result;
  auto narrow = [](uint8_t k) -> uint8_t { return k == kKindByte || k == kKindInteger ? k : kKindLong; };
  uint8_t kind = kKindPlain;
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul: {
      kind = wider_kind(a, b);
      const uint8_t rank = kIntegerRank[kind];
      if (kind != kKindPlain && rank != 0) {
        if (!result->is_integer()) {
          kind = kKindDouble;
        } else if (result->as_integer() < kRankLow[rank] || result->as_integer() > kRankHigh[rank]) {
          const int64_t r = result->as_integer();
          kind = r >= kIntegerLow && r <= kIntegerHigh ? kKindInteger : r >= kLongLow && r <= kLongHigh ? kKindLong : kKindDouble;
        }
        kind |= kKindVariant;
      }
      break;
    }
    case BinaryOp::Div:
    case BinaryOp::Pow:
      kind = kKindDouble;
      break;
    case BinaryOp::Mod:
    case BinaryOp::IntDiv:
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor:
      kind = integer_division_kind(narrow(a), narrow(b)) | kKindVariant;
      break;
    default:
      return result;
  }
  // A Single result holds a Single's precision, a Currency result four decimal places within
  // Currency's range.
  if (kind == kKindSingle && result->is_float()) result->set_number(static_cast<double>(static_cast<float>(result->as_float())));
  if (kind == kKindCurrency) {
    auto converted = coerce_to_scalar_type(std::move(*result), ScalarType::Currency);
    if (!converted) return converted;
    return with_number_kind(vba_number_result(converted->as_float()), kKindCurrency);
  }
  result->set_number_kind(kind);
  return result;
}

Result<Value> with_number_kind_result(Result<Value> result, uint8_t kind) {
  if (result) *result = with_number_kind(std::move(*result), kind);
  return result;
}

// Whether an ordering satisfies <, <=, > or >= (`op` is one of them): one answer for the operators
// and for Select Case's Is tests.
bool ordering_holds(BinaryOp op, std::strong_ordering order) {
  switch (op) {
    case BinaryOp::Lt: return order < 0;
    case BinaryOp::Le: return order <= 0;
    case BinaryOp::Gt: return order > 0;
    default: return order >= 0;
  }
}

}  // namespace

Result<Value> vba_binary_op(BinaryOp op, Value left, Value right, uint8_t compare_mode) {
  const uint8_t left_kind = operand_kind(left);
  const uint8_t right_kind = operand_kind(right);
  if (left.is_integer() && right.is_integer()) {
    int64_t exact = 0;
    if (vba_integer_arithmetic(op, left.as_integer(), right.as_integer(), exact)) {
      return with_result_kind(Value::integer(exact), op, left_kind, right_kind);
    }
    if (auto fast = integer_operands(op, left.as_integer(), right.as_integer())) {
      return with_result_kind(std::move(*fast), op, left_kind, right_kind);
    }
  }
  // An error value (a cell showing #N/A, CVErr) takes part in no operation: comparing or adding
  // one is a type mismatch, as in VBA; IsError tells it first.
  if (left.is_error() || right.is_error()) [[unlikely]] return fail(kMsgTypeMismatch);
  if (vba_value_has_no_scalar(left) || vba_value_has_no_scalar(right)) [[unlikely]] return fail(kMsgTypeMismatch);
  if (left.is_null() || right.is_null()) {
    if (auto decided = null_result(op, left, right)) return std::move(*decided);
    if (left.is_null()) left = Value::empty();
    if (right.is_null()) right = Value::empty();
  }
  switch (op) {
    case BinaryOp::Add:
      // Two texts join, as with &; any other pair adds as numbers.
      if (left.is_str() && right.is_str()) return concatenate(std::move(left), right);
      return date_shifted(with_result_kind(arithmetic(op, left, right), op, left_kind, right_kind),
                          left.is_date() != right.is_date());
    case BinaryOp::Sub:
      // Two dates subtracted give the days between them as a Double.
      if (left.is_date() && right.is_date()) return with_number_kind_result(arithmetic(op, left, right), kKindDouble);
      return date_shifted(with_result_kind(arithmetic(op, left, right), op, left_kind, right_kind),
                          left.is_date() && !right.is_date());
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Pow:
      return with_result_kind(arithmetic(op, left, right), op, left_kind, right_kind);
    case BinaryOp::Mod:
    case BinaryOp::IntDiv:
      return with_result_kind(integer_division(op, left, right), op, left_kind, right_kind);
    case BinaryOp::Eq:
      return Value::boolean(vba_values_equal(left, right, compare_mode));
    case BinaryOp::Ne:
      return Value::boolean(!vba_values_equal(left, right, compare_mode));
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::Gt:
    case BinaryOp::Ge: {
      auto order = vba_compare_values(left, right, compare_mode);
      if (!order) return fail(std::move(order.error()));
      return Value::boolean(ordering_holds(op, *order));
    }
    case BinaryOp::Concat:
      return concatenate(std::move(left), right);
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor:
      return with_result_kind(logical(op, left, right), op, left_kind, right_kind);
  }
  return fail(kMsgTypeMismatch);  // not reached: the 17 operators are all handled above
}

std::strong_ordering vba_compare_texts(std::string_view a, std::string_view b, uint8_t compare_mode) {
  return compare_texts(a, b, compare_mode);
}

Result<bool> vba_case_matches(const Value& selector, CaseTestKind kind, BinaryOp op, const Value& first,
                              const Value& second, uint8_t compare_mode) {
  switch (kind) {
    case CaseTestKind::Value:
      return vba_values_equal(selector, first, compare_mode);
    case CaseTestKind::Range: {
      auto low = vba_compare_values(selector, first, compare_mode);
      if (!low) return fail(std::move(low.error()));
      if (*low == std::strong_ordering::less) return false;
      auto high = vba_compare_values(selector, second, compare_mode);
      if (!high) return fail(std::move(high.error()));
      return *high != std::strong_ordering::greater;
    }
    case CaseTestKind::Is:
      switch (op) {
        case BinaryOp::Eq:
          return vba_values_equal(selector, first, compare_mode);
        case BinaryOp::Ne:
          return !vba_values_equal(selector, first, compare_mode);
        case BinaryOp::Lt:
        case BinaryOp::Le:
        case BinaryOp::Gt:
        case BinaryOp::Ge: {
          auto order = vba_compare_values(selector, first, compare_mode);
          if (!order) return fail(std::move(order.error()));
          return ordering_holds(op, *order);
        }
        default:
          return false;  // no other operator ever matches
      }
  }
  return false;
}

bool vba_values_equal(const Value& a, const Value& b, uint8_t compare_mode) {
  switch (a.tag()) {
    case ValueTag::Integer:
      if (b.is_integer()) return a.as_integer() == b.as_integer();
      if (b.is_date()) return a.as_integer() == b.as_date();
      if (b.is_float()) return static_cast<double>(a.as_integer()) == b.as_float();
      if (b.is_str()) return number_equals_text(static_cast<double>(a.as_integer()), b.as_str());
      if (b.is_boolean()) return static_cast<double>(a.as_integer()) == boolean_number(b.as_boolean());
      return b.is_empty() && a.as_integer() == 0;
    case ValueTag::Float:
      if (b.is_float()) return a.as_float() == b.as_float();
      if (b.is_integer()) return a.as_float() == static_cast<double>(b.as_integer());
      if (b.is_str()) return number_equals_text(a.as_float(), b.as_str());
      if (b.is_boolean()) return a.as_float() == boolean_number(b.as_boolean());
      if (b.is_date()) return a.as_float() == static_cast<double>(b.as_date());
      return b.is_empty() && a.as_float() == 0.0;
    case ValueTag::Date:
      if (b.is_date()) return a.as_date() == b.as_date();
      if (b.is_integer()) return a.as_date() == b.as_integer();
      if (b.is_float()) return static_cast<double>(a.as_date()) == b.as_float();
      return b.is_empty() && a.as_date() == 0;
    case ValueTag::Str:
      if (b.is_str()) return compare_texts(a.as_str(), b.as_str(), compare_mode) == 0;
      if (b.is_integer() || b.is_float() || b.is_boolean()) return vba_values_equal(b, a, compare_mode);
      return b.is_empty() && a.as_str().empty();
    case ValueTag::Boolean:
      if (b.is_boolean()) return a.as_boolean() == b.as_boolean();
      if (b.is_integer() || b.is_float()) return vba_values_equal(b, a, compare_mode);
      if (b.is_str()) return number_equals_text(boolean_number(a.as_boolean()), b.as_str());
      return b.is_empty() && !a.as_boolean();
    case ValueTag::Empty: {
      if (b.is_empty()) return true;
      if (b.is_str() && b.as_str().empty()) return true;
      auto number = vba_value_to_number(b);
      return number && *number == 0.0;
    }
    case ValueTag::Error:
    case ValueTag::Null:
    case ValueTag::Array:
    case ValueTag::VbaArray:
    case ValueTag::Record:
      return false;
  }
  return false;
}

Result<std::strong_ordering> vba_compare_values(const Value& a, const Value& b, uint8_t compare_mode) {
  if (a.is_str() && b.is_str()) return compare_texts(a.as_str(), b.as_str(), compare_mode);
  // Empty against a text is the empty text.
  if (a.is_empty() && b.is_str()) return compare_texts("", b.as_str(), compare_mode);
  if (b.is_empty() && a.is_str()) return compare_texts(a.as_str(), "", compare_mode);
  auto x = vba_value_to_number(a);
  auto y = vba_value_to_number(b);
  if (x && y) {
    if (std::isnan(*x) || std::isnan(*y)) return fail(kMsgCompareNaN);
    return *x < *y ? std::strong_ordering::less : *x > *y ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
  // A number against a text that is not one: the number comes first.
  if (x && b.is_str()) return std::strong_ordering::less;
  if (y && a.is_str()) return std::strong_ordering::greater;
  const std::string left = a.is_str() ? std::string(a.as_str()) : value_debug_text(a);
  const std::string right = b.is_str() ? std::string(b.as_str()) : value_debug_text(b);
  return compare_texts(left, right, compare_mode);
}

std::strong_ordering compare_cell_values(const Value& a, const Value& b) {
  if (a.is_empty() || b.is_empty()) return !a.is_empty() <=> !b.is_empty();
  if (a.is_integer() && b.is_integer()) return a.as_integer() <=> b.as_integer();
  const bool a_number = a.is_integer() || a.is_float();
  const bool b_number = b.is_integer() || b.is_float();
  if (a_number && b_number) {
    const double x = a.is_integer() ? static_cast<double>(a.as_integer()) : a.as_float();
    const double y = b.is_integer() ? static_cast<double>(b.as_integer()) : b.as_float();
    if (x < y) return std::strong_ordering::less;
    if (x > y) return std::strong_ordering::greater;
    return std::strong_ordering::equal;  // equal, or a NaN is involved
  }
  if (a.is_str() && b.is_str()) return compare_folded(a.as_str(), b.as_str(), /*upper=*/false);
  return compare_folded(vba_value_to_text(a), vba_value_to_text(b), /*upper=*/false);
}

}  // namespace vorpane
