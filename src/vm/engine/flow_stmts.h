// The statement kinds of loops, branches, jumps, On Error and Err, Debug, MsgBox and unsupported
// statements, as entries of the executor's dispatch table (stmt_table.cpp), and the loop helpers
// other statements share.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/engine/symbols.h"
#include "vm/objects/collection_tables.h"
#include "vm/objects/with_targets.h"

#include <optional>
#include <vector>

namespace vorpane {

struct VmState;
struct RunState;
class ModuleCode;

// --- Loops (loop_stmts.cpp)
Result<void> exec_for_next(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_for_each(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_do_loop(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_exit_for(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_exit_do(VmState& state, const ModuleCode& code, const Stmt& stmt);

// A Do-loop condition: absent is true (nothing evaluated); While is the value's truth, Until its
// negation.
Result<bool> eval_loop_condition(VmState& state, const ModuleCode& code, std::optional<LoopCondition> condition);

// For Each over a Collection: its items copied first, the identity kept as a reachability root for
// the loop, a tick per item, the sweep after the loop however it ends. "Object variable or With
// block variable not set" when no Collection has the identity.
Result<void> for_each_objects(VmState& state, const ModuleCode& code, Symbol variable, uint64_t collection,
                              StmtBlock body);
// For Each over a list of items (Dictionary keys or items): no tick; the sweep only after the
// last item.
Result<void> for_each_values(VmState& state, const ModuleCode& code, Symbol variable,
                             std::vector<CollectionItem> items, StmtBlock body);

// --- Branches and jumps (control_stmts.cpp)
Result<void> exec_if(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_select_case(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_with(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_exit_sub(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_exit_function(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_goto(VmState& state, const ModuleCode& code, const Stmt& stmt);

// Pushes the target, runs the body, pops the target (on success, failure and exit alike), sweeps
// unreachable instances and returns the body's outcome. Also the runner of With Worksheets(...).
Result<void> run_with_block(VmState& state, const ModuleCode& code, WithTarget target, StmtBlock body);

// --- On Error and Err (err_stmts.cpp)
// Err's properties back to none, as Err.Clear and every On Error statement leave them.
void clear_err(RunState& run);
Result<void> exec_on_error(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_on_error_goto(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_err_clear(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_err_raise(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_resume(VmState& state, const ModuleCode& code, const Stmt& stmt);

// --- Debug output, assertions, message boxes, unsupported statements (debug_stmts.cpp)
Result<void> exec_debug_print(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_debug_assert(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_msgbox(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_unsupported(VmState& state, const ModuleCode& code, const Stmt& stmt);
// A statement skipped with the warning `message`: nothing happens, unless the warning names an
// external effect while those are blocked.
Result<void> skip_unsupported_statement(VmState& state, std::string_view message);

}  // namespace vorpane
