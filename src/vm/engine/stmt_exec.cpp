/*
 * Holds the handlers for labels, sequences and procedure calls, and the search that lands a
 * pending GoTo. Handlers are reached through vm_exec_stmt and report failure in their result,
 * while a jump waits in the run state until a statement list that holds its label takes it. A call
 * statement resolves its name to a symbol and tries the procedure tables in a fixed order.
 */
#include "vm/engine/stmt_exec.h"

#include "types/stack_guard.h"
#include "vm/engine/block_steps.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_step.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/call_statement.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/function_calls.h"
#include "vm/vm_state.h"

#include <string>

namespace vorpane {

Result<void> run_block(VmState& state, const ModuleCode& code, StmtBlock block) {
  return run_nested_block(state, code, block);
}

// Searches this list only, not the blocks nested in it. On a match it returns the index to go on
// from: 2 when the label is the third entry. With no match the jump stays pending, so another list
// can still take it.
std::optional<size_t> take_jump_within(VmState& state, const ModuleCode& code, std::span<const StmtEntry> entries) {
  RunState& run = state.run;
  if (!run.pending_goto) return std::nullopt;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Stmt& s = entries[i].stmt;
    if (s.kind == StmtKind::Label && code.text(s.name()) == *run.pending_goto) {
      run.pending_goto.reset();
      // Block running stops while an exit is pending, so it must be cleared along with the label
      // for execution to go on after the jump.
      run.pending_exit = static_cast<uint8_t>(PendingExit::None);
      return i;
    }
  }
  return std::nullopt;
}

// A label does nothing when reached in order; it matters only as a target for take_jump_within.
Result<void> exec_label(VmState&, const ModuleCode&, const Stmt&) { return {}; }

// The statements of a sequence share one step: one instruction, one span, no trace events of their
// own, no On Error handling one by one.
Result<void> exec_sequence(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // The first failure skips the remaining inner statements; an empty sequence succeeds.
  for (const Stmt& inner : code.stmts().statements(stmt.statements())) {
    if (auto r = vm_exec_stmt(state, code, inner); !r) return r;
  }
  return {};
}

// Inside a class procedure the class's own Sub, then its Function; then a module Function; then a
// module Sub.
std::optional<Result<void>> call_named_procedure(VmState& state, const ModuleCode& code, Symbol name,
                                                 std::span<const ExprId> args, ArgumentPassing passing) {
  // An empty stack means no class procedure is running, so only the module tables are tried.
  if (!state.run.me_stack.empty()) {
    const uint64_t me = state.run.me_stack.back();
    if (class_has_sub(state, me, name)) return call_class_sub(state, me, name, code, args, std::nullopt, passing);
    if (class_has_function(state, me, name)) {
      auto value = call_class_function_for_value(state, me, name, code, args, std::nullopt, passing);
      if (!value) return fail(std::move(value.error()));
      // An engaged optional means a procedure ran, even if it failed; nullopt at the end means the
      // name matched none.
      return Result<void>{};
    }
  }
  if (auto it = state.program.functions.find(name); it != state.program.functions.end()) {
    // Held by reference: a table replaced during the call keeps the entry (retired_procedures).
    const ProcEntry& function = *it->second;
    auto value = call_function_for_value(state, function, code, args, passing);
    if (!value) return fail(std::move(value.error()));
    return Result<void>{};
  }
  if (auto it = state.program.subs.find(name); it != state.program.subs.end()) {
    return call_sub_statement(state, *it->second, code, args, passing);
  }
  return std::nullopt;
}

Result<void> exec_proc_call(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = resolve_symbol(state.program.symbols, code, stmt.name());
  const ArgumentPassing passing = stmt.by_value_argument() ? ArgumentPassing::ByValue : ArgumentPassing::AsDeclared;
  // Tests only whether a procedure was found; its own error, if any, is passed on inside the
  // result.
  if (auto called = call_named_procedure(state, code, name, code.expr_list(stmt.args()), passing)) {
    return std::move(*called);
  }
  return fail(msg_proc_not_found(code.text(stmt.name())));
}

}  // namespace vorpane
