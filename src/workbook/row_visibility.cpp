/*
 * Works out which rows of a sheet are hidden and whether a filter accounts for it, and condenses
 * that state into one number. Stored row intervals need not be sorted or disjoint, so rows_of
 * joins them once per sheet into two lists, hidden rows and filtered rows, and keeps both.
 * row_visibility then needs one binary search per list, the second only for a row already found
 * hidden. row_visibility_mark hashes the workbook's maps directly and uses neither list.
 */
#include "workbook/row_visibility.h"

#include "workbook/grid_limits.h"

#include <algorithm>
#include <functional>

namespace vorpane {
namespace {

// Sorted, with overlapping and touching intervals joined, clipped to the grid.
std::vector<AxisInterval> joined_row_intervals(std::vector<AxisInterval> list) {
  // An interval with first above last covers no row; left in, it could make sheet_has_hidden_rows
  // answer yes for a sheet that hides none.
  std::erase_if(list, [](const AxisInterval& i) { return i.first > i.last || i.first > kMaxSheetRows; });
  std::sort(list.begin(), list.end(), [](const AxisInterval& a, const AxisInterval& b) { return a.first < b.first; });
  std::vector<AxisInterval> out;
  for (const AxisInterval& i : list) {
    // Touching counts as overlapping: 3-5 and 6-9 join because 6 <= 5 + 1. The sum is made in 64
    // bits, since a last of 4294967295 plus 1 would wrap to 0 in 32 bits.
    if (!out.empty() && uint64_t{i.first} <= uint64_t{out.back().last} + 1) {
      // The larger end wins, as an interval may lie inside the one before: 2-10 followed by 4-6
      // stays 2-10.
      out.back().last = std::max(out.back().last, i.last);
    } else {
      out.push_back(i);
    }
  }
  return out;
}

// Needs a list from joined_row_intervals: among sorted, disjoint intervals only the last one
// starting at or before the row can hold it. With 2-4 and 8-9, row 6 steps back from 8-9 to 2-4
// and fails, as 4 < 6.
bool intervals_hold(const std::vector<AxisInterval>& sorted, uint32_t row) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), row,
                             [](uint32_t r, const AxisInterval& i) { return r < i.first; });
  return it != sorted.begin() && std::prev(it)->last >= row;
}

// splitmix64's finaliser: spreads each input over all bits before it is summed.
uint64_t mix_bits(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t rect_bits(const CellRect& r, bool has_criteria) {
  uint64_t h = mix_bits(r.first_row);
  h = mix_bits(h ^ r.last_row);
  h = mix_bits(h ^ r.first_col);
  h = mix_bits(h ^ r.last_col);
  return mix_bits(h ^ (has_criteria ? 1 : 2));
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> filtered_out_row_intervals(const WorkbookState& wb,
                                                                     std::string_view sheet_key) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const HiddenAxes* hidden = find_in(wb.hidden_intervals, sheet_key);
  if (hidden == nullptr || hidden->rows.empty()) return out;
  const auto take = [&](const CellRect& ref) {
    // The filter's first row is its header, so the data starts one below. With a ref of rows 1-10,
    // hidden rows 1-3 and 8-12 give 2-3 and 8-10.
    const uint32_t first = ref.first_row + 1;
    const uint32_t last = std::min(ref.last_row, kMaxSheetRows);
    for (const AxisInterval& i : hidden->rows) {
      const uint32_t lo = std::max(i.first, first);
      const uint32_t hi = std::min(i.last, last);
      if (lo <= hi) out.emplace_back(lo, hi);
    }
  };
  if (const AutoFilter* filter = find_in(wb.autofilters, sheet_key); filter != nullptr && !filter->columns.empty()) {
    take(filter->ref);
  }
  if (const auto* tables = find_in(wb.sheet_tables, sheet_key); tables != nullptr) {
    for (const TableDef& table : *tables) {
      if (table.auto_filter_ref && !table.autofilter_columns.empty()) take(*table.auto_filter_ref);
    }
  }
  return out;
}

const HiddenRowsView::SheetRows& HiddenRowsView::rows_of(std::string_view sheet_key) const {
  if (last_rows_ != nullptr && last_key_ == sheet_key) return *last_rows_;
  last_key_.assign(sheet_key);
  if (auto it = sheets_.find(sheet_key); it != sheets_.end()) {
    last_rows_ = &it->second;
    return it->second;
  }
  // Stored even when it stays empty, so that a sheet without hidden rows is looked up in the
  // workbook once only.
  SheetRows rows;
  if (const HiddenAxes* hidden = find_in(wb_->hidden_intervals, sheet_key); hidden != nullptr) {
    rows.hidden = joined_row_intervals(hidden->rows);
    std::vector<AxisInterval> filtered;
    for (const auto& [first, last] : filtered_out_row_intervals(*wb_, sheet_key)) filtered.push_back({first, last});
    rows.filtered = joined_row_intervals(std::move(filtered));
  }
  // Adding may move the entries: only the new one is kept.
  last_rows_ = &sheets_.try_emplace(std::string(sheet_key), std::move(rows)).first->second;
  return *last_rows_;
}

RowVisibility HiddenRowsView::row_visibility(std::string_view sheet_key, uint32_t row) const {
  const SheetRows& rows = rows_of(sheet_key);
  if (!intervals_hold(rows.hidden, row)) return RowVisibility::Shown;
  return intervals_hold(rows.filtered, row) ? RowVisibility::FilteredOut : RowVisibility::HiddenByHand;
}

bool HiddenRowsView::sheet_has_hidden_rows(std::string_view sheet_key) const {
  return !rows_of(sheet_key).hidden.empty();
}

uint64_t row_visibility_mark(const WorkbookState& wb) {
  // Summed per sheet so that the maps' order does not matter.
  uint64_t mark = 0;
  for (const auto& [key, axes] : wb.hidden_intervals) {
    uint64_t h = mix_bits(std::hash<std::string_view>{}(key));
    // Both ends share one number, first in the upper half, so no two intervals look alike before
    // mixing.
    for (const AxisInterval& i : axes.rows) h = mix_bits(h ^ mix_bits((uint64_t{i.first} << 32) | i.last));
    // An entry without hidden rows adds nothing; its key alone would otherwise move the mark away
    // from 0.
    if (!axes.rows.empty()) mark += h;
  }
  for (const auto& [key, filter] : wb.autofilters) {
    mark += mix_bits(std::hash<std::string_view>{}(key) ^ rect_bits(filter.ref, !filter.columns.empty()));
  }
  for (const auto& [key, tables] : wb.sheet_tables) {
    for (const TableDef& table : tables) {
      if (!table.auto_filter_ref) continue;
      mark += mix_bits(std::hash<std::string_view>{}(key) ^
                       rect_bits(*table.auto_filter_ref, !table.autofilter_columns.empty()));
    }
  }
  return mark;
}

}  // namespace vorpane
