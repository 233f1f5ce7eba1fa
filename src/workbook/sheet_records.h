// The per-sheet layout, style, table, validation, filter and annotation records of a workbook, in
// one list: renaming a sheet moves each of them to its new key, deleting it removes them, copying
// it clones them. A per-sheet record added to WorkbookState that belongs to the sheet itself (and
// not to its cells, formulas, names or identity, which those edits treat one by one) goes here.
// Beside it, the helpers that move or forget one sheet's entries, for the state and for the
// snapshots of the undo history alike.
#pragma once

#include "workbook/workbook_state.h"

#include <string_view>
#include <utility>

namespace vorpane {

// f(map) for every per-sheet record map, in a fixed order. The two change sets
// (validation_edited_sheets, autofilter_changed_sheets), the code names, the sheet's identity
// (SheetInfo) and the cell and formula records are not in this list.
template <class Workbook, class F>
void for_each_sheet_record_map(Workbook& wb, F&& f) {
  f(wb.merged_ranges);
  f(wb.hidden_intervals);
  f(wb.cell_style_indexes);
  f(wb.resolved_number_formats);
  f(wb.number_format_edits);
  f(wb.cell_style_overrides);
  f(wb.style_copies);
  f(wb.row_default_styles);
  f(wb.column_default_styles);
  f(wb.sheet_visibility);
  f(wb.row_heights);
  f(wb.column_widths);
  f(wb.row_style_indexes);
  f(wb.column_style_indexes);
  f(wb.sheet_tables);
  f(wb.sheet_validations);
  f(wb.conditional_format_ranges);
  f(wb.comment_cells);
  f(wb.autofilters);
}

// Moves a map's entry from one key to another (replacing one there); nothing when the old key has
// none. Works for the per-sheet maps and sets alike.
template <class Map>
void rekey_sheet_entry(Map& map, std::string_view old_key, std::string_view new_key) {
  if (!map.contains(old_key)) return;
  // The new key and the room for it first: the move below cannot fail, so the entry is never lost.
  SheetKey key(new_key);
  map.reserve_room(1);
  auto it = map.find(old_key);
  if constexpr (requires { it->second; }) {
    auto value = std::move(it->second);
    map.erase(it);
    map.insert_or_assign(std::move(key), std::move(value));
  } else {
    map.erase(it);
    map.insert(std::move(key));
  }
}

// The formula-side records of one sheet (parses, plan, pending and changed cells, spill blocks):
// moved to a renamed sheet's key, or forgotten with a deleted sheet.
inline void rekey_sheet_formula_records(FormulaRecords& records, std::string_view old_key, std::string_view new_key) {
  rekey_sheet_entry(records.parse_cache, old_key, new_key);
  rekey_sheet_entry(records.recalc_plans, old_key, new_key);
  rekey_sheet_entry(records.pending_recalc, old_key, new_key);
  rekey_sheet_entry(records.changed_cells, old_key, new_key);
  rekey_sheet_entry(records.spill_anchors, old_key, new_key);
}
inline void erase_sheet_formula_records(FormulaRecords& records, std::string_view key) {
  records.parse_cache.erase(key);
  records.recalc_plans.erase(key);
  records.pending_recalc.erase(key);
  records.changed_cells.erase(key);
  records.spill_anchors.erase(key);
}

}  // namespace vorpane
