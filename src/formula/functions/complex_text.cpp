/*
 * Converts worksheet values to complex numbers and writes complex numbers back as text. The two
 * functions that take an expression evaluate it and pass the value to their value-based
 * counterparts, so a caller that needs both the number and the letter can evaluate once and use
 * those directly. ComplexNumber does not hold the unit letter: it must be fetched separately and
 * handed to format_complex.
 */
#include "formula/functions/complex_text.h"

#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <cmath>
#include <fmt/format.h>
#include <optional>

namespace vorpane {

namespace {

// One signed part of the imaginary text: "+" and "-" alone stand for 1 and -1.
std::optional<double> read_imaginary(std::string_view text) {
  // A bare sign arrives here when the unit follows it directly: "3-i" loses its letter, splits
  // into "3" and "-", and the second part reads as -1.
  if (text == "+") return 1.0;
  if (text == "-") return -1.0;
  return parse_float_strict(text);
}

}  // namespace

Result<ComplexNumber> parse_complex_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto value = eval_formula_expr(arg, cells);
  if (!value) return fail(std::move(value.error()));
  return parse_complex_value(*value);
}

Result<ComplexNumber> parse_complex_value(const Value& value) {
  if (value.is_error()) return error_failure(value.as_error());
  const std::string raw = formula_value_to_text(value);
  const std::string_view trimmed = trim_unicode_whitespace(raw);
  std::string text;
  text.reserve(trimmed.size());
  // Dropping inner blanks lets "3 + 4i" read as "3+4i". Only the plain space is dropped, so a tab
  // between the parts stays in the text.
  for (char c : trimmed) {
    if (c != ' ') text.push_back(c);
  }
  if (text.empty()) return error_failure(ErrorCode::Num);
  const char last = text.back();
  if (last != 'i' && last != 'j') {
    const std::optional<double> re = parse_float_strict(text);
    if (!re) return error_failure(ErrorCode::Num);
    return ComplexNumber{*re, 0};
  }
  const std::string_view body = std::string_view(text).substr(0, text.size() - 1);
  if (body.empty() || body == "+") return ComplexNumber{0, 1};
  if (body == "-") return ComplexNumber{0, -1};
  // Searching from index 1 leaves a leading sign with the first number: "-3+4" splits at index 2
  // into -3 and "+4". With no later sign, the whole body is the imaginary part.
  const size_t split = body.find_first_of("+-", 1);
  if (split == std::string_view::npos) {
    const std::optional<double> im = parse_float_strict(body);
    if (!im) return error_failure(ErrorCode::Num);
    return ComplexNumber{0, *im};
  }
  const std::optional<double> re = parse_float_strict(body.substr(0, split));
  if (!re) return error_failure(ErrorCode::Num);
  const std::optional<double> im = read_imaginary(body.substr(split));
  if (!im) return error_failure(ErrorCode::Num);
  return ComplexNumber{*re, *im};
}

Result<char> complex_arg_suffix(const FormulaExpr& first, const SheetCells& cells) {
  auto value = eval_formula_expr(first, cells);
  if (!value) return fail(std::move(value.error()));
  return complex_value_suffix(*value);
}

char complex_value_suffix(const Value& value) {
  // Read past the white space that reading the argument trims too, so "3+4j " keeps its j.
  const std::string text = formula_value_to_text(value);
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // Only the last character is examined, so text that is no complex number still yields a letter.
  return !trimmed.empty() && (trimmed.back() == 'j' || trimmed.back() == 'J') ? 'j' : 'i';
}

std::string format_complex_component(double x) {
  if (x == 0) return "0";
  // Fifteen significant digits, as a number turns into text anywhere in a formula: a sum such as
  // 0.1+0.2 shows 0.3, not the float's last digits.
  return formula_number_text(x);
}

std::string format_complex(const ComplexNumber& z, char letter) {
  if (z.im == 0) return format_complex_component(z.re);
  // The magnitude is written without its sign, which is added below. For 3-4i this is "4i", joined
  // as "3" + "-" + "4i"; a magnitude of exactly 1 leaves just the letter.
  const std::string imaginary =
      std::fabs(z.im) == 1 ? std::string(1, letter) : format_complex_component(std::fabs(z.im)) + letter;
  const bool negative = z.im < 0;
  if (z.re == 0) return negative ? "-" + imaginary : imaginary;
  return format_complex_component(z.re) + (negative ? "-" : "+") + imaginary;
}

}  // namespace vorpane
