// The loop tick: what bounds a running macro in time. Every iteration of a For, For Each (over a
// range or a Collection) and Do loop counts one instruction against the instruction budget, and
// every 256th tick polls the cancellation flag and the deadline. A backward jump of the procedure
// body runner (GoTo or an On Error GoTo transfer to an earlier label) ticks on the same cadence
// without counting an instruction (the label it lands on counts one), so that a loop built from
// labels cannot outlive the deadline either.
//
// The tick allocates nothing unless it fails; the flag and the clock are read only on every 256th.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <limits>

namespace vorpane {

// Steps 4-6 of the tick: "CANCELED: VBA execution was canceled" when the flag is set, else
// "TIMEOUT: loop execution exceeded the configured deadline" when the deadline has come.
Result<void> poll_cancellation_and_deadline(const VmState& state);
// The budget failure of a tick (kept out of line: it formats a message).
Result<void> loop_tick_budget_failure(const VmState& state);

// One loop iteration: count it, check the instruction budget, and poll on every 256th tick.
[[gnu::always_inline]] inline Result<void> check_loop_iteration(VmState& state) {
  RunState& run = state.run;
  if (run.instruction_count != std::numeric_limits<uint64_t>::max()) ++run.instruction_count;
  if (const auto& max = state.budgets.max_instructions; max && run.instruction_count > *max) {
    return loop_tick_budget_failure(state);
  }
  if ((++run.loop_tick_count & 0xFFu) != 0) return {};
  return poll_cancellation_and_deadline(state);
}

// One backward jump: the poll on every 256th tick, no instruction counted.
[[gnu::always_inline]] inline Result<void> check_jump_tick(VmState& state) {
  if ((++state.run.loop_tick_count & 0xFFu) != 0) return {};
  return poll_cancellation_and_deadline(state);
}

}  // namespace vorpane
