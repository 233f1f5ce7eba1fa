#include "vm/workbook_ops/table_edits.h"

#include "formula/defined_name_scope.h"
#include "formula/structured_refs.h"
#include "types/ascii.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_grid.h"
#include "workbook/rule_formulas.h"
#include "workbook/grid_limits.h"
#include "workbook/tables.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <tuple>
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

// Whether another table of the workbook, or a defined name, is called `name` (ASCII letter case
// ignored, as Excel matches names).
bool table_name_taken(const WorkbookState& wb, const TableDef& renamed, std::string_view name) {
  const std::string folded = ascii_lower(name);
  for (const auto& [host, tables] : wb.sheet_tables) {
    for (const TableDef& table : tables) {
      if (&table == &renamed) continue;
      if (ascii_lower(table.name) == folded || ascii_lower(table.display_name) == folded) return true;
    }
  }
  if (wb.workbook_names.contains(fold_defined_name(name)) || wb.runtime_names.contains(fold_defined_name(name))) {
    return true;
  }
  return std::any_of(wb.sheet_names.begin(), wb.sheet_names.end(),
                     [&](const auto& scope) { return scope.second.contains(fold_defined_name(name)); });
}

// What renaming a table rewrites, made before anything changes: copies (storage shared until
// written) of the sheets whose formulas name it, of the name tables, and of every other sheet's
// validation rules, conditional formats and tables whose formulas do; the renamed table's own sheet
// keeps its rules and tables to be rewritten in place.
struct TableRenameRewrites {
  std::vector<std::pair<SheetKey, SheetCells>> sheets;
  std::optional<TextMap<std::string>> workbook_names;
  std::vector<std::pair<SheetKey, TextMap<std::string>>> sheet_names;
  RuleRewrites rules;
  TableRewrites tables;
};

TableRenameRewrites rewrites_for_table_rename(const WorkbookState& wb, std::string_view own_sheet,
                                              const TextMap<std::string>& renames) {
  TableRenameRewrites out;
  const auto rename = [&](std::string_view text) { return rename_table_references(text, renames); };
  for (const auto& [host, cells] : wb.sheets) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (auto out_text = rename(text)) changes.emplace_back(row, col, std::move(*out_text));
    });
    if (changes.empty()) continue;
    SheetCells updated = cells;
    for (auto& [row, col, text] : changes) updated.set_formula(row, col, text, updated.value_at(row, col));
    out.sheets.emplace_back(host, std::move(updated));
  }
  const auto renamed_names = [&](const TextMap<std::string>& names) -> std::optional<TextMap<std::string>> {
    std::optional<TextMap<std::string>> copy;
    for (const auto& [name, text] : names) {
      auto out_text = rename(text);
      if (!out_text) continue;
      if (!copy) copy.emplace(names);
      copy->find(name)->second = std::move(*out_text);
    }
    return copy;
  };
  out.workbook_names = renamed_names(wb.workbook_names);
  for (const auto& [scope, names] : wb.sheet_names) {
    if (auto copy = renamed_names(names)) out.sheet_names.emplace_back(scope, std::move(*copy));
  }
  const auto on_host = [&](std::string_view text, std::string_view) { return rename(text); };
  out.rules = rewritten_rules(wb, own_sheet, on_host);
  out.tables = rewritten_table_formulas(wb.sheet_tables, own_sheet, on_host);
  return out;
}

}  // namespace

std::string msg_table_column_not_found(std::string_view column, std::string_view table) {
  return fmt::format("Column '{}' not found on table '{}'", column, table);
}

std::string msg_table_name_taken(std::string_view name) {
  return fmt::format("Cannot rename the table to '{}': a table or defined name of the workbook is already called so",
                     name);
}

std::string msg_table_name_invalid(std::string_view name) {
  return fmt::format("Cannot rename the table to '{}': a table name begins with a letter, '_' or '\\', holds only "
                     "letters, digits, '_', '.' and '\\', and is no cell address",
                     name);
}

std::string msg_table_needs_a_column(std::string_view table) {
  return fmt::format("Table '{}' must keep at least one column", table);
}

Result<void> edit_table_on_sheet(VmState& state, std::string_view sheet_key, std::string_view name,
                                 const TableEditArgs& args) {
  // The table's fields, its pending edits and the cells of removed columns change in steps: all or
  // nothing. Made before the table is looked up (keeping makes room in the map).
  EditRollback rollback(state, sheet_key, kKeepCells | kKeepSheetRecords,
                        {&state.workbook.sheet_tables, &state.workbook.sheet_validations,
                         &state.workbook.conditional_formats, &state.workbook.sheet_range_records});
  Result<FoundTable> found = find_sheet_table(state.workbook, sheet_key, name);
  if (!found) return fail(std::move(found.error()));
  TableDef& table = found->table();
  if (auto checked = check_removals(table, name, args.remove_columns); !checked) return checked;

  // A new name is checked, and every formula naming the table by its old one rewritten into copies,
  // before the first change.
  std::optional<TableRenameRewrites> renamed;
  TextMap<std::string> renames;
  if (args.display_name && *args.display_name != table.display_name) {
    if (!valid_defined_name(*args.display_name)) return fail(msg_table_name_invalid(*args.display_name));
    if (table_name_taken(state.workbook, table, *args.display_name)) return fail(msg_table_name_taken(*args.display_name));
    renames.insert_or_assign(ascii_lower(table.display_name), *args.display_name);
    renamed = rewrites_for_table_rename(state.workbook, sheet_key, renames);
    mark_rule_rewrites(state.workbook, renamed->rules);
    // Marking a sheet whose rules end up unchanged only has them written anew.
    if (state.workbook.sheet_validations.contains(sheet_key)) state.workbook.validation_edited_sheets.insert(std::string(sheet_key));
  }

  state.flags.formulas_changed = true;
  if (args.display_name) {
    table.display_name = *args.display_name;
    table.pending_edits.emplace_back(SetDisplayName{*args.display_name});
  }
  if (renamed) {
    // The renamed table's own sheet: its rules and tables in place, under the rollback.
    const auto rename = [&](std::string_view text) { return rename_table_references(text, renames); };
    rewrite_sheet_rules(state.workbook, sheet_key, rename);
    for (TableDef& each : *found->tables) rewrite_table_formulas(each, rename);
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
  if (renamed) {
    WorkbookState& wb = state.workbook;
    for (auto& [host, updated] : renamed->sheets) {
      wb.sheets.find(host)->second = std::move(updated);
      // The sheet's plan holds the trees of the old texts: the next recalculation rebuilds it.
      drop_recalc_plan(wb, host);
    }
    if (renamed->workbook_names) wb.workbook_names = std::move(*renamed->workbook_names);
    state.flags.names_rewritten = state.flags.names_rewritten || renamed->workbook_names || !renamed->sheet_names.empty();
    for (auto& [scope, names] : renamed->sheet_names) wb.sheet_names.find(scope)->second = std::move(names);
    put_rule_rewrites(wb, renamed->rules);
    put_table_rewrites(wb, renamed->tables);
  }
  rollback.commit();
  return {};
}

}  // namespace vorpane
