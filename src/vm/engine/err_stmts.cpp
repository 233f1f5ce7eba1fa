// On Error, Err.Clear, Err.Raise and Resume. The handler statements change only the On Error state
// of the running procedure's frame; trapping itself is done by the statement step (Resume Next,
// and GoTo where the failure happened) and the procedure body runner (GoTo otherwise).
#include "vm/engine/err_record.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/module_code.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/procedures/call_protocol.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

// An Err.Raise number: nearest integer, halves to even, saturated; NaN 0. No range check.
Result<int64_t> eval_err_number(VmState& state, const ModuleCode& code, ExprId id) {
  auto value = vm_eval_expr(state, code, id);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  return vba_round_to_int(*number);
}

// The display text of an optional argument; none when it is absent.
Result<std::optional<std::string>> eval_err_text(VmState& state, const ModuleCode& code, ExprId id) {
  if (id == kNoExpr) return std::optional<std::string>();
  auto value = vm_eval_expr(state, code, id);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::string>(value_display(*value));
}

// On Error GoTo -1: the frame's active error handler, if any, is no longer active, so that the
// next failure is taken by the handler armed then; the one that took the failure is armed again
// unless the handler code armed another. The handler code goes on where it is.
void end_active_handler(CallFrame& frame) {
  if (!frame.handling) return;
  if (frame.taken) frame.handler = std::move(*frame.taken);
  frame.taken.reset();
  frame.handling = false;
  frame.handler_jumped = false;
}

}  // namespace

void clear_err(RunState& run) {
  run.err_number = 0;
  run.err_help_context = 0;
  run.err_description.clear();
  run.err_source.clear();
  run.err_help_file.clear();
}

// Every On Error statement clears Err, as Err.Clear does: after On Error GoTo 0 Err.Number is 0.
Result<void> exec_on_error(VmState& state, const ModuleCode&, const Stmt& stmt) {
  if (stmt.on_error_mode() == 2) {
    if (!state.run.call_stack.empty()) end_active_handler(state.run.call_stack.back());
  } else {
    set_top_frame_error_handler(state.run.call_stack,
                                stmt.on_error_mode() == 1 ? OnErrorHandler::resume_next() : OnErrorHandler::none());
  }
  clear_err(state.run);
  return {};
}

Result<void> exec_on_error_goto(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // The label is looked for only when the handler is taken.
  set_top_frame_error_handler(state.run.call_stack, OnErrorHandler::go_to(code.text(stmt.label())));
  clear_err(state.run);
  return {};
}

// Only inside a running error handler: ends it (every statement list up to the handler's runner
// stops), clears Err, and says where the statement step that took the failure goes on.
Result<void> exec_resume(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  RunState& run = state.run;
  if (run.call_stack.empty() || !run.call_stack.back().handling) return fail(kMsgResumeWithoutError);
  CallFrame& frame = run.call_stack.back();
  if (frame.handler_jumped) {
    // The handler runs where its label is, not nested in the failing statement: only a Resume
    // label, a jump, can end it.
    if (!stmt.resume_label()) {
      return fail(msg_statement_not_supported(
          "Resume after On Error GoTo a label inside a block (use Resume label)", stmt.resume_next() ? "Resume Next" : "Resume"));
    }
    end_active_handler(frame);
    clear_err(run);
    run.pending_err_raise.reset();
    run.pending_goto = std::string(code.text(stmt.label()));
    run.pending_exit = static_cast<uint8_t>(PendingExit::Jump);
    return {};
  }
  if (stmt.resume_label()) {
    frame.resume = ResumeKind::Label;
    frame.resume_label = std::string(code.text(stmt.label()));
  } else {
    frame.resume = stmt.resume_next() ? ResumeKind::Next : ResumeKind::Again;
  }
  clear_err(run);
  run.pending_err_raise.reset();
  run.pending_exit = static_cast<uint8_t>(PendingExit::Resume);
  return {};
}

Result<void> exec_err_clear(VmState& state, const ModuleCode&, const Stmt&) {
  clear_err(state.run);
  return {};
}

// Evaluates number, source, description, help file and help context in that order; any failure
// there is the statement's, with the pending record left as it was. Otherwise the record replaces
// an earlier one and the statement fails with the description.
Result<void> exec_err_raise(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto number = eval_err_number(state, code, stmt.number_expr());
  if (!number) return fail(std::move(number.error()));
  // Error 0 is no error: raising it is error 5 itself.
  if (*number == 0) return fail(kMsgInvalidProcedureCall);
  auto source = eval_err_text(state, code, stmt.err_source());
  if (!source) return fail(std::move(source.error()));
  auto description = eval_err_text(state, code, stmt.description());
  if (!description) return fail(std::move(description.error()));
  auto help_file = eval_err_text(state, code, stmt.help_file());
  if (!help_file) return fail(std::move(help_file.error()));
  int64_t help_context = 0;
  if (stmt.help_context() != kNoExpr) {
    auto context = eval_err_number(state, code, stmt.help_context());
    if (!context) return fail(std::move(context.error()));
    help_context = *context;
  }
  std::string text = description->has_value() ? std::move(**description)
                                              : std::string(err_description_for_number(*number));
  state.run.pending_err_raise =
      PendingErrRaise{text, source->value_or(std::string()), help_file->value_or(std::string()), *number, help_context};
  return fail(std::move(text));
}

}  // namespace vorpane
