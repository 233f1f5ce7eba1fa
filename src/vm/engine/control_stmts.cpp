// If, Select Case, With, Exit Sub, Exit Function and GoTo. A GoTo records its label and ends every
// statement list it sits in, loops and With blocks too, up to the procedure body, whose runner
// takes the jump.
#include "vm/engine/block_steps.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/integer_shortcuts.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_operators.h"
#include "vm/procedures/instance_release.h"
#include "vm/vm_state.h"

#include <compare>

namespace vorpane {
namespace {

Result<Value> eval(VmState& state, const ModuleCode& code, ExprId id) {
  Value value;
  std::string error;
  if (!vm_eval_into(state, code, id, value, error)) return fail(std::move(error));
  return value;
}

// Whether one Case test matches the selector, its values read first (a Range's two bounds before
// anything is compared).
Result<bool> case_test_matches(VmState& state, const ModuleCode& code, const Value& selector, const CaseTest& test) {
  const uint8_t mode = state.run.compare_mode;
  auto first = eval(state, code, test.value());
  if (!first) return fail(std::move(first.error()));
  if (test.kind != CaseTestKind::Range) return vba_case_matches(selector, test.kind, test.op, *first, *first, mode);
  auto to = eval(state, code, test.to());
  if (!to) return fail(std::move(to.error()));
  return vba_case_matches(selector, test.kind, test.op, *first, *to, mode);
}

}  // namespace

namespace {

// The ElseIf clauses in order, each condition read where its own line stands (a failure names
// that line), then the Else block when none holds.
[[gnu::noinline]] Result<void> run_else_if_clauses(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  for (const StmtEntry& clause : code.block(stmt.else_ifs())) {
    state.run.current_span = SourceSpan{clause.span_start, clause.span_end};
    auto truth = condition_truth(state, code, clause.stmt.condition());
    if (!truth) return fail(std::move(truth.error()));
    if (*truth) return run_block(state, code, clause.stmt.then_block());
  }
  return run_block(state, code, stmt.else_block());
}

}  // namespace

Result<void> exec_if(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto truth = condition_truth(state, code, stmt.condition());
  if (!truth) return fail(std::move(truth.error()));
  if (!*truth && !stmt.else_ifs().empty()) return run_else_if_clauses(state, code, stmt);
  return run_nested_block(state, code, *truth ? stmt.then_block() : stmt.else_block());
}

Result<void> exec_select_case(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto selector = eval(state, code, stmt.selector());
  if (!selector) return fail(std::move(selector.error()));
  const StmtPool& pool = code.stmts();
  for (const CaseArm& arm : pool.arms(stmt.arms())) {
    for (const CaseTest& test : pool.tests(arm.tests)) {
      auto matched = case_test_matches(state, code, *selector, test);
      if (!matched) return fail(std::move(matched.error()));
      if (*matched) return run_block(state, code, arm.body);
    }
  }
  return run_block(state, code, stmt.else_block());
}

Result<void> exec_with(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = resolve_member_target(state, code, stmt);
  if (!target) return fail(std::move(target.error()));
  return run_with_block(state, code, std::move(*target), stmt.body());
}

Result<void> run_with_block(VmState& state, const ModuleCode& code, WithTarget target, StmtBlock body) {
  state.run.with_stack.push_back(std::move(target));
  Result<void> outcome = run_block(state, code, body);
  if (!state.run.with_stack.empty()) state.run.with_stack.pop_back();
  release_dropped_objects(state);
  return outcome;
}

Result<void> exec_exit_sub(VmState& state, const ModuleCode&, const Stmt& stmt) {
  // Exit Property leaves its procedure as that procedure's own end does: a Get ends as a Function.
  if (stmt.exit_property() && !state.run.call_stack.empty()) {
    state.run.pending_exit = static_cast<uint8_t>(state.run.call_stack.back().ends_with);
    return {};
  }
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::Sub);
  return {};
}

Result<void> exec_exit_function(VmState& state, const ModuleCode&, const Stmt&) {
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::Function);
  return {};
}

Result<void> exec_goto(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  state.run.pending_goto = std::string(code.text(stmt.label()));
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::Jump);
  return {};
}

}  // namespace vorpane
