#include "vm/workbook_ops/spill_recalc.h"

#include "formula/formula_cell_place.h"
#include "formula/formula_parser.h"
#include "types/array_budget.h"
#include "types/serial_date.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/spill_shape.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "vm/engine/vba_messages.h"
#include "vm/value_budgets.h"
#include "types/work_meter.h"
#include "workbook/sheet_registry.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/tile_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

bool has_cells(const SpillRect& s) { return s.rows > 0 && s.cols > 0; }

// The cells of a block with rows and columns above 0 (SpillRect keeps its ends inside 32 bits).
CellRect block_of(const SpillRect& s) {
  return CellRect{s.anchor_row, s.anchor_col, static_cast<uint32_t>(uint64_t{s.anchor_row} + s.rows - 1),
                  static_cast<uint32_t>(uint64_t{s.anchor_col} + s.cols - 1)};
}

bool in_rect(const CellRect& r, uint32_t row, uint32_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

const SpillRect* find_record(const PerSheet<Cow<SpillAnchorMap>>& map, std::string_view key, uint64_t anchor) {
  auto it = map.find(key);
  if (it == map.end() || !it->second) return nullptr;
  auto found = it->second->find(anchor);
  return found == it->second->end() ? nullptr : &found->second;
}

void erase_record(PerSheet<Cow<SpillAnchorMap>>& map, std::string_view key, uint64_t anchor) {
  auto it = map.find(key);
  if (it != map.end() && it->second && it->second->contains(anchor)) it->second.mut().erase(anchor);
}

void put_record(PerSheet<Cow<SpillAnchorMap>>& map, const SheetKey& key, uint64_t anchor, const SpillRect& rect) {
  auto it = map.find(key);
  if (it != map.end() && it->second) {
    if (auto found = it->second->find(anchor); found != it->second->end() && found->second == rect) return;
  }
  map[key].mut().insert_or_assign(anchor, rect);
}

// The writes of one sheet's spill pass, and the cells whose values they changed.
class SheetSpills {
 public:
  SheetSpills(VmState& state, const SheetKey& key, SheetCells& cells)
      : state_(state), key_(key), cells_(cells), hidden_rows_(state.workbook),
        context_(state.workbook.sheets, key, &hidden_rows_) {}
  SheetSpills(const SheetSpills&) = delete;
  SheetSpills& operator=(const SheetSpills&) = delete;

  // One noted cell: what its value and records call for. Fails, with nothing of the block written,
  // when the block would pass the run's array or cell budget, and with the block cleared again when
  // the deadline or a cancellation stops its writes.
  Result<void> settle(uint32_t row, uint32_t col) {
    FormulaRecords& records = state_.workbook.formula;
    const uint64_t anchor = cell_grid::cell_key(row, col);
    const Value* value = cells_.find_value(row, col);
    if (!cells_.has_formula(row, col) || value == nullptr) {
      // The formula is gone: its records go with it (its cells were cleared by the write).
      erase_record(records.blocked_spills, key_, anchor);
      erase_record(records.array_formulas, key_, anchor);
      clear_block(row, col, std::nullopt);
      return {};
    }
    if (const SpillRect* fixed = find_record(records.array_formulas, key_, anchor)) {
      return fill_fixed_block(*fixed, *value);
    }
    if (value->is_array() && cells_.formula_array_kind(row, col) != FormulaArrayKind::Spills) {
      // A file's formula from before dynamic arrays: its first element, and the cells below keep
      // what they hold.
      erase_record(records.blocked_spills, key_, anchor);
      clear_block(row, col, std::nullopt);
      return fill_fixed_block(SpillRect{1, 1, row, col}, *value);
    }
    if (!value->is_array()) {
      // A scalar result now: the block it spilled before is cleared.
      erase_record(records.blocked_spills, key_, anchor);
      clear_block(row, col, std::nullopt);
      return {};
    }
    const Value result = *value;
    const std::vector<Value>& items = result.as_array();
    if (items.empty()) {
      erase_record(records.blocked_spills, key_, anchor);
      clear_block(row, col, std::nullopt);
      store_anchor(row, col, Value::error(ErrorCode::Calc));
      return {};
    }
    const SpillShape shape = shape_of(row, col, result).value_or(spill_row_shape(items.size()));
    const SpillRect rect{shape.rows, shape.cols, row, col};
    const bool fits = uint64_t{row} + shape.rows - 1 <= kMaxSheetRows &&
                      uint64_t{col} + shape.cols - 1 <= kMaxSheetCols &&
                      check_spill_target_free(state_, key_, rect);
    if (!fits) {
      clear_block(row, col, std::nullopt);
      put_record(records.blocked_spills, key_, anchor, rect);
      store_anchor(row, col, Value::error(ErrorCode::Spill));
      return {};
    }
    const CellRect block = block_of(rect);
    if (auto r = check_block_budgets(block, items.size()); !r) return r;
    erase_record(records.blocked_spills, key_, anchor);
    clear_block(row, col, block);
    for (uint64_t r = 0; r < rect.rows; ++r) {
      for (uint64_t k = 0; k < rect.cols; ++k) {
        if (r == 0 && k == 0) continue;
        if (work_must_stop(kWorkUnitsPerCell)) return undo_block(row, col, block);
        store_spilled(static_cast<uint32_t>(row + r), static_cast<uint32_t>(col + k), items[r * rect.cols + k]);
      }
    }
    if (rect.rows * rect.cols == 1) {
      erase_record(records.spill_anchors, key_, anchor);
    } else {
      put_record(records.spill_anchors, key_, anchor, rect);
    }
    store_anchor(row, col, items.front().is_empty() ? Value::integer(0) : items.front());
    return {};
  }

  [[nodiscard]] const std::vector<CellAddress>& written() const { return written_; }

 private:
  VmState& state_;
  const SheetKey& key_;
  SheetCells& cells_;
  HiddenRowsView hidden_rows_;  // what context_ evaluates against: declared before it
  SpillShapeContext context_;
  std::vector<CellAddress> written_;

  // A spill makes cells as any other write does: its array counts against the array budget and the
  // cells it adds (its positions not stored yet) against the cell budget, before any is written.
  Result<void> check_block_budgets(const CellRect& block, uint64_t elements) {
    const Budgets& budgets = state_.budgets;
    if (budgets.max_array_elements && elements > *budgets.max_array_elements) {
      return fail(msg_array_budget(elements, *budgets.max_array_elements));
    }
    if (!budgets.max_cells) return {};
    uint64_t stored_inside = 0;
    cells_.for_each_in_rect(block, [&](uint32_t, uint32_t, const Value&, const std::string_view*) { ++stored_inside; });
    const uint64_t area = uint64_t{block.last_row - block.first_row + 1} * (block.last_col - block.first_col + 1);
    const uint64_t after = total_stored_cells(state_.workbook) + (area - std::min(area, stored_inside));
    if (after > *budgets.max_cells) return fail(msg_cell_budget(after, *budgets.max_cells));
    return {};
  }

  // A block whose writes were stopped part way: the cells written so far are cleared again (the
  // anchor keeps its formula and array, so the next recalculation spills it whole).
  Result<void> undo_block(uint32_t row, uint32_t col, const CellRect& block) {
    std::vector<CellAddress> gone;
    cells_.for_each_in_rect(block, [&](uint32_t r, uint32_t c, const Value&, const std::string_view* formula) {
      if ((r != row || c != col) && formula == nullptr) gone.push_back({r, c});
    });
    for (const CellAddress& a : gone) {
      cells_.erase(a.row, a.col);
      written_.push_back(a);
    }
    erase_record(state_.workbook.formula.spill_anchors, key_, cell_grid::cell_key(row, col));
    context_.cells_changed();
    return fail(work_stop_message());
  }

  std::optional<SpillShape> shape_of(uint32_t row, uint32_t col, const Value& result) {
    if (const uint32_t cols = result.array_cols(); cols != 0) return SpillShape{result.as_array().size() / cols, cols};
    const FormulaCellScope at_anchor(row, col);
    const auto text = cells_.formula_at(row, col);
    if (!text) return std::nullopt;
    const auto& caches = state_.workbook.formula.parse_cache;
    if (auto cache = caches.find(key_); cache != caches.end()) {
      if (const FormulaParseEntry* entry = cache->second.find(row, col);
          entry != nullptr && entry->expr && entry->text == *text) {
        return spill_shape(*entry->expr, context_, result);
      }
    }
    auto parsed = formula_parse_expr(*text);
    if (!parsed) return std::nullopt;
    return spill_shape(*parsed, context_, result);
  }

  // The anchor's value: always a change for what read it, which saw the whole Array.
  void store_anchor(uint32_t row, uint32_t col, Value value) {
    cells_.replace_value(row, col, std::move(value));
    written_.push_back({row, col});
    context_.cells_changed();
  }

  // An empty element shows as 0, as a spilled reference to an empty cell does.
  void store_spilled(uint32_t row, uint32_t col, const Value& element) {
    const Value value = element.is_empty() ? Value::integer(0) : element;
    // A cell that already holds the value is left alone, and so are its readers.
    if (const Value* old = cells_.find_value(row, col); old != nullptr && value_eq(*old, value)) return;
    check_scalar_cell_value(value);
    cells_.set_value(row, col, value);
    written_.push_back({row, col});
    context_.cells_changed();
  }

  // Clears the cells of the anchor's recorded block that lie outside `keep` (all of them when there
  // is none) and drops the record unless the block stays.
  void clear_block(uint32_t row, uint32_t col, const std::optional<CellRect>& keep) {
    FormulaRecords& records = state_.workbook.formula;
    const uint64_t anchor = cell_grid::cell_key(row, col);
    const SpillRect* old = find_record(records.spill_anchors, key_, anchor);
    if (old == nullptr) return;
    const CellRect block = block_of(*old);
    if (!keep) erase_record(records.spill_anchors, key_, anchor);
    std::vector<CellAddress> gone;
    cells_.for_each_in_rect(block, [&](uint32_t r, uint32_t c, const Value&, const std::string_view* formula) {
      if ((r == row && c == col) || formula != nullptr) return;
      if (keep && in_rect(*keep, r, c)) return;
      gone.push_back({r, c});
    });
    for (const CellAddress& a : gone) {
      cells_.erase(a.row, a.col);
      written_.push_back(a);
    }
    if (!gone.empty()) context_.cells_changed();
  }

  // A fixed block shows the result as an array formula over it: a single value in every cell, a
  // single row or column repeated across the block, and #N/A where the result has no element.
  Result<void> fill_fixed_block(const SpillRect& fixed, const Value& value) {
    const uint32_t row = fixed.anchor_row;
    const uint32_t col = fixed.anchor_col;
    SpillShape shape{1, 1};
    if (value.is_array()) {
      shape = shape_of(row, col, value).value_or(spill_row_shape(value.as_array().size()));
    }
    const Value result = value;
    const auto element = [&](uint64_t r, uint64_t k) -> Value {
      if (!result.is_array()) return result;
      const std::vector<Value>& items = result.as_array();
      if (items.empty()) return Value::error(ErrorCode::Calc);
      const uint64_t rr = shape.rows == 1 ? 0 : r;
      const uint64_t kk = shape.cols == 1 ? 0 : k;
      if (rr >= shape.rows || kk >= shape.cols) return Value::error(ErrorCode::NA);
      return items[rr * shape.cols + kk];
    };
    if (auto r = check_block_budgets(block_of(fixed), result.is_array() ? result.as_array().size() : 1); !r) return r;
    for (uint64_t r = 0; r < fixed.rows; ++r) {
      for (uint64_t k = 0; k < fixed.cols; ++k) {
        const auto at_row = static_cast<uint32_t>(row + r);
        const auto at_col = static_cast<uint32_t>(col + k);
        if (r == 0 && k == 0) {
          if (result.is_array()) store_anchor(row, col, element(0, 0));
          continue;
        }
        if (cells_.has_formula(at_row, at_col)) continue;
        if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
        store_spilled(at_row, at_col, element(r, k));
      }
    }
    return {};
  }
};

}  // namespace

