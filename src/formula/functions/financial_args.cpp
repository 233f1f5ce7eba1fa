#include "formula/functions/financial_args.h"

#include <cmath>

namespace vorpane {

std::optional<double> plain_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  if (v.is_date()) return static_cast<double>(v.as_date());  // a date cell is the number of its day
  return std::nullopt;
}

bool is_whole(double x) { return std::isfinite(x) && std::trunc(x) == x; }

}  // namespace vorpane
