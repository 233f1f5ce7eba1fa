// Pieces shared by the dynamic-array functions: the bound on their results, reading an array
// argument with its shape, and the whole-number and sort-direction arguments.
#include "formula/functions/array.h"

#include "formula/arg_collect.h"
#include "formula/evaluation_limits.h"
#include "formula/result_shapes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {


// The digits come out lowest first, so they are reversed at the end: 120 collects 0, 2, 1. Zero is
// answered apart because the loop would leave the text empty.
std::string decimal_text(unsigned __int128 n) {
  if (n == 0) return "0";
  std::string out;
  while (n != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::string array_result_limit_message(std::string_view name, unsigned __int128 count) {
  // A count at or below kMaxArrayResultValues can only have passed a lower installed budget, and
  // it fits 64 bits, so the cast below loses nothing.
  if (count > kMaxArrayResultValues) return fmt::format(kMsgArrayResultTooLarge, name, decimal_text(count));
  return array_budget_message(static_cast<uint64_t>(count), array_result_limit());
}

std::string ArrayResultMemory::message(std::string_view name) const {
  return fmt::format(kMsgArrayResultTextsTooLarge, name, decimal_text(made() * sizeof(Value)));
}

Result<ArrayData> read_array_data(const FormulaExpr& arg, const SheetCells& cells, bool flatten) {
  auto grid = read_value_grid(arg, cells, flatten);
  if (!grid) return fail(std::move(grid.error()));
  return ArrayData{std::move(grid->values), grid->rows, grid->cols};
}

std::optional<int64_t> whole_number_within_i64(const Value& v) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (v.is_integer()) return v.as_integer();
  if (!v.is_float()) return std::nullopt;
  const double x = v.as_float();
  if (!std::isfinite(x) || std::trunc(x) != x || std::fabs(x) > kTwoTo63) return std::nullopt;
  // 2^63 is one past the largest int64_t, so casting it would be undefined; it saturates instead.
  // -2^63 fits and is cast as it is.
  if (x >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

std::optional<int64_t> sort_direction_of(const Value& v) {
  auto orders = collect_sort_orders({v});
  // Whatever collect_sort_orders refuses becomes nothing here; its failure is dropped.
  if (!orders) return std::nullopt;
  return (*orders)[0];
}

}  // namespace vorpane
