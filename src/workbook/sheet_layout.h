// The layout records of a sheet beside the hidden lines: merged ranges, explicit row heights and
// explicit column widths. None of them touches cell values, checks protection or takes an undo
// point. Heights and widths come only from a loaded file; they are read here.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <optional>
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

}  // namespace vorpane
