#include "vm/workbook_ops/range_sort.h"

#include "formula/formula_rewrite.h"
#include "formula/value_order.h"
#include "types/work_meter.h"
#include "vm/engine/vba_operators.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_reads.h"
#include "workbook/formula_records.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Short lists are sorted by insertion; longer ones by the stable merge sort. Both keep rows with
// equal keys in their order, so they give the same result.
constexpr size_t kInsertionSortMax = 20;

// A formula of the sorted rows: its place among the data rows, its column and its text.
struct SortedFormula {
  size_t row_index;
  uint32_t col;
  std::string text;
};

// The formulas stored in the data rows, by their place among them.
std::vector<SortedFormula> formulas_in_rows(const VmState& state, std::string_view sheet_key, const CellRect& data) {
  std::vector<SortedFormula> out;
  const SheetCells* cells = find_sheet_cells(state.workbook, sheet_key);
  if (cells == nullptr || cells->formula_count() == 0) return out;
  cells->for_each_in_rect(data, [&](uint32_t row, uint32_t col, const Value&, const std::string_view* formula) {
    if (formula != nullptr) out.push_back({size_t{row - data.first_row}, col, std::string(*formula)});
  });
  return out;
}

// A spilled value belongs to its anchor, not to its cell, so it does not move with a row: every
// spill whose block meets the sorted rows is cleared first, and its anchor, wherever it lands,
// spreads it anew when it is next calculated.
Result<void> clear_spills_reaching(VmState& state, std::string_view sheet_key, const CellRect& data) {
  const auto& anchors = state.workbook.formula.spill_anchors;
  auto it = anchors.find(sheet_key);
  if (it == anchors.end() || !it->second || it->second->empty()) return {};
  std::vector<CellAddress> reached;
  for (const auto& [anchor, spill] : *it->second) {
    if (spill.rows == 0 || spill.cols == 0) continue;
    const uint64_t last_row = uint64_t{spill.anchor_row} + spill.rows - 1;
    const uint64_t last_col = uint64_t{spill.anchor_col} + spill.cols - 1;
    if (last_row < data.first_row || spill.anchor_row > data.last_row || last_col < data.first_col ||
        spill.anchor_col > data.last_col) {
      continue;
    }
    reached.push_back({spill.anchor_row, spill.anchor_col});
  }
  std::sort(reached.begin(), reached.end(), [](const CellAddress& a, const CellAddress& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<CellAddress> cleared;
  for (const CellAddress& a : reached) {
    if (auto r = clear_spill_anchored_at(state, sheet_key, a.row, a.col, cleared); !r) return r;
  }
  // The cleared cells may lie outside the sorted rows: every formula runs again.
  if (!reached.empty()) {
    drop_recalc_plan(state.workbook, sheet_key);
    state.flags.formulas_changed = true;
    state.flags.recalc_maps_in_step = true;
  }
  return {};
}

}  // namespace

Result<void> sort_range_rows(VmState& state, std::string_view sheet_key, const CellRect& rect, uint32_t key_column,
                             bool descending, bool header) {
  const SortKey key{key_column, descending};
  return sort_range_rows_by(state, sheet_key, rect, std::span<const SortKey>(&key, 1), header);
}

Result<void> sort_range_rows_by(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                std::span<const SortKey> keys, bool header) {
  const uint64_t first_data_row = uint64_t{rect.first_row} + (header ? 1 : 0);
  // The values and the formulas are written in two steps: memory running out in the second takes
  // the first back.
  CellEditRollback rollback(state, sheet_key);

  ValueRows rows;
  std::vector<SortedFormula> formulas;
  if (first_data_row <= rect.last_row) {
    const CellRect data{static_cast<uint32_t>(first_data_row), rect.first_col, rect.last_row, rect.last_col};
    if (auto cleared = clear_spills_reaching(state, sheet_key, data); !cleared) return cleared;
    // Read a band of rows at a time: a million rows take long to read, and a deadline or a
    // cancellation is looked at between two bands.
    constexpr uint32_t kReadBandRows = 32768;
    const uint64_t width = uint64_t{data.last_col} - data.first_col + 1;
    rows.reserve(size_t{data.last_row} - data.first_row + 1);
    for (uint64_t band = data.first_row; band <= data.last_row; band += kReadBandRows) {
      const auto band_last = static_cast<uint32_t>(std::min<uint64_t>(data.last_row, band + kReadBandRows - 1));
      if (work_must_stop((band_last - band + 1) * width * kWorkUnitsPerCell)) return fail(work_stop_message());
      Result<ValueRows> read = read_value_block(state.workbook, sheet_key, static_cast<uint32_t>(band), data.first_col,
                                                band_last, data.last_col);
      if (!read) return fail(std::move(read.error()));
      std::move(read->begin(), read->end(), std::back_inserter(rows));
    }
    formulas = formulas_in_rows(state, sheet_key, data);
    if (work_must_stop(uint64_t{data.last_row - data.first_row + 1} * width * kWorkUnitsPerCell)) {
      return fail(work_stop_message());
    }
  }

  // order[i]: the data row that lands at place i.
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (rows.size() >= 2) {
    static const Value kEmpty;
    // A key left of the rectangle reads its first column.
    std::vector<std::pair<size_t, bool>> offsets;
    offsets.reserve(keys.size());
    for (const SortKey& k : keys) {
      offsets.emplace_back(k.column >= rect.first_col ? size_t{k.column - rect.first_col} : 0, k.descending);
    }
    auto key_of = [&](size_t row, size_t key_offset) -> const Value& {
      return key_offset < rows[row].size() ? rows[row][key_offset] : kEmpty;
    };
    // Empty keys go last in both directions; the others by their order, reversed when descending.
    // The comparisons are charged to the work meter a thousand at a time; once the work must stop
    // every pair compares equal, so that the sort runs out at once and the stop is reported after it.
    constexpr uint64_t kComparisonsPerCharge = 1024;
    uint64_t comparisons = 0;
    bool stopped = false;
    auto compare = [&](size_t a, size_t b) {
      if (++comparisons % kComparisonsPerCharge == 0 && !stopped) {
        stopped = work_must_stop(kComparisonsPerCharge * kWorkUnitsPerCell);
      }
      if (stopped) [[unlikely]] return std::strong_ordering::equal;
      for (const auto& [key_offset, descending] : offsets) {
        const Value& ka = key_of(a, key_offset);
        const Value& kb = key_of(b, key_offset);
        if (ka.is_empty() || kb.is_empty()) {
          if (ka.is_empty() == kb.is_empty()) continue;
          return ka.is_empty() ? std::strong_ordering::greater : std::strong_ordering::less;
        }
        const std::strong_ordering by_value = compare_cell_values(ka, kb);
        if (by_value != 0) return descending ? 0 <=> by_value : by_value;
      }
      return std::strong_ordering::equal;
    };
    if (order.size() <= kInsertionSortMax) {
      for (size_t i = 1; i < order.size(); ++i) {
        for (size_t j = i; j > 0 && compare(order[j], order[j - 1]) < 0; --j) std::swap(order[j], order[j - 1]);
      }
    } else {
      stable_sort_three_way(order, compare);
    }
    if (stopped) return fail(work_stop_message());
  }

  ValueRows sorted;
  sorted.reserve(rows.size());
  for (size_t from : order) sorted.push_back(std::move(rows[from]));
  const uint32_t write_row = static_cast<uint32_t>(std::min<uint64_t>(first_data_row, UINT32_MAX));
  if (auto written = write_value_block(state, sheet_key, write_row, rect.first_col, std::move(sorted)); !written) {
    return written;
  }
  if (formulas.empty()) {
    rollback.commit();
    return {};
  }

  // The formulas go with their rows, as a copy pasted that many rows away: relative references
  // move by the rows the formula moved, absolute ones stay.
  std::vector<size_t> place_of(order.size());
  for (size_t i = 0; i < order.size(); ++i) place_of[order[i]] = i;
  Result<SheetCells*> target = find_sheet_cells_mut(state, sheet_key);
  if (!target) return fail(std::move(target.error()));
  if (*target == nullptr) {
    rollback.commit();
    return {};
  }
  SheetCells& sheet = **target;
  for (SortedFormula& f : formulas) {
    // Each formula's text is parsed again: many take long, and the rollback puts the sheet back
    // when a deadline or a cancellation stops them.
    if (work_must_stop(kWorkUnitsPerCell + f.text.size() * kWorkUnitsPerCell)) return fail(work_stop_message());
    const size_t to = place_of[f.row_index];
    const uint32_t row = write_row + static_cast<uint32_t>(to);
    const int64_t delta = static_cast<int64_t>(to) - static_cast<int64_t>(f.row_index);
    auto moved = rewrite_formula_offset(f.text, delta, 0, kMaxSheetRows, kMaxSheetCols);
    std::string text = moved && *moved ? (formula_text_starts_with_equals(f.text) ? "=" + **moved : std::move(**moved))
                                       : std::move(f.text);
    if (!sheet.attach_formula(row, f.col, text)) sheet.set_formula(row, f.col, text, Value());
  }
  // The formulas changed places: both recalculation paths build their records again.
  drop_recalc_plan(state.workbook, sheet_key);
  state.flags.formulas_changed = true;
  rollback.commit();
  return {};
}

}  // namespace vorpane
