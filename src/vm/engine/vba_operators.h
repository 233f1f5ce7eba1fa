// The VBA binary operators and the two comparison primitives behind them.
//
// The compare mode is the running module's Option Compare: 0 none declared, 1 Binary, 2 Text.
// Only 2 compares texts after full Unicode upper-casing; 0 and 1 compare them byte by byte, which
// for UTF-8 is the order of the characters' code points ("B" before "a").
#pragma once

#include "parser/expr.h"
#include "parser/stmt.h"
#include "types/result.h"
#include "types/value.h"

#include <compare>
#include <cstdint>
#include <string_view>

namespace vorpane {

inline constexpr uint8_t kCompareNone = 0;
inline constexpr uint8_t kCompareBinary = 1;
inline constexpr uint8_t kCompareText = 2;

// The exact shortcut for two Integers of +, - and *: where the double arithmetic these operators
// are defined by is exact (operands below 2^52, products below 2^53), the integer result is the
// same, so it is computed directly. False when the shortcut does not apply.
[[gnu::always_inline]] inline bool vba_integer_arithmetic(BinaryOp op, int64_t a, int64_t b, int64_t& out) noexcept {
  constexpr int64_t k52 = int64_t{1} << 52;
  constexpr int64_t k53 = int64_t{1} << 53;
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
      if (a <= -k52 || a >= k52 || b <= -k52 || b >= k52) return false;
      out = op == BinaryOp::Add ? a + b : a - b;
      return true;
    case BinaryOp::Mul: {
      int64_t p = 0;
      if (__builtin_mul_overflow(a, b, &p) || p <= -k53 || p >= k53) return false;
      out = p;
      return true;
    }
    default:
      return false;
  }
}

// A comparison (=, <>, <, <=, >, >=) of two Integers, whatever their kinds: equality exact, order
// through doubles as every other numeric comparison (two LongLongs past 2^53 that round to one
// double are neither less nor greater). False for any other operator.
[[gnu::always_inline]] inline bool vba_integer_comparison(BinaryOp op, int64_t a, int64_t b, bool& out) noexcept {
  const auto x = static_cast<double>(a);
  const auto y = static_cast<double>(b);
  switch (op) {
    case BinaryOp::Eq: out = a == b; return true;
    case BinaryOp::Ne: out = a != b; return true;
    case BinaryOp::Lt: out = x < y; return true;
    case BinaryOp::Le: out = x <= y; return true;
    case BinaryOp::Gt: out = x > y; return true;
    case BinaryOp::Ge: out = x >= y; return true;
    default: return false;
  }
}

// One of the 17 operators on two values (both taken over). Null propagates (Concat treats a lone
// Null as Empty; And/Or let a decisive Boolean through). Arithmetic is done in doubles and gives
// an Integer when the result is integral and within 2^63, except that + of two texts joins them as
// & does; Mod, \ and the bitwise forms of And, Or
// and Xor work on operands rounded half to even. Fails with "Type mismatch", "Division by zero",
// "Overflow", "Cannot compare NaN values" or a conversion message.
Result<Value> vba_binary_op(BinaryOp op, Value left, Value right, uint8_t compare_mode);

// Two texts in the given compare mode (StrComp's order too).
std::strong_ordering vba_compare_texts(std::string_view a, std::string_view b, uint8_t compare_mode);

// Equality of =, <> and Select Case. Numbers compare across Integer, Float and Date (but a Date
// never equals a Float); a Boolean compares with a number as -1 or 0; a number (or Boolean) equals
// a text that reads as that number (vba_text_to_number), never another text; Empty equals
// zero-like values and the empty text; Error, Null and arrays equal nothing. Never fails.
bool vba_values_equal(const Value& a, const Value& b, uint8_t compare_mode);

// Whether a Case test matches the selector, which is always the left operand: a Value or an Is
// test compares it with `first` (Is by its operator), a Range (`first` To `second`) by both bounds.
// Fails as vba_compare_values fails.
Result<bool> vba_case_matches(const Value& selector, CaseTestKind kind, BinaryOp op, const Value& first,
                              const Value& second, uint8_t compare_mode);

// Ordering of <, <=, >, >=: two texts as texts; otherwise numerically when both convert ("Cannot
// compare NaN values" when one is NaN); a number before a text that is not one; otherwise by text,
// a non-text side by its debug text.
Result<std::strong_ordering> vba_compare_values(const Value& a, const Value& b, uint8_t compare_mode);

// Ascending order of cell values for sorting: Empty first, numbers numerically (NaN equal to
// anything numeric), texts lower-cased byte-wise, every other pair by lower-cased VBA text.
std::strong_ordering compare_cell_values(const Value& a, const Value& b);

}  // namespace vorpane
