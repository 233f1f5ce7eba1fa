/*
 * Applies unary minus or NOT to a list one element at a time, coercing each element on its own, so
 * the result keeps the input's length and order and an error affects only its own position.
 */
#include "types/value_folds.h"

#include "types/coercion.h"

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

Value integral_or_float(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // NaN and infinities stay Floats. The limits are handled before the cast, which is undefined at
  // 2^63: that input becomes 9223372036854775807.
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) <= kTwo63) {
    if (x >= kTwo63) return Value::integer(std::numeric_limits<int64_t>::max());
    if (x <= -kTwo63) return Value::integer(std::numeric_limits<int64_t>::min());
    return Value::integer(static_cast<int64_t>(x));
  }
  return Value::number(x);
}

}  // namespace

std::vector<Value> negate_values(std::span<const Value> items) {
  std::vector<Value> out;
  out.reserve(items.size());
  for (const Value& v : items) {
    if (v.is_error()) {
      out.push_back(v);
      continue;
    }
    auto number = formula_value_to_number(v);
    out.push_back(number ? integral_or_float(-*number) : Value::error(ErrorCode::Value));
  }
  return out;
}

std::vector<Value> not_values(std::span<const Value> items) {
  std::vector<Value> out;
  out.reserve(items.size());
  for (const Value& v : items) {
    out.push_back(v.is_error() ? v : Value::boolean(!formula_value_is_truthy(v)));
  }
  return out;
}

}  // namespace vorpane
