// Numbers as the package parts write them in attributes and cell values.
#pragma once

#include "types/value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vorpane {

// The powers of ten exact in a double that the short number readings divide by.
inline constexpr double kPartPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// An optional leading '+' and one or more ASCII digits, nothing else, within T's range.
template <class T>
[[gnu::always_inline]] inline std::optional<T> parse_part_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (uint64_t{std::numeric_limits<T>::max()} - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

// An optional sign, then digits with an optional fraction and exponent, or inf, infinity or nan in
// any letter case; no spaces. The nearest double.
std::optional<double> parse_part_float(std::string_view text);

// A parsed number as a cell value: whole numbers of magnitude at most 2^63 are Integers (saturating
// at the top), everything else, infinities and NaN included, a Float.
inline Value part_number_value(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (x - std::trunc(x) == 0 && std::fabs(x) <= kTwo63) {
    if (x >= kTwo63) return Value::integer(std::numeric_limits<int64_t>::max());
    return Value::integer(static_cast<int64_t>(x));
  }
  return Value::number(x);
}

// The cell value of a plain number, "-"? digits ("." digits)? with at most 15 digits in all, read in one
// pass: exactly part_number_value of what parse_part_float reads (the digits as a whole number are exact
// in a double, and so is a power of ten up to 10^15, so their quotient is the nearest double). With 15
// digits at most, that quotient is a whole number exactly when every digit after the point is 0: one
// that is not lies at least 10^-15 times its magnitude from the nearest whole number, far more than
// half the spacing of doubles there. False, with `out` untouched, for any other text.
[[gnu::always_inline]] inline bool parse_part_plain_number(std::string_view text, Value& out) {
  const char* p = text.data();
  const size_t n = text.size();
  const size_t start = n != 0 && p[0] == '-' ? 1 : 0;
  if (n - start == 0 || n - start > 16) return false;
  uint64_t value = 0;
  uint64_t whole = 0;        // the digits before the point
  size_t point = 0;          // offset of the '.', 0 when there is none (it never stands first)
  unsigned fraction = 0;     // OR of the digits after the point
  for (size_t i = start; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
    if (digit <= 9) {
      value = value * 10 + digit;
      if (point != 0) fraction |= digit;
    } else if (p[i] == '.' && point == 0 && i > start && i + 1 < n) {
      point = i;
      whole = value;
    } else {
      return false;
    }
  }
  if (point == 0) {
    if (n - start > 15) return false;
    whole = value;
  } else if (fraction != 0) {
    const double x = static_cast<double>(value) / kPartPowersOfTen[n - point - 1];
    out = Value::number(start == 1 ? -x : x);
    return true;
  }
  const auto integer = static_cast<int64_t>(whole);
  out = Value::integer(start == 1 ? -integer : integer);
  return true;
}

}  // namespace vorpane