std::string msg_spill_target_occupied(uint32_t row, uint32_t col) {
  return fmt::format("#SPILL!: target cell {}:{} is occupied", row, col);
}

Result<void> check_spill_target_free(const VmState& state, std::string_view sheet_key, const SpillRect& rect) {
  const WorkbookState& wb = state.workbook;
  auto it = wb.sheets.find(sheet_key);
  if (it == wb.sheets.end() || it->second.empty() || !has_cells(rect)) return {};
  std::optional<CellRect> own;
  if (const SpillRect* s = find_record(wb.formula.spill_anchors, sheet_key,
                                       cell_grid::cell_key(rect.anchor_row, rect.anchor_col));
      s != nullptr && has_cells(*s)) {
    own = block_of(*s);
  }
  // The stored cells of the block, not its positions: a block may span far more cells than exist.
  std::optional<CellAddress> first;
  it->second.for_each_in_rect(
      block_of(rect), [&](uint32_t row, uint32_t col, const Value& value, const std::string_view* formula) {
        if (row == rect.anchor_row && col == rect.anchor_col) return;
        if (formula == nullptr && own && in_rect(*own, row, col)) return;
        if (formula == nullptr && value.is_empty()) return;
        if (!first || row < first->row || (row == first->row && col < first->col)) first = CellAddress{row, col};
      });
  if (first) return fail(msg_spill_target_occupied(first->row, first->col));
  return {};
}

