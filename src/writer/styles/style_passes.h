// The style edits of the model resolved into xl/styles.xml at save time, in four passes: number
// formats, cell style overrides, style copies, row and column default styles. Each pass returns no
// change, or a new styles text with the index maps the worksheet writer uses in place of the
// model's. None changes the model.
#pragma once

#include "types/result.h"
#include "workbook/workbook_state.h"
#include "writer/styles/style_lists.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct CellStylesResult {
  std::string styles;
  CellStyleIndexMap cells;  // whole maps of every sheet of edited_style_sheets
};

struct RowColumnStylesResult {
  std::string styles;
  RowStyleIndexMap rows;        // whole maps of every sheet with row or column default styles
  ColumnStyleRangeMap columns;  // the same sheets
};

// Pass 2: every cell override composed on the cell's current record.
Result<std::optional<CellStylesResult>> write_cell_style_overrides(const WorkbookState& wb, std::string_view styles,
                                                                    const CellStyleIndexMap& current);

// Pass 3: each destination takes its source cell's index as it was before the sheet's copies.
std::optional<CellStyleIndexMap> apply_style_copies(const WorkbookState& wb, const CellStyleIndexMap& current);

// Pass 4: rows, then columns; a column edit splits the range it falls in around it.
Result<std::optional<RowColumnStylesResult>> write_row_column_styles(const WorkbookState& wb, std::string_view styles);

// The four passes in order over the source styles text (the default stylesheet when there is none).
struct StylePassesResult {
  // The styles part to write; none when the source part is to be copied untouched.
  std::optional<std::string> styles;
  std::optional<CellStyleIndexMap> cells;
  std::optional<RowStyleIndexMap> rows;
  std::optional<ColumnStyleRangeMap> columns;
};
Result<StylePassesResult> run_style_passes(const WorkbookState& wb, std::optional<std::string_view> source_styles);

}  // namespace vorpane
