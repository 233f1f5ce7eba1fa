/*
 * Turns worksheet values into numbers and truth values, compares them, and packs lists of values
 * into one value and back. Texts pass through a chain of readers, a plain decimal first, then a
 * number as a cell shows it, a mixed fraction, and last a date or time; the first that succeeds
 * decides. The readers signal failure with an empty optional, which formula_value_to_number turns
 * into an error message. Date texts also depend on the thread's date system.
 */
#include "types/coercion.h"

#include "types/serial_date.h"
#include "types/sheet_date_text.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <cmath>

namespace vorpane {
namespace {

constexpr char kMsgTextNotNumber[] = "Cannot convert '{}' to a number";
constexpr char kMsgArrayNotNumber[] = "Cannot convert array to number";
constexpr char kMsgRecordNotNumber[] = "Cannot convert record to number";

// Folding A to Z never changes a length, so unequal sizes settle it at once. Bytes outside ASCII
// must match exactly, so accented letters differing in case stay unequal.
bool ascii_case_insensitive_eq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A number text as a cell shows it: "  12% ", "$1,000", "-$5", "(100)"; nothing when it is none.
std::optional<double> read_shown_number(std::string_view text) {
  std::string_view t = trim_unicode_whitespace(text);
  bool negative = false;
  // Parentheses come off before the percent sign, so "(5%)" reads as -0.05, while "(5)%" keeps its
  // parentheses and does not read.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = trim_unicode_whitespace(t.substr(1, t.size() - 2));
  }
  bool percent = false;
  if (!t.empty() && t.back() == '%') {
    percent = true;
    t = trim_unicode_whitespace(t.substr(0, t.size() - 1));
  }
  // A sign and a currency sign in either order: "-$5", "$-5".
  bool sign_seen = false;
  bool currency_seen = false;
  while (!t.empty()) {
    // Parentheses already made the number negative, so a sign inside them is not consumed here and
    // the check after the loop refuses "(-5)".
    if (!sign_seen && !negative && (t.front() == '-' || t.front() == '+')) {
      negative = t.front() == '-';
      sign_seen = true;
    } else if (!currency_seen && t.front() == '$') {
      currency_seen = true;
    } else {
      break;
    }
    t.remove_prefix(1);
  }
  // A sign still in front is a second one ("--5") or one inside parentheses; it is refused here
  // rather than left to the parser.
  if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
  std::optional<double> x;
  if (t.find(',') == std::string_view::npos) {
    x = parse_float_strict(t);
  } else {
    std::string digits;
    digits.reserve(t.size());
    for (char c : t) {
      if (c != ',') digits.push_back(c);
    }
    x = parse_float_strict(digits);
  }
  // A text too large for a double, or one naming an infinity or NaN, is no number for a cell.
  if (!x || !std::isfinite(*x)) return std::nullopt;
  const double magnitude = percent ? *x / 100 : *x;
  return negative ? -magnitude : magnitude;
}

}  // namespace

namespace {

// A mixed fraction: a whole number, spaces and a fraction ("3 1/2", "-1 1/4", "0 3/8"); nothing
// for anything else (a fraction alone, "1/2", reads as a date).
std::optional<double> read_mixed_fraction(std::string_view text) {
  std::string_view t = trim_unicode_whitespace(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Takes a run of digits off the front of `t`. At most 15 are accepted, which keeps the value
  // below 2^53 and therefore exact in a double.
  const auto digits = [&t]() -> std::optional<double> {
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    if (n == 0 || n > 15) return std::nullopt;
    double v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (t[i] - '0');
    t.remove_prefix(n);
    return v;
  };
  const auto whole = digits();
  // The space is required: it separates "3 1/2" from "31/2", and "1/2" stops here so that the date
  // reader can have it.
  if (!whole || t.empty() || t.front() != ' ') return std::nullopt;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  const auto numerator = digits();
  if (!numerator || t.empty() || t.front() != '/') return std::nullopt;
  t.remove_prefix(1);
  const auto denominator = digits();
  // Nothing may follow the denominator, and a zero one is refused before the division.
  if (!denominator || !t.empty() || *denominator == 0) return std::nullopt;
  // The sign covers the whole sum: "-1 1/4" gives 1 + 0.25, then -1.25.
  const double magnitude = *whole + *numerator / *denominator;
  return negative ? -magnitude : magnitude;
}

}  // namespace

// Dates come last, so a text that also reads as a number or a mixed fraction never becomes a
// serial.
std::optional<double> read_number_text(std::string_view text) {
  if (auto x = read_shown_number(text)) return x;
  if (auto x = read_mixed_fraction(text)) return x;
  const std::optional<SheetDateTime> read = read_sheet_date_time(text);
  if (!read) return std::nullopt;
  double serial = 0;
  if (read->date) {
    int64_t day = *read->date;
    if (thread_date1904()) {
      // The day read counts from the 1900 system; shifting it to 1904 can take it below zero, a
      // date that system cannot hold.
      day -= kDays1900To1904;
      if (day < 0) return std::nullopt;
    }
    serial = static_cast<double>(day);
  }
  // A time without a date leaves the serial at 0, so noon alone gives 0.5; with a date it adds to
  // the day.
  return serial + read->time.value_or(0.0);
}

// Empty and Null count as 0 and TRUE as 1, but an empty text is not Empty: it goes through the
// readers like other texts.
Result<double> formula_value_to_number(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return static_cast<double>(v.as_integer());
    case ValueTag::Float:
      return v.as_float();
    case ValueTag::Str: {
      // Plain digits, most numeric texts, read without the steps of a shown number.
      if (auto number = parse_float_strict(v.as_str()); number && std::isfinite(*number)) return *number;
      if (auto number = read_number_text(v.as_str())) return *number;
      return fail(fmt::format(kMsgTextNotNumber, v.as_str()));
    }
    case ValueTag::Boolean:
      return v.as_boolean() ? 1.0 : 0.0;
    case ValueTag::Date:
      return static_cast<double>(v.as_date());
    case ValueTag::Error:
      // The error's own text, so callers can turn it back into the error value.
      return fail(std::string(error_code_text(v.as_error())));
    case ValueTag::Empty:
    case ValueTag::Null:
      return 0.0;
    case ValueTag::Array:
    case ValueTag::VbaArray:
      return fail(kMsgArrayNotNumber);
    case ValueTag::Record:
      return fail(kMsgRecordNotNumber);
  }
  // Reached only if the tag is none of the enumerators above.
  return fail(kMsgRecordNotNumber);
}

