// The three ways VBA turns a 64-bit float into a whole number or a result value. Arithmetic is done
// in doubles; these rules decide what comes out of it.
#pragma once

#include "types/value.h"

#include <cstdint>

namespace vorpane {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), saturated at the
// 64-bit limits; NaN gives 0. The integer operands of Mod, \, And, Or, Xor and Not.
int64_t vba_round_to_int(double x) noexcept;

// Truncated toward zero (2.7 -> 2, -2.7 -> -2), saturated at the 64-bit limits; NaN gives 0.
// Subscripts and array bounds.
int64_t vba_trunc_to_int(double x) noexcept;

// The integral-or-float rule: an Integer when x has no fractional part and |x| <= 2^63 (2^63 itself
// saturates to the largest Integer), a Float otherwise (fractions, larger magnitudes, NaN, the
// infinities).
Value vba_number_result(double x) noexcept;

}  // namespace vorpane
