// The styles whole rows and columns carry, as a cell without a style of its own shows them. A line
// carries a style when an edit gave it a default style or when the loaded file styled it (a row with
// customFormat, a <col style>); where a row and a column both carry one, the cell shows the row's,
// as in Excel.
#pragma once

#include "workbook/style_records.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// One line's style: the loaded file's style index for it (0 when none) and the edit on top of it.
struct LineStyle {
  const StyleOverride* edit = nullptr;
  uint32_t loaded = 0;
  [[nodiscard]] bool any() const { return edit != nullptr || loaded != 0; }
};

// What a cell without a style of its own starts from when it is given one: its line's loaded index,
// the line's edit without the number format, and the number format the line shows (an edited code,
// or the loaded index's own, which the index already carries).
struct CellStyleSeed {
  uint32_t loaded = 0;
  StyleOverride rest;
  std::optional<std::string> edited_code;
  std::optional<std::string> loaded_code;
};

class SheetLineStyles {
 public:
  SheetLineStyles(const WorkbookState& wb, std::string_view sheet_key);
  [[nodiscard]] bool empty() const {
    return rows_edit_ == nullptr && columns_edit_ == nullptr && rows_loaded_ == nullptr && columns_loaded_ == nullptr;
  }
  [[nodiscard]] LineStyle row(uint32_t row) const;
  [[nodiscard]] LineStyle column(uint32_t col) const;
  // The row's style when it carries one, else the column's.
  [[nodiscard]] LineStyle of_cell(uint32_t at_row, uint32_t at_col) const {
    const LineStyle r = row(at_row);
    return r.any() ? r : column(at_col);
  }
  // The number-format code a line shows: its edited code, else its loaded index's; null for General.
  [[nodiscard]] const std::string* code_of(const LineStyle& line) const;
  [[nodiscard]] CellStyleSeed seed_of(const LineStyle& line) const;
  // The rows that carry a style, ascending.
  [[nodiscard]] std::vector<uint32_t> styled_rows() const;
  // The columns that carry a style, as ascending disjoint inclusive spans.
  [[nodiscard]] std::vector<std::pair<uint32_t, uint32_t>> styled_column_spans() const;

 private:
  const FlatMap<uint32_t, StyleOverride>* rows_edit_ = nullptr;
  const FlatMap<uint32_t, StyleOverride>* columns_edit_ = nullptr;
  const FlatMap<uint32_t, uint32_t>* rows_loaded_ = nullptr;
  const std::vector<ColumnStyleRun>* columns_loaded_ = nullptr;
  const std::vector<std::string>* loaded_codes_ = nullptr;
};

// True when the cell has a style of its own: a style index of the loaded file (the default one
// included), a style edit, a style copy or a number format.
bool cell_has_own_style(const WorkbookState& wb, std::string_view sheet_key, uint64_t key);

// The runs with the columns first..last cut out of them, then the span with `index` when it is not 0.
void set_column_style_runs(std::vector<ColumnStyleRun>& runs, uint32_t first, uint32_t last, uint32_t index);

}  // namespace vorpane
