// The statement step: every statement of every statement list runs through it. Around the
// statement itself it counts the instruction and checks the cell budget, records the span and the
// trace events, keeps by-reference parameters in step with their targets, reports a deferred
// failure, applies an armed On Error Resume Next, and runs an armed On Error GoTo handler where
// the failure happened, going on as its Resume says (next statement, this one again, or a label).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// Success also covers a statement skipped because an exit is pending and a failure absorbed by
// On Error Resume Next. "BUDGET:", "SECURITY:", "TIMEOUT:" and "CANCELED:" failures are never
// absorbed; the instruction
// budget fails before the statement starts, without trace or handler.
Result<void> vm_step(VmState& state, const ModuleCode& code, const StmtEntry& entry);

}  // namespace vorpane