Result<bool> spill_array_results(VmState& state) {
  std::vector<CellAddress> unused;
  return spill_array_results(state, std::string_view(), unused);
}

Result<bool> spill_array_results(VmState& state, std::string_view report_sheet, std::vector<CellAddress>& report) {
  FormulaRecords& records = state.workbook.formula;
  if (records.spill_candidates.empty()) return false;
  PerSheet<CellSet> noted = std::move(records.spill_candidates);
  records.spill_candidates.clear();
  // Kept until every anchor is settled: those a failure leaves unspread are put back by the caller.
  PerSheet<CellMap<Value>> previous = std::move(records.unspilled_previous);
  records.unspilled_previous.clear();
  // The anchors' arrays are spread (or refused) now: they no longer count as held.
  release_formula_arrays();
  bool changed = false;
  // Sheets in tab order and cells row by row, so that of two blocks that meet the same one is
  // written on every run.
  for (const SheetKey& key : state.workbook.sheet_order) {
    auto found = noted.find(key);
    if (found == noted.end() || found->second.empty()) continue;
    auto sheet = state.workbook.sheets.find(key);
    if (sheet == state.workbook.sheets.end()) continue;
    std::vector<CellAddress> cells;
    found->second.for_each([&](uint32_t row, uint32_t col) { cells.push_back({row, col}); });
    std::sort(cells.begin(), cells.end(), [](const CellAddress& a, const CellAddress& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    SheetSpills spills(state, key, sheet->second);
    Result<void> settled;
    for (const CellAddress& a : cells) {
      settled = spills.settle(a.row, a.col);
      if (!settled) break;
      // Spread, blocked or shown as its first element: the anchor's Array is gone from the cell.
      if (const Value* anchor = sheet->second.find_value(a.row, a.col)) check_scalar_cell_value(*anchor);
    }
    const std::vector<CellAddress>& written = spills.written();
    if (!settled) {
      // The anchors not reached stay noted for the next pass; what was written is marked as usual.
      for (const CellAddress& a : cells) records.spill_candidates[key].insert(a.row, a.col);
      records.unspilled_previous = std::move(previous);
      if (!written.empty()) {
        CellSet& changed_cells = records.changed_cells[key];
        for (const CellAddress& a : written) changed_cells.insert(a.row, a.col);
        state.flags.occupancy_index_stale = true;
        if (auto r = drop_sheet_tiles(state.workbook, key); !r) return fail(std::move(r.error()));
      }
      return fail(std::move(settled.error()));
    }
    if (written.empty()) continue;
    changed = true;
    if (key == report_sheet) report.insert(report.end(), written.begin(), written.end());
    CellSet& changed_cells = records.changed_cells[key];
    for (const CellAddress& a : written) changed_cells.insert(a.row, a.col);
    mark_dependents_pending(state.workbook, key, written);
    state.workbook.append_cursor.erase(key);
    state.flags.occupancy_index_stale = true;
    state.flags.recalc_maps_in_step = true;
    if (auto r = drop_sheet_tiles(state.workbook, key); !r) return fail(std::move(r.error()));
  }
  return changed;
}

Result<void> vm_recalculate_with_spills(VmState& state) {
  // The spill shapes are measured by evaluating arguments, in the workbook's date system too.
  const Date1904Scope dates(state.flags.workbook_date1904);
  const SheetKey active = state.workbook.active_sheet;
  EditSnapshot snapshot = capture_edit_snapshot(state);
  auto outcome = vm_recalculate(state);
  state.workbook.active_sheet = active;
  if (!outcome) restore_edit_snapshot(state, std::move(snapshot));
  return outcome;
}

}  // namespace vorpane
