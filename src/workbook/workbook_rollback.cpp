/*
 * Copies the chosen parts of a WorkbookState into a second state on construction and moves them
 * back on destruction unless commit() came first. The constructor and put_back() test the same
 * part bits and walk the same pairs of maps, live one first, so a part or field added to one
 * belongs in the other too. The sheet key taken at construction picks the entries in both
 * directions.
 */
#include "workbook/workbook_rollback.h"

#include "workbook/entry_keep.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_records.h"
#include "workbook/tile_cache.h"

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

// f(map of a, the same map of b) for the maps that hold a sheet's cells and their formula records.
template <class F>
void for_each_sheet_cell_map(WorkbookState& a, WorkbookState& b, F&& f) {
  f(a.sheets, b.sheets);
  f(a.append_cursor, b.append_cursor);
  f(a.formula.parse_cache, b.formula.parse_cache);
  f(a.formula.recalc_plans, b.formula.recalc_plans);
  f(a.formula.pending_recalc, b.formula.pending_recalc);
  f(a.formula.changed_cells, b.formula.changed_cells);
  f(a.formula.spill_anchors, b.formula.spill_anchors);
  f(a.formula.blocked_spills, b.formula.blocked_spills);
  f(a.formula.array_formulas, b.formula.array_formulas);
  f(a.formula.spill_candidates, b.formula.spill_candidates);
  f(a.formula.unreadable, b.formula.unreadable);
}

}  // namespace

WorkbookRollback::WorkbookRollback(WorkbookState& wb, std::string_view sheet_key, unsigned parts,
                                   std::initializer_list<const void*> only)
    : wb_(wb), parts_(parts), key_(sheet_key) {
  // Made even when no part is asked for, since put_back() dereferences it unchecked. If a copy
  // below throws, the constructor has not finished, so the destructor does not run and nothing is
  // put back.
  WorkbookState& kept = kept_.emplace();
  if (parts & kKeepCells) {
    kept.sheets = wb.sheets;
    kept.append_cursor = wb.append_cursor;
    kept.formula = wb.formula;
  }
  if (parts & kKeepSheetCells) {
    for_each_sheet_cell_map(wb, kept, [&](auto& live, auto& copy) { keep_table_entry(live, copy, key_); });
  }
  if (parts & kKeepNames) {
    kept.workbook_names = wb.workbook_names;
    kept.sheet_names = wb.sheet_names;
    kept.runtime_names = wb.runtime_names;
  }
  if (parts & kKeepSheetRecords) {
    for_each_sheet_record_map_pair(wb, kept, [&](auto& live, auto& copy) {
      const bool keep = only.size() == 0 || std::find(only.begin(), only.end(), static_cast<const void*>(&live)) !=
                                                only.end();
      // One flag for each map visited, skipped ones included, so that positions match in
      // put_back(): with only the third map named, the flags start false, false, true.
      record_kept_.push_back(keep);
      if (keep) keep_table_entry(live, copy, key_);
    });
    // The two change sets are kept whatever `only` names.
    keep_table_entry(wb.validation_edited_sheets, kept.validation_edited_sheets, key_);
    keep_table_entry(wb.autofilter_changed_sheets, kept.autofilter_changed_sheets, key_);
  }
}

WorkbookRollback::~WorkbookRollback() {
  // This may run while an exception unwinds the stack, hence the noexcept on put_back().
  if (!committed_) put_back();
}

void WorkbookRollback::put_back() noexcept {
  WorkbookState& kept = *kept_;
  if (parts_ & kKeepCells) {
    wb_.sheets = std::move(kept.sheets);
    wb_.append_cursor = std::move(kept.append_cursor);
    wb_.formula = std::move(kept.formula);
  }
  if (parts_ & kKeepSheetCells) {
    for_each_sheet_cell_map(wb_, kept, [&](auto& live, auto& copy) { put_table_entry_back(live, copy, key_); });
  }
  if (parts_ & kKeepNames) {
    wb_.workbook_names = std::move(kept.workbook_names);
    wb_.sheet_names = std::move(kept.sheet_names);
    wb_.runtime_names = std::move(kept.runtime_names);
  }
  if (parts_ & kKeepSheetRecords) {
    size_t index = 0;
    for_each_sheet_record_map_pair(wb_, kept, [&](auto& live, auto& copy) {
      // The index advances for skipped maps too; otherwise later maps would read another map's
      // flag.
      if (record_kept_[index++]) put_table_entry_back(live, copy, key_);
    });
    put_table_entry_back(wb_.validation_edited_sheets, kept.validation_edited_sheets, key_);
    put_table_entry_back(wb_.autofilter_changed_sheets, kept.autofilter_changed_sheets, key_);
  }
  clear_tile_cache(wb_);
  (void)next_cells_stamp();  // the kept cells are back: counts taken since no longer hold
}

}  // namespace vorpane
