// Math functions: numeral systems. ROMAN and ARABIC write and read classic Roman numerals from 1 to
// 3999 (ARABIC accepts exactly what ROMAN writes); BASE and DECIMAL write and read positional
// digits in radix 2 to 36, the number held as an unsigned 64-bit integer.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

struct RomanNumeral {
  int value;
  std::string_view text;
};

constexpr RomanNumeral kRomanNumeralTable[] = {
    {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
    {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"},
};

constexpr int kMaxRoman = 3999;
constexpr double kMaxRomanForm = 4;
constexpr double kMaxBaseMinLength = 255;
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A whole number from 1 to 3999 as a classic numeral.
std::string format_roman(int number) {
  std::string out;
  for (const RomanNumeral& row : kRomanNumeralTable) {
    while (number >= row.value) {
      out += row.text;
      number -= row.value;
    }
  }
  return out;
}

// The value of a single Roman digit (the one-letter rows of the table); 0 for any other character.
int roman_digit_value(char c) {
  for (const RomanNumeral& row : kRomanNumeralTable) {
    if (row.text.size() == 1 && row.text[0] == c) return row.value;
  }
  return 0;
}

// The value of a digit character in any radix up to 36, letters in either case; 36 for others.
unsigned positional_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  return 36;
}

bool is_whole_in(double x, double lo, double hi) {
  return std::isfinite(x) && std::trunc(x) == x && x >= lo && x <= hi;
}

Result<std::string> eval_text_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_text(*v);
}

// Every valid form gives the same classic numeral.
FormulaResult fn_roman(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  if (!is_whole_in(*number, 1, kMaxRoman)) return Value::error(ErrorCode::Value);
  if (args.size() == 2) {
    auto form = eval_number_arg(args[1], cells);
    if (!form) return fail(std::move(form.error()));
    if (!is_whole_in(*form, 0, kMaxRomanForm)) return Value::error(ErrorCode::Value);
  }
  return Value::str(format_roman(static_cast<int>(*number)));
}

// Reads a numeral with the subtractive rule, then accepts it only if ROMAN would write it so:
// IIII, IC, VX and MMMM are refused.
FormulaResult fn_arabic(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  std::string upper = std::move(*text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.empty()) return Value::error(ErrorCode::Value);
  int sum = 0;
  for (size_t i = 0; i < upper.size(); ++i) {
    const int v = roman_digit_value(upper[i]);
    if (v == 0) return Value::error(ErrorCode::Value);
    const int next = i + 1 < upper.size() ? roman_digit_value(upper[i + 1]) : 0;
    sum += v < next ? -v : v;
    // The running value stays far from overflow: beyond this the text cannot be classic anyway.
    if (sum > 1'000'000) return Value::error(ErrorCode::Value);
  }
  if (sum < 1 || sum > kMaxRoman || format_roman(sum) != upper) return Value::error(ErrorCode::Value);
  return Value::integer(sum);
}

FormulaResult fn_base(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  auto radix = eval_number_arg(args[1], cells);
  if (!radix) return fail(std::move(radix.error()));
  double min_length = 0;
  if (args.size() == 3) {
    auto length = eval_number_arg(args[2], cells);
    if (!length) return fail(std::move(length.error()));
    min_length = *length;
  }
  const auto u = whole_number_u64(*number);
  // A length above 255 is refused rather than building a text of any size asked for.
  if (!u || !(*radix >= 2 && *radix <= 36) || !is_whole_in(min_length, 0, kMaxBaseMinLength)) {
    return Value::error(ErrorCode::Num);
  }
  const auto r = static_cast<uint64_t>(*radix);
  std::string digits;
  uint64_t rest = *u;
  do {
    digits += kDigits[rest % r];
    rest /= r;
  } while (rest != 0);
  std::reverse(digits.begin(), digits.end());
  const auto width = static_cast<size_t>(min_length);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return Value::str(digits);
}

FormulaResult fn_decimal(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto radix = eval_number_arg(args[1], cells);
  if (!radix) return fail(std::move(radix.error()));
  if (!is_whole_in(*radix, 2, 36)) return Value::error(ErrorCode::Num);
  const auto r = static_cast<uint64_t>(*radix);
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Value::error(ErrorCode::Num);
  uint64_t u = 0;
  for (char c : digits) {
    const unsigned d = positional_digit_value(c);
    if (d >= r) return Value::error(ErrorCode::Num);
    if (__builtin_mul_overflow(u, r, &u) || __builtin_add_overflow(u, uint64_t{d}, &u)) {
      return Value::error(ErrorCode::Num);
    }
  }
  return formula_number_value(static_cast<double>(u));
}

constexpr FunctionEntry kMathNumeralFunctions[] = {
    {"ROMAN", Arity::between(1, 2), fn_roman},
    {"ARABIC", Arity::exactly(1), fn_arabic},
    {"BASE", Arity::between(2, 3), fn_base},
    {"DECIMAL", Arity::exactly(2), fn_decimal},
};

}  // namespace

FunctionTable math_numeral_functions() { return kMathNumeralFunctions; }

}  // namespace vorpane