// Judges a value without converting it: any non-empty text is true, "0" and "FALSE" included, and
// a date is true even at serial 0, unlike the integer 0.
bool formula_value_is_truthy(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return v.as_integer() != 0;
    case ValueTag::Float:
      return v.as_float() != 0.0;  // NaN compares unequal, so it is true
    case ValueTag::Str:
      return !v.as_str().empty();
    case ValueTag::Boolean:
      return v.as_boolean();
    case ValueTag::Date:
    case ValueTag::Record:
      return true;
    case ValueTag::Array:
      return !v.as_array().empty();
    case ValueTag::VbaArray:
      return !v.as_vba_array().elements.empty();
    case ValueTag::Error:
    case ValueTag::Empty:
    case ValueTag::Null:
      return false;
  }
  return false;
}

// Integers, floats and dates compare by numeric value across their types; other kinds match only
// their own. TRUE therefore does not equal 1, nor the text "1" the number 1.
bool formula_values_equal(const Value& a, const Value& b) {
  switch (a.tag()) {
    case ValueTag::Integer:
      if (b.is_integer()) return a.as_integer() == b.as_integer();
      if (b.is_date()) return a.as_integer() == b.as_date();
      // The integer is rounded to a double first, so past 2^53 neighbouring integers can equal the
      // same float.
      if (b.is_float()) return static_cast<double>(a.as_integer()) == b.as_float();
      return false;
    case ValueTag::Float:
      if (b.is_integer()) return a.as_float() == static_cast<double>(b.as_integer());
      if (b.is_float()) return a.as_float() == b.as_float();
      if (b.is_date()) return a.as_float() == static_cast<double>(b.as_date());
      return false;
    case ValueTag::Str:
      return b.is_str() && ascii_case_insensitive_eq(a.as_str(), b.as_str());
    case ValueTag::Boolean:
      return b.is_boolean() && a.as_boolean() == b.as_boolean();
    case ValueTag::Date:
      if (b.is_integer()) return a.as_date() == b.as_integer();
      if (b.is_date()) return a.as_date() == b.as_date();
      if (b.is_float()) return static_cast<double>(a.as_date()) == b.as_float();
      return false;
    case ValueTag::Empty:
      return b.is_empty();
    // These never equal anything, not even themselves, so a lookup for an error value or an array
    // finds no match.
    case ValueTag::Error:
    case ValueTag::Null:
    case ValueTag::Array:
    case ValueTag::VbaArray:
    case ValueTag::Record:
      return false;
  }
  return false;
}

// A scalar becomes a list of one, Empty included. A VBA array yields its elements alone, without
// its bounds.
std::vector<Value> value_into_values(Value v) {
  if (v.is_array()) return v.take_array();
  if (v.is_vba_array()) return v.take_vba_array().elements;
  std::vector<Value> out;
  out.push_back(std::move(v));
  return out;
}

// A single value comes back bare, so a one-element array passed through value_into_values and back
// returns as a scalar, and an empty one as Empty.
Value values_into_value(std::vector<Value> values) {
  if (values.empty()) return Value::empty();
  if (values.size() == 1) return std::move(values.front());
  return Value::array(std::move(values));
}

Value grid_into_value(std::vector<Value> values, size_t cols) {
  if (values.empty()) return Value::error(ErrorCode::Calc);
  // A 1 by 1 result collapses to its value, and `cols` is not used.
  if (values.size() == 1) return std::move(values.front());
  return Value::array_grid(std::move(values), cols);
}

}  // namespace vorpane
