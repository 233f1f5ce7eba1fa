/*
 * Keeps a sheet's layout records (merged ranges, row heights with their looks, column width runs)
 * in maps of the workbook state keyed by sheet. The merge functions check a rectangle against the
 * sheet's list and report a refusal as a failed Result, while the readers treat a sheet without an
 * entry as having no records. The two copy functions read source and destination first, build the
 * destination's new records aside, and put them in place at the end. A copy within one sheet
 * therefore reads the state from before the copy.
 */
#include "workbook/sheet_layout.h"

#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorpane {
std::string msg_merge_overlaps(const CellRect& added, const CellRect& existing) {
  return fmt::format("merge {} would overlap an existing merge {}", range_a1_text(added), range_a1_text(existing));
}

std::string msg_no_merge_found(const CellRect& rect, std::string_view sheet_key) {
  return fmt::format("no merge found at {} on sheet '{}'", range_a1_text(rect), sheet_key);
}

// Both refusals come before the push, so a failed merge leaves the list as it was. Checking each
// new rectangle against the whole list keeps merges added here from sharing a cell.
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

// Only a recorded rectangle equal to rect is removed; one that merely overlaps it counts as not
// found. The sheet's entry stays in the map even when its list becomes empty.
Result<void> unmerge_cells_range(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect) {
  auto it = wb.merged_ranges.find(sheet_key);
  if (it == wb.merged_ranges.end() || std::erase(it->second, rect) == 0) return fail(msg_no_merge_found(rect, sheet_key));
  return {};
}

// Returns a copy, so the caller may merge or unmerge while walking the result.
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
    // A run may hold the column yet carry no width, only other attributes; such a run is passed
    // over and the search goes on.
    if (run.look.has_width && run.first_col <= col && col <= run.last_col) return run.width;
  }
  return std::nullopt;
}

std::vector<uint32_t> rows_with_heights(const WorkbookState& wb, std::string_view sheet_key, uint32_t first,
                                        uint32_t last) {
  std::vector<uint32_t> rows;
  if (const auto it = wb.row_heights.find(sheet_key); it != wb.row_heights.end()) {
    for (const auto& [row, height] : it->second) {
      if (row >= first && row <= last) rows.push_back(row);
    }
  }
  // The heights are collected in the map's own iteration order, so the sort is what gives callers
  // ascending rows. Both bounds are inclusive.
  std::sort(rows.begin(), rows.end());
  return rows;
}

namespace {

// A row's look with the height's own mark set; an entry is kept only when it is not the default.
void put_row_look(FlatMap<uint32_t, RowLook>& looks, uint32_t row, RowLook look) {
  if (look == RowLook{}) {
    looks.erase(row);
  } else {
    looks.insert_or_assign(row, look);
  }
}

}  // namespace

// Replaces the heights of rows dest_first to dest_last with those listed in heights. A row of the
// band whose source has no height ends without one, and its look keeps everything but the height
// mark.
void copy_row_heights(WorkbookState& wb, std::string_view source_sheet, std::string_view dest_sheet,
                      uint32_t dest_first, uint32_t dest_last, std::span<const LineCopy> heights) {
  const auto* source_heights = wb.row_heights.contains(source_sheet) ? &wb.row_heights.find(source_sheet)->second
                                                                     : nullptr;
  const auto* source_looks = wb.row_looks.contains(source_sheet) ? &wb.row_looks.find(source_sheet)->second : nullptr;
  // Each copied height with the hand mark of its source, read before the band is cleared.
  struct Taken {
    uint32_t row;
    double height;
    bool custom;
  };
  std::vector<Taken> taken;
  taken.reserve(heights.size());
  for (const LineCopy& copy : heights) {
    if (source_heights == nullptr) break;
    const auto height = source_heights->find(copy.source);
    if (height == source_heights->end()) continue;
    // A height whose row has no look entry counts as set by hand.
    bool custom = true;
    if (source_looks != nullptr) {
      if (const auto look = source_looks->find(copy.source); look != source_looks->end()) {
        custom = look->second.custom_height;
      }
    }
    taken.push_back(Taken{copy.dest, height->second, custom});
  }
  const bool had_heights = wb.row_heights.contains(dest_sheet);
  // With nothing to bring in and no heights to clear, the destination is already as wanted.
  if (taken.empty() && !had_heights) return;
  // The destination's records as they will be, built aside: moving them in cannot fail.
  FlatMap<uint32_t, double> new_heights;
  FlatMap<uint32_t, RowLook> new_looks;
  if (const auto it = wb.row_heights.find(dest_sheet); it != wb.row_heights.end()) new_heights = it->second;
  if (const auto it = wb.row_looks.find(dest_sheet); it != wb.row_looks.end()) new_looks = it->second;
  // The rows are gathered first because erasing from the map inside the loop over it would disturb
  // the iteration.
  std::vector<uint32_t> cleared;
  for (const auto& [row, height] : new_heights) {
    if (row >= dest_first && row <= dest_last) cleared.push_back(row);
  }
  for (const uint32_t row : cleared) {
    new_heights.erase(row);
    if (const auto look = new_looks.find(row); look != new_looks.end()) {
      RowLook plain = look->second;
      plain.custom_height = true;
      put_row_look(new_looks, row, plain);
    }
  }
  for (const Taken& t : taken) {
    new_heights.insert_or_assign(t.row, t.height);
    // Starts from the destination row's own look, so only the height mark comes from the source.
    RowLook look;
    if (const auto it = new_looks.find(t.row); it != new_looks.end()) look = it->second;
    look.custom_height = t.custom;
    put_row_look(new_looks, t.row, look);
  }
  // Room and both keys are obtained before either map changes, so running out of memory here
  // cannot leave new heights beside old looks. Making room may move the maps' entries, so
  // source_heights and source_looks must not be used from here on.
  wb.row_heights.reserve_room(1);
  wb.row_looks.reserve_room(1);
  SheetKey heights_key(dest_sheet);
  SheetKey looks_key(dest_sheet);
  const auto put = [](auto& per_sheet, SheetKey& key, auto& records) {
    // A sheet left without records loses its entry instead of keeping an empty one.
    if (records.empty()) {
      per_sheet.erase(key);
    } else if (const auto it = per_sheet.find(key); it != per_sheet.end()) {
      it->second = std::move(records);
    } else {
      per_sheet.try_emplace(std::move(key), std::move(records));
    }
  };
  put(wb.row_heights, heights_key, new_heights);
  put(wb.row_looks, looks_key, new_looks);
}

