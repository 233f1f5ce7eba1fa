// Numbers as the package parts write them in attributes and cell values.
#pragma once

#include "types/value.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace vorpane {

// The powers of ten exact in a double: the short number readings multiply or divide by them.
inline constexpr double kPartPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace part_number_detail {

// Digits eight at a time, for the short texts most numbers are: the texts are read as little-endian
// words (other machines take the byte-by-byte loops only).
inline constexpr bool kWordDigits = std::endian::native == std::endian::little;

// The first `n` (1 to 8) bytes at `p` as one word, the rest of it zero, reading no byte outside them.
[[gnu::always_inline]] inline uint64_t load_short_text(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - 4, sizeof tail);
    return uint64_t{head} | (uint64_t{tail} << (8 * (n - 4)));  // the bytes both hold are equal
  }
  const auto byte = [p](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])} << (8 * k); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

// The high bit set in each byte of `word` that is not an ASCII digit. Exact up to the first such byte;
// past it a digit may also be flagged, never a non-digit missed.
[[gnu::always_inline]] inline uint64_t non_digit_bytes(uint64_t word) {
  constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  constexpr uint64_t kThrees = 0x3030303030303030ull;
  const uint64_t off = ((word & kHighNibbles) ^ kThrees) | (((word + 0x0606060606060606ull) & kHighNibbles) ^ kThrees);
  return (((off & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | off) & 0x8080808080808080ull;
}

// The number the first `count` (1 to 8) bytes of `word`, all digits, spell.
[[gnu::always_inline]] inline uint64_t word_digits_value(uint64_t word, size_t count) {
  uint64_t v = (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - count));  // as if led by zeros
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// The bytes below byte `count` (0 to 8) of a word.
[[gnu::always_inline]] inline uint64_t low_bytes(size_t count) {
  return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1;
}

}  // namespace part_number_detail

// An optional leading '+' and one or more ASCII digits, nothing else, within T's range.
template <class T>
[[gnu::always_inline]] inline std::optional<T> parse_part_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  if (text.size() <= static_cast<size_t>(std::numeric_limits<T>::digits10)) {
    // So few digits cannot leave T's range: no test per digit.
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
// at the top), other finite numbers a Float. NaN and the infinities (written "NaN", "INF" or past the
// range of a double, "1e400") are #NUM!, the error a formula gives for them and the only form every
// write accepts.
inline Value part_number_value(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!std::isfinite(x)) [[unlikely]] return Value::error(ErrorCode::Num);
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

enum class ShortReading : uint8_t {
  // Of that form with at most 19 digits (whose number cannot overflow), a whole number or a mantissa
  // below 2^53, and a power of ten within [-22, 22]: `out` is filled. Such a mantissa and power of ten
  // are both exact in a double, so one multiplication or division of the two gives the nearest double
  // to the text, as a correctly rounded reading does.
  Exact,
  // Of that form with at most 19 digits and a power of ten within [-300, 280], where neither that
  // reading nor the text's number can leave the range of normal doubles; only `out.negative` is set.
  // Writers give most doubles this way, with 17 significant digits.
  Long,
  // Anything else: a '+' in front, a point without digits on both sides, spaces, words, more digits or
  // a larger exponent. The general reading takes it.
  Other,
};

// Long numbers' digits eight at a time while eight digits follow: `m` times 10^8 plus their number
// each time. Whether any of the digits taken is not 0.
[[gnu::always_inline]] inline bool take_eight_digits(const char*& p, const char* end, uint64_t& m) {
  bool nonzero = false;
  if constexpr (kWordDigits) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (non_digit_bytes(word) != 0) break;
      nonzero |= (word & 0x0F0F0F0F0F0F0F0Full) != 0;
      m = m * 100000000 + word_digits_value(word, 8);
      p += 8;
    }
  }
  return nonzero;
}

