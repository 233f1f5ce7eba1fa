// The statement step: every statement of every statement list runs through it. Around the
// statement itself it counts the instruction and checks the cell budget, records the span and the
// trace events, keeps by-reference parameters in step with their targets, reports a deferred
// failure, applies an armed On Error Resume Next, and runs an armed On Error GoTo handler where
// the failure happened, going on as its Resume says (next statement, this one again, or a label).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/procedures/instance_release.h"
#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"

namespace vorpane {

class ModuleCode;

// Whether the running call's ByRef parameters are copied from their targets before each statement
// and written back after it (a binding settle_unshared_byref_bindings could not settle, or an
// object parameter bound by reference).
[[gnu::always_inline]] inline bool byref_synced_around_statements(const RunState& run) {
  if (run.call_stack.empty()) return false;
  const CallFrame& top = run.call_stack.back();
  return (!top.byref.empty() && top.byref.front().synced) || !top.object_byref.empty();
}

// Whether a statement leaves nothing for the step to settle after it: no As New or deferred
// failure, no sweep due, the cell count standing under its budget.

[[gnu::always_inline]] inline bool nothing_pending_after_statement(const VmState& state) {
  const RunState& run = state.run;
  const auto& max_cells = state.budgets.max_cells;
  return !run.as_new_failure.has_value() && !run.deferred_failure.has_value() && !sweep_due(state) &&
         (!max_cells.has_value() ||
          (last_cells_stamp() == run.counted_cells_stamp && state.workbook.sheets.size() == run.counted_cells_sheets &&
           run.counted_cells <= *max_cells));
}

// Success also covers a statement skipped because an exit is pending and a failure absorbed by
// On Error Resume Next. "BUDGET:", "SECURITY:", "TIMEOUT:" and "CANCELED:" failures are never
// absorbed; the instruction
// budget fails before the statement starts, without trace or handler.
Result<void> vm_step(VmState& state, const ModuleCode& code, const StmtEntry& entry);

}  // namespace vorpane
