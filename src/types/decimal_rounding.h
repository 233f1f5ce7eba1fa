// Rounding a number as its decimal reads. A worksheet shows a number with 15 significant digits,
// and a user rounds what they see: 1.005 is 1.00499999999999989... as a double, yet ROUND(1.005, 2)
// must be 1.01, and FLOOR(0.3, 0.1) must be 0.3 although 0.3 / 0.1 is 2.9999999999999996. Every
// rounding function reads its number as the 15-significant-digit decimal nearest to it and rounds
// that decimal, in integer arithmetic, without formatting any text.
#pragma once

#include <array>
#include <cstdint>

namespace vorpane {

// 10^0 .. 10^19: every power of ten a uint64_t holds.
inline constexpr std::array<uint64_t, 20> kPowersOf10 = {1ULL,
                                                         10ULL,
                                                         100ULL,
                                                         1'000ULL,
                                                         10'000ULL,
                                                         100'000ULL,
                                                         1'000'000ULL,
                                                         10'000'000ULL,
                                                         100'000'000ULL,
                                                         1'000'000'000ULL,
                                                         10'000'000'000ULL,
                                                         100'000'000'000ULL,
                                                         1'000'000'000'000ULL,
                                                         10'000'000'000'000ULL,
                                                         100'000'000'000'000ULL,
                                                         1'000'000'000'000'000ULL,
                                                         10'000'000'000'000'000ULL,
                                                         100'000'000'000'000'000ULL,
                                                         1'000'000'000'000'000'000ULL,
                                                         10'000'000'000'000'000'000ULL};

// A positive finite number as 15 significant digits: the number is about digits * 10^exponent with
// 10^14 <= digits < 10^15 (trailing zeros kept).
struct Decimal15 {
  uint64_t digits;
  int64_t exponent;
};
Decimal15 decimal15_of(double magnitude) noexcept;

// Which way a discarded remainder goes.
enum class DecimalRounding {
  HalfAwayFromZero,  // ROUND: a remainder of half or more rounds away from zero
  AwayFromZero,      // ROUNDUP
  TowardZero,        // ROUNDDOWN, TRUNC
  Down,              // INT, FLOOR: toward minus infinity
  Up,                // CEILING: toward plus infinity
};

// `x` rounded at `digits` decimal places (a negative count rounds left of the point: -2 to
// hundreds), reading x as its 15-significant-digit decimal. The count is truncated and a NaN count
// is 0. A position beyond the 15 digits leaves x as it is (a whole number near 10^15 still loses
// its binary fraction); NaN and infinities are returned unchanged.
double round_decimal_places(double x, double digits, DecimalRounding mode) noexcept;

// The double nearest to x's 15-significant-digit decimal (0.1 + 0.2 gives 0.3); 0, NaN and
// infinities unchanged.
double decimal15_value(double x) noexcept;

// x rounded to a whole multiple of `step` (not 0): the quotient x / step is read as its decimal and
// rounded to a whole number, and the product is read as its decimal again, so FLOOR(0.3, 0.1) is
// 0.3, not 0.30000000000000004.
double round_to_multiple(double x, double step, DecimalRounding mode) noexcept;

}  // namespace vorpane
