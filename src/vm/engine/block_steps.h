// The statements of a block, each through the statement step, inlined where a loop runs its body
// pass after pass: one call level less per pass on the interpreter's hottest path.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_step.h"
#include "vm/vm_state.h"

namespace vorpane {

// Stops at the first failure, or with success as soon as an exit is pending. The caller has
// checked the native stack: run_block does at every entry, a loop once for all its passes, which
// run at one depth.
[[gnu::always_inline]] inline Result<void> run_block_steps(VmState& state, const ModuleCode& code, StmtBlock block) {
  for (const StmtEntry& entry : code.block(block)) {
    if (auto step = vm_step(state, code, entry); !step) return step;
    if (state.run.pending_exit != static_cast<uint8_t>(PendingExit::None)) return {};
  }
  return {};
}

}  // namespace vorpane
