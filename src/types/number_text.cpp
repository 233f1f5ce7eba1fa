// Floats to text and text to floats. Digits come from the standard library's shortest round-trip
// conversion; only their layout is ours.
#include "types/coercion.h"

#include "types/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

// The shortest round-trip digits of a finite double: sign, significant digits, and the decimal
// exponent of the first digit (value = 0.d1d2... * 10^(exponent + 1)).
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  ShortestDigits out;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') out.digits.push_back(text[i]);
  }
  // "e+20", "e-07": sign then at least two digits.
  ++i;
  const bool negative_exponent = i < text.size() && text[i] == '-';
  ++i;
  int exponent = 0;
  for (; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
  out.exponent = negative_exponent ? -exponent : exponent;
  return out;
}

}  // namespace

char* write_float_text(char* out, double v) {
  const auto put = [&](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(v)) return put("NaN");
  if (std::isinf(v)) return put(v < 0 ? "-inf" : "inf");
  // Whole numbers below 2^53 are their own shortest digits: every shorter candidate is another
  // whole number, at least 1 away, while the doubles there lie at most 1 apart.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v))) {
    return std::to_chars(out, out + kFloatTextMaxSize, static_cast<int64_t>(v)).ptr;
  }
  // The shortest digits in the scientific form "-d.ddde-xx", then laid out positionally.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof(sci), v, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[20];
  size_t n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;
  long exponent = 0;
  for (; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  const long point = (negative_exponent ? -exponent : exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(n);
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -point, '0');
    return std::copy_n(digits, n, out);
  }
  if (point >= count) {
    out = std::copy_n(digits, n, out);
    return std::fill_n(out, point - count, '0');
  }
  out = std::copy_n(digits, point, out);
  *out++ = '.';
  return std::copy(digits + point, digits + n, out);
}

std::string float_text(double v) {
  char buf[kFloatTextMaxSize];
  return std::string(buf, write_float_text(buf, v));
}

namespace {

// Fifteen significant digits, positional from 1E-4 up to below 1E15 and scientific beyond: the
// rule of printf's %.15G, which the standard conversion with a precision follows exactly.
char* write_g15_number_text(char* out, double v) {
  const auto res = std::to_chars(out, out + kFormulaNumberTextMaxSize, v, std::chars_format::general, 15);
  char* end = res.ptr;
  for (char* p = out; p != end; ++p) {
    if (*p == 'e') *p = 'E';
  }
  return end;
}

}  // namespace

char* write_formula_number_text(char* out, double v) {
  if (!std::isfinite(v)) return write_float_text(out, v);
  if (v == 0) {  // -0 shows as 0
    *out = '0';
    return out + 1;
  }
  // A worksheet writes one decade further down positionally than printf does: 0.00001 joins as
  // "0.00001", not "1E-05". Nineteen places hold fifteen significant digits there; the zeros a
  // shorter number leaves are dropped.
  if (const double a = std::fabs(v); a >= 1e-5 && a < 1e-4) {
    const auto res = std::to_chars(out, out + kFormulaNumberTextMaxSize, v, std::chars_format::fixed, 19);
    char* end = res.ptr;
    while (end[-1] == '0') --end;
    return end;
  }
  return write_g15_number_text(out, v);
}

char* write_vba_number_text(char* out, double v) {
  if (!std::isfinite(v)) return write_float_text(out, v);
  if (v == 0) {
    *out = '0';
    return out + 1;
  }
  return write_g15_number_text(out, v);
}

char* write_single_number_text(char* out, double v) {
  if (!std::isfinite(v) || v == 0) return write_vba_number_text(out, v);
  const auto res = std::to_chars(out, out + kFormulaNumberTextMaxSize, static_cast<float>(v),
                                 std::chars_format::general, 7);
  char* end = res.ptr;
  for (char* p = out; p != end; ++p) {
    if (*p == 'e') *p = 'E';
  }
  return end;
}

std::string formula_number_text(double v) {
  char buf[kFormulaNumberTextMaxSize];
  return std::string(buf, write_formula_number_text(buf, v));
}

char* write_formula_integer_text(char* out, int64_t v) {
  // Integers keep every digit while they have at most fifteen; beyond, they round like any number.
  constexpr int64_t kExactBelow = 1'000'000'000'000'000;
  if (v > -kExactBelow && v < kExactBelow) return std::to_chars(out, out + kFormulaNumberTextMaxSize, v).ptr;
  return write_formula_number_text(out, static_cast<double>(v));
}

std::string float_debug_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  const double mag = std::fabs(v);
  if (mag == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
    std::string out = float_text(v);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  const ShortestDigits d = shortest_digits(v);
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out += std::to_string(d.exponent);
  return out;
}

std::optional<double> parse_float_strict(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  auto word_is = [&](std::string_view word) { return ascii_iequals(body, word); };
  if (word_is("inf") || word_is("infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word_is("nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [ "." digits ] with at least one digit on either side, then an optional exponent.
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t k = 0;
  size_t int_digits = 0;
  size_t frac_digits = 0;
  // Position of the first non-zero significant digit relative to the point, to tell an overflow
  // from an underflow when the value is out of range.
  long first_nonzero = 0;
  bool seen_nonzero = false;
  while (k < body.size() && is_digit(body[k])) {
    if (!seen_nonzero && body[k] != '0') {
      seen_nonzero = true;
      first_nonzero = 0;
    }
    if (seen_nonzero) ++first_nonzero;  // counts integer digits from the first non-zero one
    ++int_digits;
    ++k;
  }
  if (k < body.size() && body[k] == '.') {
    ++k;
    long frac_pos = 0;
    while (k < body.size() && is_digit(body[k])) {
      --frac_pos;
      if (!seen_nonzero && body[k] != '0') {
        seen_nonzero = true;
        first_nonzero = frac_pos + 1;
      }
      ++frac_digits;
      ++k;
    }
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
    ++k;
    bool exp_negative = false;
    if (k < body.size() && (body[k] == '+' || body[k] == '-')) {
      exp_negative = body[k] == '-';
      ++k;
    }
    size_t exp_digits = 0;
    while (k < body.size() && is_digit(body[k])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[k] - '0');
      ++exp_digits;
      ++k;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (k != body.size()) return std::nullopt;

  double value = 0.0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: an infinity when the magnitude is large, zero when tiny.
    const bool huge = seen_nonzero && first_nonzero + exponent > 0;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace vorpane
