// The statement executor: one statement of a module against the VM state. Every kind dispatches
// through one table indexed by its kind (stmt_table.cpp); control flow between statements travels
// in the state's pending exit and pending GoTo label, never in the result.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/argument_binding.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;

using StmtHandler = Result<void> (*)(VmState& state, const ModuleCode& code, const Stmt& stmt);

// The handler of each statement kind, indexed by the kind (stmt_table.cpp).
extern const std::array<StmtHandler, kStmtKindCount> kStatementHandlers;

// `stmt` is a statement of `code`'s module.
inline Result<void> vm_exec_stmt(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return kStatementHandlers[static_cast<size_t>(stmt.kind)](state, code, stmt);
}

// The body runner of every compound statement: each entry through the statement step; stops at the
// first failure, or with success as soon as an exit is pending.
Result<void> run_block(VmState& state, const ModuleCode& code, StmtBlock block);

// --- The kinds of the executor frame and of the variable statements ----------------------------
Result<void> exec_label(VmState& state, const ModuleCode& code, const Stmt& stmt);     // and NoOp
Result<void> exec_sequence(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_proc_call(VmState& state, const ModuleCode& code, const Stmt& stmt);
// The call a statement makes of the procedure `name` (a class Sub or Function of Me, a module
// Function, a module Sub, in that order; a Function's result is dropped): its outcome, or nothing
// when the name names no procedure.
std::optional<Result<void>> call_named_procedure(VmState& state, const ModuleCode& code, Symbol name,
                                                 std::span<const ExprId> args, ArgumentPassing passing);
Result<void> exec_assign(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_set_variable(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
