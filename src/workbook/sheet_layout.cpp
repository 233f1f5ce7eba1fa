#include "workbook/sheet_layout.h"

#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
std::string msg_merge_overlaps(const CellRect& added, const CellRect& existing) {
  return fmt::format("merge {} would overlap an existing merge {}", range_a1_text(added), range_a1_text(existing));
}

std::string msg_no_merge_found(const CellRect& rect, std::string_view sheet_key) {
  return fmt::format("no merge found at {} on sheet '{}'", range_a1_text(rect), sheet_key);
}

Result<void> merge_cells_range(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect) {
  if (rect.is_single_cell()) return fail(kMsgMergeTooSmall);
  if (auto it = wb.merged_ranges.find(sheet_key); it != wb.merged_ranges.end()) {
    for (const CellRect& existing : it->second) {
      if (rects_share_a_cell(rect, existing)) return fail(msg_merge_overlaps(rect, existing));
    }
  }
  push_to_sheet_list(wb.merged_ranges, sheet_key, rect);
  return {};
}

Result<void> unmerge_cells_range(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect) {
  auto it = wb.merged_ranges.find(sheet_key);
  if (it == wb.merged_ranges.end() || std::erase(it->second, rect) == 0) return fail(msg_no_merge_found(rect, sheet_key));
  return {};
}

std::vector<CellRect> sheet_merged_ranges(const WorkbookState& wb, std::string_view sheet_key) {
  auto it = wb.merged_ranges.find(sheet_key);
  return it == wb.merged_ranges.end() ? std::vector<CellRect>{} : it->second;
}

std::optional<double> explicit_row_height(const WorkbookState& wb, std::string_view sheet_key, uint32_t row) {
  auto it = wb.row_heights.find(sheet_key);
  if (it == wb.row_heights.end()) return std::nullopt;
  auto height = it->second.find(row);
  if (height == it->second.end()) return std::nullopt;
  return height->second;
}

std::optional<double> explicit_column_width(const WorkbookState& wb, std::string_view sheet_key, uint32_t col) {
  auto it = wb.column_widths.find(sheet_key);
  if (it == wb.column_widths.end()) return std::nullopt;
  for (const ColumnWidthRun& run : it->second) {
    if (run.look.has_width && run.first_col <= col && col <= run.last_col) return run.width;
  }
  return std::nullopt;
}

}  // namespace vorpane
