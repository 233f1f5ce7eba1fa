/*
 * Turns the values a macro passes as indexes into whole numbers, cell coordinates and spans of
 * rows or columns. Column letters, and the rows in a text span, are read by completing them to a
 * cell address for parse_a1; line_span_arg leaves values that are not text to vba_index_arg. A
 * failed conversion is returned as an error.
 */
#include "vm/objects/object_messages.h"
#include "vm/objects/index_args.h"

#include "vm/engine/vba_conversions.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "types/address.h"
#include "workbook/grid_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {

Result<int64_t> vba_index_arg(const Value& v) {
  // True counts as -1, as in VBA, so line_span_arg refuses both Booleans as below 1.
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
  // "AB" is read as AB1 and gives 28. Letters that name no column of the sheet fall through to the
  // number conversion.
  if (v.is_str() && label == "col" && !v.as_str().empty() && v.as_str().size() <= 3 && letters_only(v.as_str())) {
    if (auto at = parse_a1(std::string(v.as_str()) + "1"); at && at->col >= 1 && at->col <= kMaxSheetCols) return at->col;
  }
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  double x = *number;
  // A fraction is rounded as CLng rounds it, half to even (Cells(1, 1.5) is B1); Cells(0, 1),
  // Rows(-1): no such cell, as VBA words it (1004).
  if (!std::isfinite(x)) return fail(kMsgApplicationDefinedError);
  // NaN has to be gone by now, since it would fail both comparisons below and reach the cast. 0.5
  // rounds to 0 and is refused; 2.5 gives 2.
  x = std::nearbyint(x);
  if (x < 1.0) return fail(kMsgApplicationDefinedError);
  // Casting a double beyond the uint32_t range is undefined, so larger numbers stop at its
  // maximum. The sheet's size is not applied to numbers here.
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  return x >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(x);
}

Result<LineSpan> line_span_arg(const Value& v, bool columns) {
  constexpr std::string_view kApplicationDefined = "Application-defined or object-defined error";
  const uint32_t limit = columns ? kMaxSheetCols : kMaxSheetRows;
  if (v.is_str()) {
    // "2:3" and "5" for rows, "B" and "B:D" for columns.
    const std::string_view text = v.as_str();
    // Without a colon both parts are the whole text, so "5" gives 5 to 5. In "2:3:4" the second
    // part is "3:4", whose colon is refused below.
    const size_t colon = text.find(':');
    const std::string_view parts[2] = {text.substr(0, colon),
                                       colon == std::string_view::npos ? text : text.substr(colon + 1)};
    uint32_t at[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const bool written = !parts[i].empty() && std::all_of(parts[i].begin(), parts[i].end(), [&](char ch) {
        return columns ? ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) : (ch >= '0' && ch <= '9');
      });
      if (!written) return fail(std::string(kMsgTypeMismatch));
      std::string cell = columns ? std::string(parts[i]) + "1" : "A" + std::string(parts[i]);
      const auto address = parse_a1(cell);
      if (!address || address->row < 1 || address->col < 1 || address->row > kMaxSheetRows ||
          address->col > kMaxSheetCols) {
        return fail(std::string(kMsgTypeMismatch));
      }
      at[i] = columns ? address->col : address->row;
    }
    // The ends may come in either order: "D:B" gives 2 to 4.
    return LineSpan{std::min(at[0], at[1]), std::max(at[0], at[1])};
  }
  auto index = vba_index_arg(v);
  if (!index) return fail(std::move(index.error()));
  if (*index < 1 || *index > int64_t{limit}) return fail(std::string(kApplicationDefined));
  const auto line = static_cast<uint32_t>(*index);
  return LineSpan{line, line};
}

}  // namespace vorpane
