#include "vm/engine/vba_number_rules.h"

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact as a double

// x is an integral double (or an infinity); clamps it into int64.
int64_t saturate_integral(double x) noexcept {
  if (x >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (x <= -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

}  // namespace

int64_t vba_round_to_int(double x) noexcept {
  if (std::isnan(x)) return 0;
  double r = std::round(x);  // halves away from zero
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return saturate_integral(r);
}

int64_t vba_trunc_to_int(double x) noexcept {
  if (std::isnan(x)) return 0;
  return saturate_integral(std::trunc(x));
}

Value vba_number_result(double x) noexcept {
  // Inside (-2^63, 2^63) the truncating conversion is exact for integral values, so one round trip
  // tells an integral result from a fraction (NaN fails the range test).
  if (x > -kTwo63 && x < kTwo63) {
    const auto i = static_cast<int64_t>(x);
    if (static_cast<double>(i) == x) return Value::integer(i);
    return Value::number(x);
  }
  if (x == kTwo63) return Value::integer(std::numeric_limits<int64_t>::max());
  if (x == -kTwo63) return Value::integer(std::numeric_limits<int64_t>::min());
  return Value::number(x);
}

}  // namespace vorpane
