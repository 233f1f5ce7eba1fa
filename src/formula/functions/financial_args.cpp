#include "formula/functions/financial_args.h"

#include "formula/functions/math_args.h"

#include <cmath>

namespace vorpane {

Result<void> read_number_args(FormulaArgs args, const SheetCells& cells, std::span<double> out) {
  const size_t count = std::min(args.size(), out.size());
  for (size_t i = 0; i < count; ++i) {
    auto x = eval_number_arg(args[i], cells);
    if (!x) return fail(std::move(x.error()));
    out[i] = *x;
  }
  return {};
}

std::optional<double> plain_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  return std::nullopt;
}

bool is_whole(double x) { return std::isfinite(x) && std::trunc(x) == x; }

}  // namespace vorpane