// How `text` reads as a number of that form (an exponent of at most three digits).
[[gnu::always_inline]] inline ShortReading read_short_decimal(std::string_view text, ShortDecimal& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  uint64_t m = 0;
  unsigned digit = 0;
  // Unsigned arithmetic: a text too long wraps the number harmlessly before it is refused.
  take_eight_digits(p, end, m);
  while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
    m = m * 10 + digit;
    ++p;
  }
  const auto whole_digits = static_cast<size_t>(p - first);
  if (whole_digits == 0 || whole_digits > 19) return ShortReading::Other;
  out.negative = negative;
  if (p == end) {
    out.form = ShortDecimal::Form::Whole;
    out.mantissa = m;
    out.exponent = 0;
    return ShortReading::Exact;
  }
  int exponent = 0;
  out.form = ShortDecimal::Form::Point;
  if (*p == '.') {
    out.whole = m;
    ++p;
    const char* const after_point = p;
    unsigned fraction = take_eight_digits(p, end, m) ? 1 : 0;
    while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      m = m * 10 + digit;
      fraction |= digit;
      ++p;
    }
    const auto fraction_digits = static_cast<size_t>(p - after_point);
    if (fraction_digits == 0 || whole_digits + fraction_digits > 19) return ShortReading::Other;
    exponent = -static_cast<int>(fraction_digits);
    out.fraction = fraction != 0;
  }
  if (p != end) {
    if ((static_cast<unsigned char>(*p) | 0x20u) != 'e') return ShortReading::Other;
    ++p;
    const bool below = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const exponent_first = p;
    unsigned written = 0;
    while (p != end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      written = written * 10 + digit;
      ++p;
    }
    if (p != end || p == exponent_first || p - exponent_first > 3) return ShortReading::Other;
    exponent += below ? -static_cast<int>(written) : static_cast<int>(written);
    out.form = ShortDecimal::Form::Exponent;
  }
  if (m >= kTwo53 || exponent < -22 || exponent > 22) {
    return exponent >= -300 && exponent <= 280 ? ShortReading::Long : ShortReading::Other;
  }
  out.mantissa = m;
  out.exponent = exponent;
  return ShortReading::Exact;
}

// The nearest double to a text read as ShortReading::Long, by the correctly rounded conversion itself
// (the general reading's checks of the form already passed).
std::optional<double> read_long_decimal(std::string_view text);

// The nearest double to the text `d` was read from, without its sign.
[[gnu::always_inline]] inline double short_decimal_magnitude(const ShortDecimal& d) {
  const auto m = static_cast<double>(d.mantissa);
  return d.exponent < 0 ? m / kPartPowersOfTen[-d.exponent] : m * kPartPowersOfTen[d.exponent];
}

}  // namespace part_number_detail

// The cell value of a number text in the form of read_short_decimal (Exact or Long): exactly
// part_number_value of what parse_part_float reads. False, with `out` untouched, for any other text.
[[gnu::always_inline]] inline bool parse_part_plain_number(std::string_view text, Value& out) {
  using part_number_detail::kTwo53;
  using part_number_detail::ShortDecimal;
  if constexpr (part_number_detail::kWordDigits) {
    // Most cell numbers are whole numbers or decimals of at most eight bytes: read from one word.
    const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const char* const q = text.data() + start;
    const size_t n = text.size() - start;
    if (n - 1 < 8) {
      const uint64_t word = part_number_detail::load_short_text(q, n);
      const uint64_t others = part_number_detail::non_digit_bytes(word) & part_number_detail::low_bytes(n);
      if (others == 0) {
        const auto integer = static_cast<int64_t>(part_number_detail::word_digits_value(word, n));
        out = Value::integer(start != 0 ? -integer : integer);
        return true;
      }
      // One '.' with digits on both sides and nothing else.
      const auto point = static_cast<size_t>(std::countr_zero(others)) / 8;
      if (point != 0 && point + 1 < n && q[point] == '.' && others == uint64_t{0x80} << (8 * point)) {
        const uint64_t below = part_number_detail::low_bytes(point);
        const uint64_t digits = (word & below) | ((word >> 8) & ~below);  // the point taken out
        if (((word >> (8 * (point + 1))) & 0x0F0F0F0F0F0F0F0Full) != 0) {
          // Some digit after the point is not 0: not a whole number (as for the Point form below).
          const double x = static_cast<double>(part_number_detail::word_digits_value(digits, n - 1)) /
                           kPartPowersOfTen[n - 1 - point];
          out = Value::number(start != 0 ? -x : x);
        } else {
          const auto integer = static_cast<int64_t>(part_number_detail::word_digits_value(word, point));
          out = Value::integer(start != 0 ? -integer : integer);
        }
        return true;
      }
    }
  }
  ShortDecimal d;
  switch (part_number_detail::read_short_decimal(text, d)) {
    case part_number_detail::ShortReading::Exact:
      break;
    case part_number_detail::ShortReading::Long:
      if (const std::optional<double> x = part_number_detail::read_long_decimal(text)) {
        out = part_number_value(*x);
        return true;
      }
      return false;
    case part_number_detail::ShortReading::Other:
      return false;
  }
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
