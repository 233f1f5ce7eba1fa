// Engineering functions: whole numbers between decimal and binary, octal or hexadecimal digit
// texts (negative numbers as the ten-digit two's complement of the radix's width), and the bitwise
// functions on whole numbers from 0 to 2^48 - 1.
#include "formula/formula_eval.h"
#include "formula/functions/engineering_radix.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorpane {
namespace {

// Reads digit texts into a signed 64-bit integer and writes such integers back as digits, so a
// conversion between two radixes is a parse followed by a format. Both halves share the width and
// range helpers, which keeps their limits and their two's complement rule in step. The bit
// functions do not use digit texts: they check their operands through bit_operand and work on the
// integers directly. One evaluator serves several functions, and the selector in kRadixFunctions
// tells it the radix, operation or direction.
constexpr int kMaxDigits = 10;
// 281474976710655, well inside the integers a double holds exactly, so comparing against it as a
// double loses nothing.
constexpr int64_t kMaxBitValue = (int64_t{1} << 48) - 1;

// Ten digits of 1, 3 or 4 bits each. Any radix other than 2 or 8 is treated as 16.
int width_bits(int radix) { return radix == 2 ? 10 : radix == 8 ? 30 : 40; }
// The lowest value with the sign bit set: -512 for binary, -536870912 for octal, -549755813888 for
// hexadecimal. The largest is one less in size, such as 511.
int64_t smallest(int radix) { return -(int64_t{1} << (width_bits(radix) - 1)); }
int64_t largest(int radix) { return (int64_t{1} << (width_bits(radix) - 1)) - 1; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // Above every radix in use, so the caller's single test `d >= radix` rejects foreign characters
  // and too large digits alike.
  return 99;
}

}  // namespace

// Yields nothing for an empty, overlong, malformed or out-of-range text; the evaluators turn that
// into #NUM!.
std::optional<int64_t> parse_radix_digits(const Value& value, int radix) {
  const std::string text_owned = formula_value_to_text(value);
  std::string_view text = trim_unicode_whitespace(text_owned);
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Catches a lone "-" too. The length is counted without the sign, and ten digits at most keep
  // the magnitude below 2^40, so the loop cannot overflow.
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : text) {
    const int d = digit_value(c);
    if (d >= radix) return std::nullopt;
    magnitude = magnitude * radix + d;
  }
  if (negative) {
    // An explicit minus is held to the same range: binary "-1000000000" is -512 and passes,
    // "-1000000001" is -513 and does not.
    if (-magnitude < smallest(radix)) return std::nullopt;
    return -magnitude;
  }
  // Only a full ten-digit text can have its sign bit set, which shows as a first digit in the
  // upper half of the radix. Hexadecimal "FFFFFFFFFF" is 2^40 - 1, minus 2^40, so -1; with nine
  // F's it stays positive.
  if (text.size() == kMaxDigits && digit_value(text.front()) >= radix / 2) {
    return magnitude - (int64_t{1} << width_bits(radix));
  }
  return magnitude;
}

std::optional<std::string> format_radix_digits(int64_t number, int radix, std::optional<int64_t> places) {
  if (number < smallest(radix) || number > largest(radix)) return std::nullopt;
  const bool negative = number < 0;
  // Adding 2^width gives the two's complement pattern: -1 in binary becomes 1023, ten ones. The
  // sign bit guarantees that a negative number fills all ten digits.
  uint64_t n = static_cast<uint64_t>(negative ? number + (int64_t{1} << width_bits(radix)) : number);
  std::string digits;
  // The body runs before the test so that 0 still produces "0".
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[n % static_cast<uint64_t>(radix)]);
    n /= static_cast<uint64_t>(radix);
  } while (n != 0);
  // A negative number always shows all its digits: places are ignored.
  if (!places || negative) return digits;
  // This also protects the subtraction below, which is unsigned. For 9, binary "1001", 3 places
  // are refused, while 6 give "001001".
  if (*places < 1 || *places > kMaxDigits || *places < static_cast<int64_t>(digits.size())) return std::nullopt;
  return std::string(static_cast<size_t>(*places) - digits.size(), '0') + digits;
}

