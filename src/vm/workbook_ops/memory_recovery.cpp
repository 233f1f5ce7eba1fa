#include "vm/workbook_ops/memory_recovery.h"

#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/tile_cache.h"

namespace vorpane {

void leave_formulas_to_recalculate(VmState& state) noexcept {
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
    return vm_recalculate(state);
  } catch (...) {
    leave_formulas_to_recalculate(state);
    throw;
  }
}

}  // namespace vorpane
