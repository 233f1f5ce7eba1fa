// The layout records of a sheet beside the hidden lines: merged ranges, explicit row heights and
// explicit column widths. None of them touches cell values, checks protection or takes an undo
// point. Heights and widths come from a loaded file and from pastes of whole lines or of column
// widths, which copy them from line to line.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct WorkbookState;

inline constexpr char kMsgMergeTooSmall[] = "a merge must span at least 2 cells";
// "merge {} would overlap an existing merge {}" (the new range, then the existing one).
std::string msg_merge_overlaps(const CellRect& added, const CellRect& existing);
// "no merge found at {} on sheet '{}'" (the range, then the sheet key).
std::string msg_no_merge_found(const CellRect& rect, std::string_view sheet_key);

// Appends the rectangle to the sheet's merges. Fails, changing nothing, for a single cell or when
// it shares a cell with an existing merge (the first in list order is named).
Result<void> merge_cells_range(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect);
// Removes every merge exactly equal to the rectangle, keeping the order of the others; fails when
// none was.
Result<void> unmerge_cells_range(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect);
// The sheet's merges in the order they were loaded or added.
std::vector<CellRect> sheet_merged_ranges(const WorkbookState& wb, std::string_view sheet_key);

// The stored height of the row, or nothing.
std::optional<double> explicit_row_height(const WorkbookState& wb, std::string_view sheet_key, uint32_t row);
// The width of the first stored column range that holds the column, or nothing.
std::optional<double> explicit_column_width(const WorkbookState& wb, std::string_view sheet_key, uint32_t col);

// The rows first..last of the sheet that have a stored height, ascending.
std::vector<uint32_t> rows_with_heights(const WorkbookState& wb, std::string_view sheet_key, uint32_t first,
                                        uint32_t last);
// A destination line and the source line whose size it takes.
struct LineCopy {
  uint32_t dest = 0;
  uint32_t source = 0;
};
// Rows dest_first..dest_last of the destination sheet lose their heights, then each listed row
// takes the height of its source row on the source sheet, set by hand or measured as the source's
// was; their outline and borders stay. Worked out before any change (the source may lie inside the
// band), all or nothing.
void copy_row_heights(WorkbookState& wb, std::string_view source_sheet, std::string_view dest_sheet,
                      uint32_t dest_first, uint32_t dest_last, std::span<const LineCopy> heights);
// The columns from dest_first on, one per entry of `source_cols`, take the widths of those columns
// of the source sheet: a width with its customWidth and bestFit marks, or none where the source
// column has none. Their outline, style and hidden mark stay. All or nothing.
void copy_column_widths(WorkbookState& wb, std::string_view source_sheet, std::span<const uint32_t> source_cols,
                        std::string_view dest_sheet, uint32_t dest_first);

}  // namespace vorpane