namespace {

// The places argument, truncated: absent with one argument; #NUM! (as `invalid`) for a count that
// is not finite or is negative; a failure message of evaluation or conversion.
struct Places {
  std::optional<int64_t> count;
  // Kept apart from a failed Result because it becomes a #NUM! value, not a message.
  bool invalid = false;
};
Result<Places> eval_places_arg(FormulaArgs args, const SheetCells& cells) {
  if (args.size() < 2) return Places{};
  auto x = eval_number_arg(args[1], cells);
  if (!x) return fail(std::move(x.error()));
  // The sign is tested before truncation, so -0.5 is invalid although it would truncate to 0.
  if (!std::isfinite(*x) || *x < 0) return Places{std::nullopt, true};
  // Very large counts are capped before the cast, which is undefined for values outside int64_t.
  // The cap is still above kMaxDigits, so format_radix_digits refuses it for non-negative numbers
  // and ignores it for negative ones.
  return Places{*x > 1e6 ? int64_t{1'000'000} : static_cast<int64_t>(std::trunc(*x)), false};
}

Value digits_value(const std::optional<std::string>& digits) { return digits ? Value::str(*digits) : num_error(); }

// DEC2BIN, DEC2OCT, DEC2HEX: the radix in `value`.
FormulaResult eval_dec_to_radix(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const int radix = static_cast<int>(selector.value);
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x)) return num_error();
  const double whole = std::trunc(*x);
  // Checked while still a double, before the cast, and before the places are evaluated: a number
  // out of range gives #NUM! whatever the second argument holds. Truncation comes first, so -512.9
  // still fits binary.
  if (whole < static_cast<double>(smallest(radix)) || whole > static_cast<double>(largest(radix))) return num_error();
  auto places = eval_places_arg(args, cells);
  if (!places) return fail(std::move(places.error()));
  if (places->invalid) return num_error();
  return digits_value(format_radix_digits(static_cast<int64_t>(whole), radix, places->count));
}

// BIN2DEC, OCT2DEC, HEX2DEC: the radix in `value`.
FormulaResult eval_radix_to_dec(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  // The value is not converted to a number here, since parse_radix_digits works on its text and
  // "FF" is no decimal number.
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return fail(std::move(v.error()));
  const std::optional<int64_t> n = parse_radix_digits(*v, static_cast<int>(selector.value));
  return n ? Value::integer(*n) : num_error();
}

// BIN2OCT and the other five: the from radix in `value`, the to radix in `second`.
FormulaResult eval_radix_to_radix(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return fail(std::move(v.error()));
  const std::optional<int64_t> n = parse_radix_digits(*v, static_cast<int>(selector.value));
  if (!n) return num_error();
  auto places = eval_places_arg(args, cells);
  if (!places) return fail(std::move(places.error()));
  if (places->invalid) return num_error();
  // The target's range applies now: hexadecimal "200" is 512 and too large for binary, while
  // "FFFFFFFFFF" is -1 and becomes ten ones.
  return digits_value(format_radix_digits(*n, static_cast<int>(selector.second), places->count));
}

// One operand of the bit functions: a message, #VALUE! or #NUM! as a Value, or the whole number.
std::variant<std::string, Value, int64_t> bit_operand(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return std::move(v.error());
  auto x = formula_value_to_number(*v);
  if (!x) return Value::error(ErrorCode::Value);
  // Limits are tested before truncation: 5.9 becomes 5, but -0.5 is #NUM!.
  if (!std::isfinite(*x) || *x < 0 || *x > static_cast<double>(kMaxBitValue)) return num_error();
  return static_cast<int64_t>(std::trunc(*x));
}

