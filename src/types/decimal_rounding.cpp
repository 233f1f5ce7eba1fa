// The decimal rounding core: a number read as the 15-significant-digit decimal a cell shows, then
// rounded in integer arithmetic (decimal_rounding.h).
#include "types/decimal_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

// Powers of ten a double holds exactly: scaling by one of them rounds once.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLastExactPow10 = 22;

constexpr double kDigits15Min = 1e14;
constexpr double kDigits15End = 1e15;

// x * 10^n for any n a decimal exponent of a double can need; split in two steps where 10^n alone
// would leave the doubles. An exact power is one rounding.
double scaled_by_pow10(double x, int64_t n) noexcept {
  if (n >= 0 && n <= kLastExactPow10) return x * kExactPow10[n];
  if (n < 0 && -n <= kLastExactPow10) return x / kExactPow10[-n];
  if (n > 300) return x * 1e300 * std::pow(10.0, static_cast<double>(n - 300));
  if (n < -300) return x / 1e300 / std::pow(10.0, static_cast<double>(-n - 300));
  return x * std::pow(10.0, static_cast<double>(n));
}

}  // namespace

Decimal15 decimal15_of(double magnitude) noexcept {
  int64_t shift = 14 - static_cast<int64_t>(std::floor(std::log10(magnitude)));
  double digits = std::round(scaled_by_pow10(magnitude, shift));
  // log10 may land one off next to a power of ten, and rounding may carry to 10^15.
  if (digits >= kDigits15End) {
    --shift;
    digits = std::round(scaled_by_pow10(magnitude, shift));
  } else if (digits < kDigits15Min) {
    ++shift;
    digits = std::round(scaled_by_pow10(magnitude, shift));
  }
  if (digits >= kDigits15End) {  // 999999999999999.6 carried again
    --shift;
    digits = kDigits15Min;
  }
  return {static_cast<uint64_t>(digits), -shift};
}

namespace {

// Applies the rounding of a discarded remainder to the kept magnitude.
uint64_t rounded_magnitude(uint64_t kept, bool any_remainder, bool half_or_more, bool negative,
                           DecimalRounding mode) noexcept {
  switch (mode) {
    case DecimalRounding::HalfAwayFromZero:
      return kept + (half_or_more ? 1 : 0);
    case DecimalRounding::AwayFromZero:
      return kept + (any_remainder ? 1 : 0);
    case DecimalRounding::TowardZero:
      return kept;
    case DecimalRounding::Down:
      return kept + (negative && any_remainder ? 1 : 0);
    case DecimalRounding::Up:
      return kept + (!negative && any_remainder ? 1 : 0);
  }
  return kept;
}

// The binary rounding of x at `places` (>= 0) decimal places, for a position past the 15 digits:
// only a number whose scaled value still has a binary fraction changes.
double binary_round_places(double x, int64_t places, DecimalRounding mode) noexcept {
  if (places > kLastExactPow10) return x;
  const double scaled = x * kExactPow10[places];
  if (std::fabs(scaled) >= 4503599627370496.0) return x;  // 2^52: no fraction left
  double whole = scaled;
  switch (mode) {
    case DecimalRounding::HalfAwayFromZero:
      whole = std::round(scaled);
      break;
    case DecimalRounding::AwayFromZero:
      whole = scaled < 0 ? std::floor(scaled) : std::ceil(scaled);
      break;
    case DecimalRounding::TowardZero:
      whole = std::trunc(scaled);
      break;
    case DecimalRounding::Down:
      whole = std::floor(scaled);
      break;
    case DecimalRounding::Up:
      whole = std::ceil(scaled);
      break;
  }
  return whole / kExactPow10[places];
}

}  // namespace

double round_decimal_places(double x, double digits, DecimalRounding mode) noexcept {
  if (!std::isfinite(x) || x == 0) return x;
  constexpr double kMinDigits = std::numeric_limits<int32_t>::min();
  constexpr double kMaxDigits = std::numeric_limits<int32_t>::max();
  const int64_t places = std::isnan(digits) ? 0 : static_cast<int64_t>(std::trunc(std::clamp(digits, kMinDigits, kMaxDigits)));
  const bool negative = x < 0;
  const Decimal15 decimal = decimal15_of(std::fabs(x));
  // The number of the 15 digits that lie right of the rounding position.
  const int64_t dropped = -places - decimal.exponent;
  if (dropped <= 0) return places >= 0 ? binary_round_places(x, places, mode) : x;
  uint64_t kept = 0;
  bool any_remainder = true;
  bool half_or_more = false;
  if (dropped <= 15) {
    const uint64_t unit = kPowersOf10[dropped];
    kept = decimal.digits / unit;
    const uint64_t remainder = decimal.digits % unit;
    any_remainder = remainder != 0;
    half_or_more = remainder * 2 >= unit;
  }
  kept = rounded_magnitude(kept, any_remainder, half_or_more, negative, mode);
  if (kept == 0) return 0.0;
  // kept * 10^-places: a division by an exact power gives the double nearest the decimal.
  const double magnitude = scaled_by_pow10(static_cast<double>(kept), -places);
  return negative ? -magnitude : magnitude;
}

double decimal15_value(double x) noexcept {
  if (!std::isfinite(x) || x == 0) return x;
  const Decimal15 decimal = decimal15_of(std::fabs(x));
  const double magnitude = scaled_by_pow10(static_cast<double>(decimal.digits), decimal.exponent);
  return x < 0 ? -magnitude : magnitude;
}

double round_to_multiple(double x, double step, DecimalRounding mode) noexcept {
  const double multiples = round_decimal_places(x / step, 0, mode);
  return decimal15_value(multiples * step);
}


}  // namespace vorpane
