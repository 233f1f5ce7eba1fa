#include "vm/engine/stmt_step.h"

#include "vm/engine/err_record.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/loop_tick.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/trace.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/instance_release.h"
#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <limits>

namespace vorpane {
namespace {

constexpr uint8_t kNoExit = static_cast<uint8_t>(PendingExit::None);

// The parameters' values and objects before the statement, to see which ones it changed.
struct ByRefSnapshot {
  std::vector<std::optional<Value>> values;       // parallel to the top value map
  std::vector<std::optional<ObjectRef>> objects;  // parallel to the top object map
};

ByRefSnapshot take_snapshot(const RunState& run) {
  ByRefSnapshot snap;
  if (!run.call_stack.empty() && !run.call_stack.back().byref.empty() &&
      run.call_stack.back().byref.front().synced) {
    snap.values.reserve(run.call_stack.back().byref.size());
    for (const ByRefBinding& b : run.call_stack.back().byref) {
      const Value* v = run.vars.locals.find(b.param);
      snap.values.push_back(v ? std::optional<Value>(*v) : std::nullopt);
    }
  }
  if (!run.call_stack.empty()) {
    for (const ObjectByRefBinding& b : run.call_stack.back().object_byref) {
      auto it = run.vars.local_objects.find(b.param);
      snap.objects.push_back(it == run.vars.local_objects.end() ? std::nullopt : std::optional<ObjectRef>(it->second));
    }
  }
  return snap;
}

// Writes back every parameter the statement changed; the first failure ends each phase.
Result<void> write_back_changes(VmState& state, const ByRefSnapshot& snap) {
  RunState& run = state.run;
  Result<void> first_failure;
  if (!run.call_stack.empty()) {
    // A write-back may run code (a Property Let) that pushes and pops maps of its own: the top
    // map is found again by depth after each one.
    const size_t depth = run.call_stack.size() - 1;
    bool failed = false;
    for (size_t i = 0; i < run.call_stack[depth].byref.size(); ++i) {
      const ByRefBinding& binding = run.call_stack[depth].byref[i];
      if (!binding.synced) break;
      const Value* now = run.vars.locals.find(binding.param);
      if (now == nullptr) continue;
      const bool changed = i >= snap.values.size() || !snap.values[i] || !value_eq(*now, *snap.values[i]);
      if (!changed) continue;
      Value copy = *now;
      if (auto written = write_back_byref_in_call(state, binding, std::move(copy)); !written) {
        first_failure = std::move(written);
        failed = true;
        break;
      }
    }
    if (!failed) flush_byref_value_bindings(state);
  }
  if (!run.call_stack.empty()) {
    const std::vector<ObjectByRefBinding> bindings = run.call_stack.back().object_byref;
    bool failed = false;
    for (size_t i = 0; i < bindings.size(); ++i) {
      auto it = run.vars.local_objects.find(bindings[i].param);
      if (it == run.vars.local_objects.end()) continue;
      if (i < snap.objects.size() && snap.objects[i] && *snap.objects[i] == it->second) continue;
      ObjectRef copy = it->second;
      auto stored = store_byref_object_in_call(state, bindings[i].target, std::move(copy));
      if (!stored) {
        if (first_failure) first_failure = std::move(stored);
        failed = true;
        break;
      }
    }
    if (!failed) flush_byref_object_bindings(state);
  }
  return first_failure;
}

// What follows a statement when anything is pending: the As New failure, then (only after a
// success) the due sweep, the cell budget and a deferred failure.
[[gnu::noinline]] Result<void> after_statement(VmState& state, Result<void> result) {
  // The object of an As New variable the statement used could not be made: that failure is the
  // statement's, whatever the statement made of the Nothing left in its place.
  if (state.run.as_new_failure) {
    result = fail(std::move(*state.run.as_new_failure));
    state.run.as_new_failure.reset();
  }
  if (!result) return result;
  if (sweep_due(state)) release_due_objects(state);
  if (const auto& max = state.budgets.max_cells; max) {
    RunState& run = state.run;
    const uint64_t stamp = last_cells_stamp();
    const size_t sheets = state.workbook.sheets.size();
    if (stamp != run.counted_cells_stamp || sheets != run.counted_cells_sheets) {
      run.counted_cells = total_stored_cells(state.workbook);
      run.counted_cells_stamp = stamp;
      run.counted_cells_sheets = sheets;
    }
    if (run.counted_cells > *max) return fail(msg_cell_budget(run.counted_cells, *max));
  }
  if (state.run.deferred_failure) {
    result = fail(std::move(*state.run.deferred_failure));
    state.run.deferred_failure.reset();
  }
  return result;
}

// The statement and the checks after it. The statement that leaves nothing pending (no As New
// or deferred failure, no sweep due, the cell count standing under its budget) passes all of
// them in one condition; any other takes after_statement, which settles each in turn.
[[gnu::always_inline]] inline Result<void> exec_checked(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  Result<void> result = vm_exec_stmt(state, code, stmt);
  if (nothing_pending_after_statement(state)) [[likely]] return result;
  return after_statement(state, std::move(result));
}

// The statement with its by-reference parameters refreshed before and written back after.
[[gnu::noinline]] Result<void> exec_with_byref(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  flush_byref_object_bindings(state);
  flush_byref_value_bindings(state);
  const ByRefSnapshot snapshot = take_snapshot(state.run);
  Result<void> result = exec_checked(state, code, stmt);
  if (auto written = write_back_changes(state, snapshot); !written && result) result = std::move(written);
  return result;
}

// A failure that is not absorbed: recorded in the trace and returned.
[[gnu::noinline]] Result<void> settle_failure(VmState& state, SourceSpan span, Result<void> result) {
  RunState& run = state.run;
  // On Error Resume Next armed by an active handler's code does not absorb: the failure leaves the
  // procedure as any failure in an active handler does.
  if (!state.flags.strict_resolution && !never_resumed(result.error()) && !run.call_stack.empty() &&
      run.call_stack.back().handler.kind == OnErrorHandler::Kind::ResumeNext && !run.call_stack.back().handling) {
    err_record_runtime_error(state, result.error());
    return {};
  }
  if (trace_enabled(state)) trace_push(state, "failure", span, result.error());
  return result;
}

// An armed On Error GoTo handler takes a failure where the failing statement ran, so that its
// Resume can go on from there; not while a handler of the frame is already running, nor under
// strict resolution, nor a timeout or cancellation.
bool handler_takes_here(const VmState& state, std::string_view message) {
  const RunState& run = state.run;
  if (state.flags.strict_resolution || run.call_stack.empty() || ends_the_run(message)) return false;
  const CallFrame& frame = run.call_stack.back();
  return frame.handler.kind == OnErrorHandler::Kind::GoTo && !frame.handling && frame.code != nullptr;
}

// The step after its statement failed and the frame's handler ran: done (true), or the statement
// runs once more (false: Resume). Resume Next goes on with the next statement; Resume label ends
// this statement and every enclosing one up to the body, which then continues at the label; a
// handler that ended its procedure left the exit pending.
[[gnu::noinline]] Result<bool> after_error_handler(VmState& state, std::string_view message) {
  RunState& run = state.run;
  const CallFrame& frame = run.call_stack.back();
  auto handled = run_error_handler(state, *frame.code, frame.code->block(frame.body), message);
  if (!handled) return fail(std::move(handled.error()));
  if (handled->end == HandlerEnd::Jumped) return true;  // the block holding the label takes the jump
  if (handled->end == HandlerEnd::ProcedureEnded) {
    // Every statement list up to the body stops: the procedure's own exit is pending (or the Exit
    // the handler ran).
    const uint8_t pending = run.pending_exit;
    if (pending != static_cast<uint8_t>(PendingExit::Sub) && pending != static_cast<uint8_t>(PendingExit::Function)) {
      run.pending_exit = static_cast<uint8_t>(run.call_stack.back().ends_with);
    }
    return true;
  }
  switch (handled->resume) {
    case ResumeKind::Next:
      return true;
    case ResumeKind::Again:
      return false;
    case ResumeKind::Label:
      run.pending_goto = std::move(handled->label);
      run.pending_exit = static_cast<uint8_t>(PendingExit::Jump);
      return true;
  }
  return true;
}

// The instruction budget, then the poll on every 256th statement.
[[gnu::noinline]] Result<void> budget_and_poll(const VmState& state) {
  const RunState& run = state.run;
  if (const auto& max = state.budgets.max_instructions; max && run.instruction_count > *max) {
    return fail(msg_instruction_budget(run.instruction_count, *max));
  }
  return check_statement_poll(state);
}

// The instruction the statement counts, the instruction budget and the poll, then the statement
// itself with the checks around it. `settles` tells the caller whether a failure is the
// statement's own (trace, On Error) or the step's, which ends the step as it is.
[[gnu::always_inline]] inline Result<void> count_and_run(VmState& state, const ModuleCode& code,
                                                         const StmtEntry& entry, bool& settles) {
  RunState& run = state.run;
  settles = false;
  // A saturating count. The budget and the poll are tested together, and whatever either has to
  // do is out of line: a statement past neither (all but every 256th while the budget stands)
  // goes on at once.
  if (run.instruction_count != std::numeric_limits<uint64_t>::max()) ++run.instruction_count;
  const auto& max = state.budgets.max_instructions;
  if ((max && run.instruction_count > *max) || (run.instruction_count & 0xFFu) == 0) [[unlikely]] {
    if (auto checked = budget_and_poll(state); !checked) return checked;
  }
  run.current_span = SourceSpan{entry.span_start, entry.span_end};
  if (trace_enabled(state)) [[unlikely]] trace_push(state, "statement", run.current_span, "started");

  Result<void> result =
      byref_synced_around_statements(run) ? exec_with_byref(state, code, entry.stmt) : exec_checked(state, code, entry.stmt);
  // An array made by the statement may have taken the run's total past its bound.
  if (run.array_meter.grew_past_limit) [[unlikely]] {
    if (result) result = check_run_arrays(state);
  }
  settles = true;
  return result;
}

// The step after its statement failed: the failure absorbed (On Error Resume Next), recorded, or
// taken by the frame's handler, whose Resume may run the statement again (as a new step: it counts
// its instruction and polls). Out of line: the statement that succeeds never sets this up.
[[gnu::noinline]] Result<void> step_failed(VmState& state, const ModuleCode& code, const StmtEntry& entry,
                                           Result<void> result) {
  const SourceSpan span{entry.span_start, entry.span_end};
  for (;;) {
    result = settle_failure(state, span, std::move(result));
    if (result || !handler_takes_here(state, result.error())) return result;
    auto done = after_error_handler(state, result.error());
    if (!done) return fail(std::move(done.error()));
    if (*done) return {};
    // Resume: the same statement again.
    if (state.run.pending_exit != kNoExit) return {};
    bool settles = false;
    result = count_and_run(state, code, entry, settles);
    if (result || !settles) return result;
  }
}

}  // namespace

Result<void> vm_step(VmState& state, const ModuleCode& code, const StmtEntry& entry) {
  if (state.run.pending_exit != kNoExit) return {};
  bool settles = false;
  Result<void> result = count_and_run(state, code, entry, settles);
  if (result || !settles) [[likely]] return result;
  return step_failed(state, code, entry, std::move(result));
}

}  // namespace vorpane