// BITAND (value 0), BITOR (1), BITXOR (2).
FormulaResult eval_bitwise_op(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  int64_t operands[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    auto operand = bit_operand(args[i], cells);
    if (auto* message = std::get_if<std::string>(&operand)) return fail(std::move(*message));
    if (auto* value = std::get_if<Value>(&operand)) return std::move(*value);
    operands[i] = std::get<int64_t>(operand);
  }
  // For 13 and 25 the results are 9, 29 and 20.
  switch (selector.value) {
    case 0: return Value::integer(operands[0] & operands[1]);
    case 1: return Value::integer(operands[0] | operands[1]);
    default: return Value::integer(operands[0] ^ operands[1]);
  }
}

// BITLSHIFT (flag true) and BITRSHIFT (false); a negative amount reverses the direction.
FormulaResult eval_bit_shift(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto operand = bit_operand(args[0], cells);
  if (auto* message = std::get_if<std::string>(&operand)) return fail(std::move(*message));
  if (auto* value = std::get_if<Value>(&operand)) return std::move(*value);
  const int64_t number = std::get<int64_t>(operand);
  auto v = eval_formula_expr(args[1], cells);
  if (!v) return fail(std::move(v.error()));
  auto amount = formula_value_to_number(*v);
  if (!amount) return Value::error(ErrorCode::Value);
  // Unlike the operand, a fractional amount is refused rather than truncated.
  if (!std::isfinite(*amount) || std::trunc(*amount) != *amount || std::fabs(*amount) > 53) return num_error();
  int64_t shift = static_cast<int64_t>(*amount);
  bool left = selector.flag;
  // BITLSHIFT of 13 by -2 becomes a right shift by 2, giving 3.
  if (shift < 0) {
    left = !left;
    shift = -shift;
  }
  // An operand has at most 48 bits, so nothing remains from 48 on.
  if (!left) return Value::integer(shift >= 48 ? 0 : number >> shift);
  if (shift > 47) return num_error();
  const int64_t result = number << shift;
  if (result > kMaxBitValue) return num_error();
  return Value::integer(result);
}

// `value` and `second` hold radixes for the conversions, but `value` picks the operation for
// BITAND, BITOR and BITXOR.
constexpr FunctionEntry kRadixFunctions[] = {
    {"DEC2BIN", Arity::between(1, 2), eval_dec_to_radix, {.value = 2}},
    {"DEC2OCT", Arity::between(1, 2), eval_dec_to_radix, {.value = 8}},
    {"DEC2HEX", Arity::between(1, 2), eval_dec_to_radix, {.value = 16}},
    {"BIN2DEC", Arity::exactly(1), eval_radix_to_dec, {.value = 2}},
    {"OCT2DEC", Arity::exactly(1), eval_radix_to_dec, {.value = 8}},
    {"HEX2DEC", Arity::exactly(1), eval_radix_to_dec, {.value = 16}},
    {"BIN2OCT", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 2, .second = 8}},
    {"BIN2HEX", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 2, .second = 16}},
    {"OCT2BIN", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 8, .second = 2}},
    {"OCT2HEX", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 8, .second = 16}},
    {"HEX2BIN", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 16, .second = 2}},
    {"HEX2OCT", Arity::custom(1, 2, "base conversion requires 1 or 2 arguments"), eval_radix_to_radix,
     {.value = 16, .second = 8}},
    {"BITAND", Arity::exactly(2), eval_bitwise_op, {.value = 0}},
    {"BITOR", Arity::exactly(2), eval_bitwise_op, {.value = 1}},
    {"BITXOR", Arity::exactly(2), eval_bitwise_op, {.value = 2}},
    {"BITLSHIFT", Arity::exactly(2), eval_bit_shift, {.flag = true}},
    {"BITRSHIFT", Arity::exactly(2), eval_bit_shift, {.flag = false}},
};

}  // namespace

FunctionTable radix_functions() { return kRadixFunctions; }

}  // namespace vorpane
