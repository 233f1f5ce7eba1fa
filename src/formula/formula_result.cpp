/*
 * Turns a computed double into an integer, float or error value.
 */
#include "formula/formula_result.h"

#include <cmath>
#include <limits>

namespace vorpane {

Value formula_number_value(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Infinity minus infinity is NaN, so non-finite input falls through.
  if (x - std::trunc(x) == 0.0 && std::fabs(x) <= kTwoTo63) {
    // Casting 2^63 to int64_t would be undefined; -2^63 fits.
    if (x >= kTwoTo63) return Value::integer(std::numeric_limits<int64_t>::max());
    return Value::integer(static_cast<int64_t>(x));
  }
  if (!std::isfinite(x)) [[unlikely]] return Value::error(ErrorCode::Num);
  return Value::number(x);
}

}  // namespace vorpane
