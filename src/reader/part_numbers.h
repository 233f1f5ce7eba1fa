// Numbers as the package parts write them in attributes and cell values.
#pragma once

#include "types/value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vorpane {

// The powers of ten exact in a double: the short number readings multiply or divide by them.
inline constexpr double kPartPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An optional leading '+' and one or more ASCII digits, nothing else, within T's range.
template <class T>
[[gnu::always_inline]] inline std::optional<T> parse_part_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  if (text.size() <= static_cast<size_t>(std::numeric_limits<T>::digits10)) {
    // So few digits cannot leave T's range: no test per digit (shared-string indexes come this way).
    for (char c : text) {
      const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
      if (digit > 9) return std::nullopt;
      value = value * 10 + digit;
    }
    return static_cast<T>(value);
  }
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

namespace part_number_detail {

// A number text in the short form the writers use, "-"? digits ("." digits)? ([eE] [+-]? digits)?, with
// its digits read as one whole number and the place of the point folded into a power of ten.
struct ShortDecimal {
  enum class Form : uint8_t { Whole, Point, Exponent };
  uint64_t mantissa;  // the digits as a whole number; below 2^53 unless the form is Whole
  uint64_t whole;     // Form::Point: the digits before the point
  int exponent;       // the text is mantissa times ten to this, within [-22, 22]
  bool negative;
  bool fraction;      // Form::Point: some digit after the point is not 0
  Form form;
};

constexpr uint64_t kTwo53 = uint64_t{1} << 53;

// True with `out` filled when `text` is of that form with at most 19 digits (whose number cannot
// overflow), a whole number or a mantissa below 2^53, and a power of ten within [-22, 22] (an exponent
// of at most three digits). Such a mantissa and power of ten are both exact in a double, so one
// multiplication or division of the two gives the nearest double to the text, as a correctly rounded
// reading does. False for anything else (a '+' in front, a point without digits on both sides, spaces,
// words, longer or larger texts), which the general reading takes.
[[gnu::always_inline]] inline bool read_short_decimal(std::string_view text, ShortDecimal& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  uint64_t m = 0;
  unsigned digit = 0;
  // Unsigned arithmetic: a text too long wraps the number harmlessly before it is refused.
  while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
    m = m * 10 + digit;
    ++p;
  }
  const auto whole_digits = static_cast<size_t>(p - first);
  if (whole_digits == 0 || whole_digits > 19) return false;
  out.negative = negative;
  if (p == end) {
    out.form = ShortDecimal::Form::Whole;
    out.mantissa = m;
    out.exponent = 0;
    return true;
  }
  int exponent = 0;
  out.form = ShortDecimal::Form::Point;
  if (*p == '.') {
    out.whole = m;
    ++p;
    const char* const after_point = p;
    unsigned fraction = 0;
    while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      m = m * 10 + digit;
      fraction |= digit;
      ++p;
    }
    const auto fraction_digits = static_cast<size_t>(p - after_point);
    if (fraction_digits == 0 || whole_digits + fraction_digits > 19) return false;
    exponent = -static_cast<int>(fraction_digits);
    out.fraction = fraction != 0;
  }
  if (p != end) {
    if ((static_cast<unsigned char>(*p) | 0x20u) != 'e') return false;
    ++p;
    const bool below = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const exponent_first = p;
    unsigned written = 0;
    while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      written = written * 10 + digit;
      ++p;
    }
    if (p != end || p == exponent_first || p - exponent_first > 3) return false;
    exponent += below ? -static_cast<int>(written) : static_cast<int>(written);
    out.form = ShortDecimal::Form::Exponent;
  }
  if (m >= kTwo53 || exponent < -22 || exponent > 22) return false;
  out.mantissa = m;
  out.exponent = exponent;
  return true;
}

// The nearest double to the text `d` was read from, without its sign.
[[gnu::always_inline]] inline double short_decimal_magnitude(const ShortDecimal& d) {
  const auto m = static_cast<double>(d.mantissa);
  return d.exponent < 0 ? m / kPartPowersOfTen[-d.exponent] : m * kPartPowersOfTen[d.exponent];
}

}  // namespace part_number_detail

// The cell value of a number text in the short form of read_short_decimal: exactly part_number_value of
// what parse_part_float reads. False, with `out` untouched, for any other text.
[[gnu::always_inline]] inline bool parse_part_plain_number(std::string_view text, Value& out) {
  using part_number_detail::kTwo53;
  using part_number_detail::ShortDecimal;
  ShortDecimal d;
  if (!part_number_detail::read_short_decimal(text, d)) return false;
  switch (d.form) {
    case ShortDecimal::Form::Whole:
      if (d.mantissa < kTwo53) {
        const auto integer = static_cast<int64_t>(d.mantissa);
        out = Value::integer(d.negative ? -integer : integer);
      } else {
        // 2^53 or more: through the nearest double, which may not be the digits' own number.
        const auto x = static_cast<double>(d.mantissa);
        out = part_number_value(d.negative ? -x : x);
      }
      return true;
    case ShortDecimal::Form::Point:
      // With the mantissa below 2^53 the quotient is a whole number exactly when every digit after the
      // point is 0: one that is not lies at least 10^-k from the nearest whole number (k digits after
      // the point), more than half the spacing of doubles at a magnitude below 2^53 / 10^k.
      if (d.fraction) {
        const double x = part_number_detail::short_decimal_magnitude(d);
        out = Value::number(d.negative ? -x : x);
      } else {
        const auto integer = static_cast<int64_t>(d.whole);
        out = Value::integer(d.negative ? -integer : integer);
      }
      return true;
    case ShortDecimal::Form::Exponent: {
      const double x = part_number_detail::short_decimal_magnitude(d);
      const double y = d.negative ? -x : x;
      if (x < static_cast<double>(kTwo53)) {
        // Whole exactly when it survives the round trip through an integer (exact both ways here).
        const auto integer = static_cast<int64_t>(y);
        if (static_cast<double>(integer) == y) {
          out = Value::integer(integer);
        } else {
          out = Value::number(y);
        }
      } else {
        out = part_number_value(y);
      }
      return true;
    }
  }
  return false;
}

}  // namespace vorpane
