#include "vm/engine/loop_tick.h"

#include "vm/engine/flow_messages.h"
#include "vm/engine/vba_messages.h"

#include <chrono>

namespace vorpane {

Result<void> poll_cancellation_and_deadline(const VmState& state) {
  const RunState& run = state.run;
  // Cancellation first: a run asked to stop reports that, even past its deadline.
  if (run.cancellation && run.cancellation->is_cancelled()) return fail(kMsgCanceled);
  if (run.deadline && std::chrono::steady_clock::now() >= *run.deadline) return fail(kMsgLoopTimeout);
  return {};
}

Result<void> loop_tick_budget_failure(const VmState& state) {
  return fail(msg_instruction_budget(state.run.instruction_count, *state.budgets.max_instructions));
}

}  // namespace vorpane
