// What is left after a recalculation stops part way (cancelled, past its deadline, a budget, the
// stack) or memory runs out inside one or inside a macro run: a stated consistent state rather than
// the state before, since neither can be taken back cheaply. A formula cell the recalculation did
// not reach keeps its old value; one it gave a single value keeps that value (each computed from
// cells computed before it); one it gave an Array that no spill pass spread holds its old value
// again, as if not reached, and the Array is let go. Every formula is left to be recomputed (each
// sheet's plan and pending cells are dropped and the workbook is marked changed, so the next
// recalculation evaluates every formula); the tile cache and the Range.End index are rebuilt from
// the cells on their next use.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

namespace vorpane {

void leave_formulas_to_recalculate(VmState& state) noexcept;

// The part of that state that concerns arrays: each cell in unspilled_previous that still holds an
// Array takes back the value it held before and leaves the spill pass's notes.
void put_back_unspilled_arrays(VmState& state) noexcept;

// vm_recalculate (which leaves that state when it fails part way), leaving it as well when memory
// runs out (std::bad_alloc goes on to the caller).
Result<void> recalculate_or_leave_pending(VmState& state);

}  // namespace vorpane
