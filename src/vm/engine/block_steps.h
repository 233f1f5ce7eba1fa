// The statements of a block, each through the statement step, inlined where a loop runs its body
// pass after pass: one call level less per pass on the interpreter's hottest path.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "types/stack_guard.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_step.h"
#include "vm/vm_state.h"

#include <cstddef>
#include <optional>
#include <span>

namespace vorpane {

// A GoTo pending from a statement of `entries` (or from one nested in it) whose label is one of
// `entries` themselves: the label's position, the jump taken (pending exit and label cleared).
// Nothing when the label lies further out, for an enclosing block to find.
[[gnu::cold]] std::optional<size_t> take_jump_within(VmState& state, const ModuleCode& code,
                                                     std::span<const StmtEntry> entries);

// Stops at the first failure, or with success as soon as an exit is pending; a GoTo to a label of
// the block itself goes on from that label. The caller has checked the native stack: run_block
// does at every entry, a loop once for all its passes, which run at one depth.
[[gnu::always_inline]] inline Result<void> run_block_steps(VmState& state, const ModuleCode& code, StmtBlock block) {
  const std::span<const StmtEntry> entries = code.block(block);
  for (size_t i = 0; i < entries.size();) {
    if (auto step = vm_step(state, code, entries[i]); !step) return step;
    if (state.run.pending_exit != static_cast<uint8_t>(PendingExit::None)) [[unlikely]] {
      if (state.run.pending_exit != static_cast<uint8_t>(PendingExit::Jump)) return {};
      const std::optional<size_t> label = take_jump_within(state, code, entries);
      if (!label) return {};
      i = *label;
      continue;
    }
    ++i;
  }
  return {};
}

// run_block itself, for a statement that runs one of its blocks each time (If): the block's
// statements without a call level between them and the statement. Blocks nest inside statements:
// a body the parser took on a larger stack may not fit this one.
[[gnu::always_inline]] inline Result<void> run_nested_block(VmState& state, const ModuleCode& code, StmtBlock block) {
  if (native_stack_low()) [[unlikely]] return fail(kMsgNotEnoughStack);
  return run_block_steps(state, code, block);
}

}  // namespace vorpane
