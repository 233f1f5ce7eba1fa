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
    Result<void> done = vm_recalculate(state);
    // A recalculation that stopped part way (cancelled, out of stack or budget) leaves the formulas
    // it did not reach with their old values and nothing that says so: the next one starts over.
    if (!done) leave_formulas_to_recalculate(state);
    return done;
  } catch (...) {
    leave_formulas_to_recalculate(state);
    throw;
  }
}

}  // namespace vorpane
