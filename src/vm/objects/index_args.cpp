#include "vm/objects/index_args.h"

#include "vm/engine/vba_conversions.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "types/address.h"
#include "workbook/grid_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {

Result<int64_t> vba_index_arg(const Value& v) {
  if (v.is_boolean()) return v.as_boolean() ? int64_t{-1} : int64_t{0};
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  return vba_round_to_int(*number);
}

Result<uint32_t> cell_index_arg(const Value& v, std::string_view label) {
  // Cells(r, "B"): a column may be given by its letters.
  const auto letters_only = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); });
  };
  if (v.is_str() && label == "col" && !v.as_str().empty() && v.as_str().size() <= 3 && letters_only(v.as_str())) {
    if (auto at = parse_a1(std::string(v.as_str()) + "1"); at && at->col >= 1 && at->col <= kMaxSheetCols) return at->col;
  }
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  const double x = *number;
  if (!std::isfinite(x) || x < 1.0 || x != std::trunc(x)) return fail(msg_cell_index(label, x));
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  return x >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(x);
}

}  // namespace vorpane
