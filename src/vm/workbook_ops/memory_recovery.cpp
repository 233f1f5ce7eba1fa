#include "vm/workbook_ops/memory_recovery.h"

#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/tile_cache.h"

#include <new>

namespace vorpane {

void put_back_unspilled_arrays(VmState& state) noexcept {
  FormulaRecords& records = state.workbook.formula;
  if (records.unspilled_previous.empty()) return;
  PerSheet<CellMap<Value>> previous = std::move(records.unspilled_previous);
  records.unspilled_previous.clear();
  for (const auto& [key, held] : previous) {
    auto sheet = state.workbook.sheets.find(key);
    if (sheet == state.workbook.sheets.end()) continue;
    SheetCells& cells = sheet->second;
    auto noted = records.spill_candidates.find(key);
    held.for_each([&](uint32_t row, uint32_t col, const Value& before) {
      const Value* now = cells.find_value(row, col);
      // A cell the spill pass settled, or one that ran again to a single value, holds no Array.
      if (now == nullptr || !now->is_array()) return;
      try {
        cells.replace_value(row, col, before);
        if (noted != records.spill_candidates.end()) noted->second.erase(row, col);
      } catch (const std::bad_alloc&) {
        // A block shared with an undo point could not be copied: the cell keeps the Array and stays
        // noted, so the next spill pass spreads it or the next recalculation replaces it.
      }
    });
  }
}

void leave_formulas_to_recalculate(VmState& state) noexcept {
  put_back_unspilled_arrays(state);
  FormulaRecords& records = state.workbook.formula;
  records.recalc_plans.clear();
  records.pending_recalc.clear();
  state.flags.recalc_maps_in_step = false;
  state.flags.formulas_changed = true;
  state.flags.occupancy_index_stale = true;
  clear_tile_cache(state.workbook);
}

Result<void> recalculate_or_leave_pending(VmState& state) {
  try {
    // A recalculation that stops part way leaves that state itself.
    return vm_recalculate(state);
  } catch (...) {
    leave_formulas_to_recalculate(state);
    throw;
  }
}

}  // namespace vorpane
