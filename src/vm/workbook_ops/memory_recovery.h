// What is left after memory runs out inside a recalculation or a macro run: a stated consistent
// state rather than the state before, since neither can be taken back cheaply. The values already
// written stay; every formula is left to be recomputed (each sheet's plan and pending cells are
// dropped and the workbook is marked changed, so the next recalculation evaluates every formula);
// the tile cache and the Range.End index are rebuilt from the cells on their next use.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

namespace vorpane {

void leave_formulas_to_recalculate(VmState& state) noexcept;

// vm_recalculate, leaving that state when memory runs out (std::bad_alloc goes on to the caller) or
// when it fails part way.
Result<void> recalculate_or_leave_pending(VmState& state);

}  // namespace vorpane
