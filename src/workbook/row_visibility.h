// Which rows of a sheet are hidden, told apart by cause: rows an active autofilter hides (filtered
// out) and rows hidden otherwise (by hand, by a macro, by the file). SUBTOTAL and AGGREGATE leave
// out one kind or both; nothing else looks at them.
#pragma once

#include "workbook/sheet_key.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// The rows of the sheet a filter hides: hidden rows among the data rows of the sheet's autofilter
// or a table's autofilter while it has a criterion, as intervals (first, last) in no order. Rows
// hidden by hand inside such a filter's data rows count as filtered out, since nothing tells them
// apart there; rows under a filter with no criterion do not.
std::vector<std::pair<uint32_t, uint32_t>> filtered_out_row_intervals(const WorkbookState& wb,
                                                                     std::string_view sheet_key);

enum class RowVisibility : uint8_t { Shown, HiddenByHand, FilteredOut };

// A view of the hidden rows of every sheet for the evaluator. Building it costs nothing: a sheet's
// rows are sorted and joined the first time a row of it is asked for, so formulas that never ask
// pay nothing. It reads the workbook as it is while the view lives (one evaluation pass) and is
// used by one thread.
class HiddenRowsView {
 public:
  explicit HiddenRowsView(const WorkbookState& wb) noexcept : wb_(&wb) {}

  [[nodiscard]] RowVisibility row_visibility(std::string_view sheet_key, uint32_t row) const;
  // Whether any row of the sheet is hidden, for whatever reason.
  [[nodiscard]] bool sheet_has_hidden_rows(std::string_view sheet_key) const;

 private:
  struct SheetRows {
    std::vector<AxisInterval> hidden;    // sorted, disjoint, not touching
    std::vector<AxisInterval> filtered;  // the same
  };
  const SheetRows& rows_of(std::string_view sheet_key) const;

  const WorkbookState* wb_;
  mutable PerSheet<SheetRows> sheets_;
  // The sheet asked last: a range is walked row by row, all on one sheet.
  mutable std::string last_key_;
  mutable const SheetRows* last_rows_ = nullptr;
};

// A number that changes whenever a row's visibility (or its cause) changes on some sheet: the
// hidden rows, the autofilters' places and whether they hold criteria. 0 for a workbook with no
// hidden rows and no filters.
uint64_t row_visibility_mark(const WorkbookState& wb);

}  // namespace vorpane
