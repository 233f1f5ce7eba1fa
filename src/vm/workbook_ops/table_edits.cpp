#include "vm/workbook_ops/table_edits.h"

#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/tables.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

// The cells of one removed column: the column, the table's rows, and the table's last column at
// the time, up to which the cells to its right move left.
struct ColumnStrip {
  uint32_t col;
  uint32_t first_row;
  uint32_t last_row;
  uint32_t last_col;
};

Result<void> check_removals(const TableDef& table, std::string_view name, const std::vector<std::string>& removals) {
  FlatMap<std::string_view, size_t> available;
  for (const TableColumn& column : table.columns) ++available[column.name];
  for (const std::string& column : removals) {
    auto it = available.find(column);
    if (it == available.end() || it->second == 0) return fail(msg_table_column_not_found(column, name));
    --it->second;
  }
  if (!removals.empty() && removals.size() == table.columns.size()) return fail(msg_table_needs_a_column(name));
  return {};
}

// Deleting the strip's column and moving every cell right of it, up to the last column, one column
// left (a gap moves left as a gap) leaves the stored cells of the strip shifted by one: the work
// follows the stored cells, not the rectangle, which a loaded table may stretch far past them.
void apply_strip(SheetCells& cells, const ColumnStrip& strip) {
  const CellRect area{strip.first_row, strip.col, std::min(strip.last_row, kMaxSheetRows),
                      std::min(std::max(strip.col, strip.last_col), kMaxSheetCols)};
  if (area.first_row > area.last_row || area.first_col > area.last_col) return;
  struct Moved {
    uint32_t row;
    uint32_t col;
    Cell cell;
  };
  std::vector<Moved> moved;
  cells.for_each_in_rect(area, [&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
    Cell cell;
    cell.value = v;
    if (formula != nullptr) {
      cell.formula = std::string(*formula);
      cell.array_kind = cells.formula_array_kind(row, col);
    }
    moved.push_back({row, col, std::move(cell)});
  });
  for (const Moved& m : moved) cells.erase(m.row, m.col);
  for (Moved& m : moved) {
    if (m.col > strip.col) cells.set(m.row, m.col - 1, std::move(m.cell));
  }
}

bool strip_reaches(const ColumnStrip& strip, const SpillRect& spill) {
  if (spill.rows == 0 || spill.cols == 0) return false;
  const uint64_t last_row = uint64_t{spill.anchor_row} + spill.rows - 1;
  const uint64_t last_col = uint64_t{spill.anchor_col} + spill.cols - 1;
  const uint64_t strip_last_col = std::max(strip.col, strip.last_col);
  return spill.anchor_row <= strip.last_row && strip.first_row <= last_row && spill.anchor_col <= strip_last_col &&
         strip.col <= last_col;
}

// The recalculation records of the sheet no longer match its cells once they moved.
void forget_moved_formulas(VmState& state, std::string_view sheet_key, const std::vector<ColumnStrip>& strips) {
  FormulaRecords& records = state.workbook.formula;
  drop_recalc_plan(state.workbook, sheet_key);
  auto it = records.spill_anchors.find(sheet_key);
  if (it == records.spill_anchors.end() || !it->second) return;
  const bool reached = std::any_of(it->second->begin(), it->second->end(), [&](const auto& entry) {
    return std::any_of(strips.begin(), strips.end(), [&](const ColumnStrip& s) { return strip_reaches(s, entry.second); });
  });
  if (!reached) return;
  SpillAnchorMap& spills = it->second.mut();
  for (auto entry = spills.begin(); entry != spills.end();) {
    const bool drop = std::any_of(strips.begin(), strips.end(),
                                  [&](const ColumnStrip& s) { return strip_reaches(s, entry->second); });
    if (drop) {
      spills.erase(entry++);
    } else {
      ++entry;
    }
  }
}

}  // namespace

std::string msg_table_column_not_found(std::string_view column, std::string_view table) {
  return fmt::format("Column '{}' not found on table '{}'", column, table);
}

std::string msg_table_needs_a_column(std::string_view table) {
  return fmt::format("Table '{}' must keep at least one column", table);
}

Result<void> edit_table_on_sheet(VmState& state, std::string_view sheet_key, std::string_view name,
                                 const TableEditArgs& args) {
  // The table's fields, its pending edits and the cells of removed columns change in steps: all or
  // nothing. Made before the table is looked up (keeping makes room in the map).
  EditRollback rollback(state, sheet_key, kKeepCells | kKeepSheetRecords, {&state.workbook.sheet_tables});
  Result<FoundTable> found = find_sheet_table(state.workbook, sheet_key, name);
  if (!found) return fail(std::move(found.error()));
  TableDef& table = found->table();
  if (auto checked = check_removals(table, name, args.remove_columns); !checked) return checked;

  state.flags.formulas_changed = true;
  if (args.display_name) {
    table.display_name = *args.display_name;
    table.pending_edits.emplace_back(SetDisplayName{*args.display_name});
  }
  if (args.ref) {
    table.ref = *args.ref;
    table.pending_edits.emplace_back(SetRef{*args.ref});
  }
  if (args.style_name) {
    table.style_name = *args.style_name;
    table.pending_edits.emplace_back(SetStyleName{*args.style_name});
  }
  if (args.totals_row_shown) {
    table.totals_row_shown = *args.totals_row_shown;
    table.pending_edits.emplace_back(SetTotalsRowShown{*args.totals_row_shown});
  }
  std::vector<ColumnStrip> strips;
  strips.reserve(args.remove_columns.size());
  for (const std::string& column : args.remove_columns) {
    auto it = std::find_if(table.columns.begin(), table.columns.end(),
                           [&](const TableColumn& c) { return c.name == column; });
    const auto k = static_cast<uint64_t>(it - table.columns.begin());
    strips.push_back(ColumnStrip{static_cast<uint32_t>(table.ref.first_col + k), table.ref.first_row,
                                 table.ref.last_row, table.ref.last_col});
    table.columns.erase(it);
    if (table.ref.last_col > 0) --table.ref.last_col;
    table.pending_edits.emplace_back(RemoveColumn{column});
    table.pending_edits.emplace_back(SetRef{table.ref});
  }
  for (const std::string& column : args.add_columns) {
    table.columns.push_back(TableColumn{std::nullopt, column, std::nullopt, std::nullopt, std::nullopt});
    ++table.ref.last_col;
    table.pending_edits.emplace_back(AddColumn{column});
    table.pending_edits.emplace_back(SetRef{table.ref});
  }

  Result<SheetCells*> cells = find_sheet_cells_mut(state, sheet_key);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells != nullptr && !strips.empty()) {
    for (const ColumnStrip& strip : strips) apply_strip(**cells, strip);
    forget_moved_formulas(state, sheet_key, strips);
  }
  rollback.commit();
  return {};
}

}  // namespace vorpane
