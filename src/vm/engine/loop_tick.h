// The tick: what bounds a running macro in time. Every iteration of a For, For Each (over a range
// or a Collection) and Do loop counts one instruction against the instruction budget, and every
// 256th tick polls the cancellation flag and the deadline. The statement step counts an
// instruction for every statement and polls on every 256th instruction, so that straight-line code
// stops near the deadline as a loop does, and so does a loop built from labels (GoTo, On Error
// GoTo, Resume), whose every pass runs a statement. A single statement that does much work (a
// block of cells written, sorted, pasted or cleared, a recalculation) is bounded inside by the
// thread's work meter (types/work_meter.h) instead.
//
// Neither allocates unless it fails; the flag and the clock are read only on every 256th.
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

// The poll of the statement step, after it counted the statement's instruction: on every 256th
// instruction (the count is at hand there, so a statement costs no counter of its own).
[[gnu::always_inline]] inline Result<void> check_statement_poll(const VmState& state) {
  if ((state.run.instruction_count & 0xFFu) != 0) [[likely]] return {};
  return poll_cancellation_and_deadline(state);
}

}  // namespace vorpane