namespace {

// The record that gives a column its width: the first run holding it, as the writer and
// explicit_column_width read them.
const ColumnWidthRun* width_run_of(const std::vector<ColumnWidthRun>* runs, uint32_t col) {
  if (runs == nullptr) return nullptr;
  for (const ColumnWidthRun& run : *runs) {
    if (run.first_col <= col && col <= run.last_col) return &run;
  }
  return nullptr;
}

bool same_width_record(const ColumnWidthRun& a, const ColumnWidthRun& b) {
  // Widths are compared only when the records have one, since a record without a width may still
  // carry a leftover number from its source run.
  return a.look == b.look && (!a.look.has_width || a.width == b.width);
}

}  // namespace

// Gives the columns from dest_first on the widths of source_cols, in that order. Width, custom
// mark and best fit come from the source; collapsed state and outline level stay the
// destination's.
void copy_column_widths(WorkbookState& wb, std::string_view source_sheet, std::span<const uint32_t> source_cols,
                        std::string_view dest_sheet, uint32_t dest_first) {
  if (source_cols.empty()) return;
  // Three source columns copied to column 4 give the band 4 to 6. An empty list has returned
  // above, as the subtraction would put the end before the start.
  const uint32_t dest_last = dest_first + static_cast<uint32_t>(source_cols.size()) - 1;
  const auto* source_runs =
      wb.column_widths.contains(source_sheet) ? &wb.column_widths.find(source_sheet)->second : nullptr;
  const auto* dest_runs = wb.column_widths.contains(dest_sheet) ? &wb.column_widths.find(dest_sheet)->second : nullptr;
  if (source_runs == nullptr && dest_runs == nullptr) return;
  // The destination's runs with the band cut out, then one record per column of the band, joined
  // into runs where neighbours agree.
  std::vector<ColumnWidthRun> runs;
  if (dest_runs != nullptr) {
    runs.reserve(dest_runs->size() + 2);
    for (const ColumnWidthRun& r : *dest_runs) {
      if (r.last_col < dest_first || r.first_col > dest_last) {
        runs.push_back(r);
        continue;
      }
      // Both conditions can hold for one run, which is then split: with the band 4 to 6, a run
      // over 2 to 10 leaves 2 to 3 and 7 to 10.
      if (r.first_col < dest_first) runs.push_back(ColumnWidthRun{r.first_col, dest_first - 1, r.width, r.look});
      if (r.last_col > dest_last) runs.push_back(ColumnWidthRun{dest_last + 1, r.last_col, r.width, r.look});
    }
  }
  std::vector<ColumnWidthRun> band;
  for (size_t i = 0; i < source_cols.size(); ++i) {
    const uint32_t col = dest_first + static_cast<uint32_t>(i);
    ColumnWidthRun record{col, col, 0, ColumnLook{}};
    record.look.has_width = false;
    record.look.custom_width = false;
    if (const ColumnWidthRun* own = width_run_of(dest_runs, col)) {
      record.look.collapsed = own->look.collapsed;
      record.look.outline_level = own->look.outline_level;
    }
    if (const ColumnWidthRun* from = width_run_of(source_runs, source_cols[i])) {
      record.look.has_width = from->look.has_width;
      record.look.custom_width = from->look.custom_width;
      record.look.best_fit = from->look.best_fit;
      record.width = from->width;
    }
    // A column with nothing to record gets no run. The gap also keeps its neighbours on either
    // side from being joined across it.
    if (!record.look.has_width && !record.look.best_fit && !record.look.collapsed && record.look.outline_level == 0) {
      continue;
    }
    // With equal looks, widths 12, 12 and 9 for columns 4 to 6 become two runs, 4 to 5 and 6 to 6.
    if (!band.empty() && band.back().last_col + 1 == col && same_width_record(band.back(), record)) {
      band.back().last_col = col;
    } else {
      band.push_back(record);
    }
  }
  // The band goes after the remaining runs, so the list need not be in column order; the lookups
  // here scan it from the front and do not rely on one.
  runs.insert(runs.end(), band.begin(), band.end());
  if (runs.empty()) {
    wb.column_widths.erase(dest_sheet);
    return;
  }
  if (const auto it = wb.column_widths.find(dest_sheet); it != wb.column_widths.end()) {
    // In a copy within one sheet, source_runs points at this same list, so it may be replaced only
    // now that every column has been read.
    it->second = std::move(runs);
    return;
  }
  wb.column_widths.reserve_room(1);
  wb.column_widths.try_emplace(SheetKey(dest_sheet), std::move(runs));
}

}  // namespace vorpane
