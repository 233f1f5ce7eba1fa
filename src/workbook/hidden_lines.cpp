#include "workbook/hidden_lines.h"

#include "workbook/grid_limits.h"
#include "workbook/workbook_state.h"

#include <algorithm>

namespace vorpane {
namespace {

bool contains(const AxisInterval& i, uint64_t line) { return i.first <= line && line <= i.last; }

void set_line_hidden(WorkbookState& wb, std::string_view sheet_key, uint32_t line, bool hidden, bool rows) {
  auto& map = wb.hidden_intervals;
  auto it = map.find(sheet_key);
  if (hidden) {
    if (it == map.end()) {
      // The sheet's entry goes in only once it holds the line.
      HiddenAxes axes;
      (rows ? axes.rows : axes.cols).push_back({line, line});
      map.try_emplace(SheetKey(sheet_key), std::move(axes));
      return;
    }
    std::vector<AxisInterval>& list = rows ? it->second.rows : it->second.cols;
    if (std::any_of(list.begin(), list.end(), [&](const AxisInterval& i) { return contains(i, line); })) return;
    list.push_back({line, line});
    return;
  }
  if (it == map.end()) return;
  std::vector<AxisInterval>& list = rows ? it->second.rows : it->second.cols;
  std::vector<AxisInterval> out;
  out.reserve(list.size() + 1);
  for (const AxisInterval& i : list) {
    if (!contains(i, line)) {
      out.push_back(i);
      continue;
    }
    if (i.first < line) out.push_back({i.first, line - 1});
    if (line < i.last) out.push_back({line + 1, i.last});
  }
  list = std::move(out);
}

// The union of the intervals within 1..limit, one number per line.
std::vector<uint32_t> expand_intervals(const std::vector<AxisInterval>& list, uint32_t limit) {
  std::vector<AxisInterval> clipped;
  clipped.reserve(list.size());
  for (const AxisInterval& i : list) {
    const uint32_t first = std::max<uint32_t>(i.first, 1);
    const uint32_t last = std::min(i.last, limit);
    if (first <= last) clipped.push_back({first, last});
  }
  std::sort(clipped.begin(), clipped.end(),
            [](const AxisInterval& a, const AxisInterval& b) { return a.first < b.first; });
  std::vector<uint32_t> out;
  uint64_t next = 1;  // the lowest line not yet reported
  for (const AxisInterval& i : clipped) {
    for (uint64_t line = std::max<uint64_t>(i.first, next); line <= i.last; ++line) out.push_back(static_cast<uint32_t>(line));
    next = std::max<uint64_t>(next, uint64_t{i.last} + 1);
  }
  return out;
}

}  // namespace

std::vector<uint32_t> hidden_row_numbers(const WorkbookState& wb, std::string_view sheet_key) {
  auto it = wb.hidden_intervals.find(sheet_key);
  if (it == wb.hidden_intervals.end()) return {};
  return expand_intervals(it->second.rows, kMaxSheetRows);
}

std::vector<uint32_t> hidden_column_numbers(const WorkbookState& wb, std::string_view sheet_key) {
  auto it = wb.hidden_intervals.find(sheet_key);
  if (it == wb.hidden_intervals.end()) return {};
  return expand_intervals(it->second.cols, kMaxSheetCols);
}

void set_row_hidden_flag(WorkbookState& wb, std::string_view sheet_key, uint32_t row, bool hidden) {
  set_line_hidden(wb, sheet_key, row, hidden, true);
}

void set_column_hidden_flag(WorkbookState& wb, std::string_view sheet_key, uint32_t col, bool hidden) {
  set_line_hidden(wb, sheet_key, col, hidden, false);
}

void set_row_hidden_flags(WorkbookState& wb, std::string_view sheet_key, uint32_t first_row,
                          const std::vector<bool>& hidden) {
  if (hidden.empty()) return;
  const uint64_t last_row = uint64_t{first_row} + hidden.size() - 1;
  auto& map = wb.hidden_intervals;
  auto it = map.find(sheet_key);
  const bool any_hidden = std::find(hidden.begin(), hidden.end(), true) != hidden.end();
  if (it == map.end() && !any_hidden) return;
  static const std::vector<AxisInterval> kNone;
  const std::vector<AxisInterval>& list = it != map.end() ? it->second.rows : kNone;
  auto shown = [&](uint64_t row) { return row >= first_row && row <= last_row && !hidden[row - first_row]; };

  // Showing a row never uncovers another row, so a hidden row is appended exactly when no interval
  // of the list as it was holds it; an interval loses the shown rows inside it and falls apart into
  // the runs between them, in increasing order, at its own place in the list.
  std::vector<AxisInterval> out;
  out.reserve(list.size());
  std::vector<std::pair<uint64_t, uint64_t>> covered;  // parts of [first_row, last_row] held before
  for (const AxisInterval& i : list) {
    const uint64_t lo = std::max<uint64_t>(i.first, first_row);
    const uint64_t hi = std::min<uint64_t>(i.last, last_row);
    if (i.first > i.last || lo > hi) {
      out.push_back(i);
      continue;
    }
    covered.emplace_back(lo, hi);
    uint64_t run_start = i.first;
    for (uint64_t row = lo; row <= hi; ++row) {
      if (!shown(row)) continue;
      if (run_start < row) out.push_back({static_cast<uint32_t>(run_start), static_cast<uint32_t>(row - 1)});
      run_start = row + 1;
    }
    if (run_start <= i.last) out.push_back({static_cast<uint32_t>(run_start), i.last});
  }
  if (any_hidden) {
    // The union of the held parts as disjoint runs, swept alongside the rows.
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (const auto& part : covered) {
      if (!runs.empty() && part.first <= runs.back().second + 1) {
        runs.back().second = std::max(runs.back().second, part.second);
      } else {
        runs.push_back(part);
      }
    }
    size_t c = 0;
    for (uint64_t row = first_row; row <= last_row; ++row) {
      if (!hidden[row - first_row]) continue;
      while (c < runs.size() && runs[c].second < row) ++c;
      const bool held = c < runs.size() && runs[c].first <= row;
      if (!held) out.push_back({static_cast<uint32_t>(row), static_cast<uint32_t>(row)});
    }
  }
  // The sheet's entry goes in only once its rows are worked out: a failure leaves no trace.
  if (it == map.end()) {
    HiddenAxes axes;
    axes.rows = std::move(out);
    map.try_emplace(SheetKey(sheet_key), std::move(axes));
  } else {
    it->second.rows = std::move(out);
  }
}

}  // namespace vorpane
