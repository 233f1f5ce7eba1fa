// Numbers as the package parts write them in attributes and cell values.
#pragma once

#include "types/value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vorpane {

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

// A plain whole number, "-"? followed by 1 to 15 ASCII digits, as an integer: what parse_part_float
// reads exactly for such a text (minus zero included, which is zero here). False for anything else.
inline bool parse_part_whole(std::string_view text, int64_t& out) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t length = text.size() - start;
  if (length == 0 || length > 15) return false;
  int64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  out = start == 1 ? -value : value;
  return true;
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

}  // namespace vorpane
