// Debug.Print, Debug.Assert, MsgBox and the statements the parser recognised but does not model.
#include "vm/engine/debug_output.h"

#include "parser/object_model_stmt_parser.h"

#include "types/ascii.h"
#include "types/work_meter.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vorpane {
namespace {

}  // namespace

void debug_print_log_push(VmState& state, std::string line) {
  RunState& run = state.run;
  if (state.flags.debug_print_truncated) return;
  const uint64_t bytes = run.print_log_bytes > std::numeric_limits<uint64_t>::max() - line.size()
                             ? std::numeric_limits<uint64_t>::max()
                             : run.print_log_bytes + line.size();
  // The run's bound on logged text is tighter than the log's own under a small string budget.
  const uint64_t max_bytes = std::min(kDebugPrintMaxBytes, run_text_bound(state).value_or(kDebugPrintMaxBytes));
  if (run.print_log.size() < kDebugPrintMaxLines && bytes <= max_bytes) {
    run.print_log_bytes = bytes;
    run.print_log.push_back(std::move(line));
    return;
  }
  run.print_log.emplace_back(kDebugPrintTruncatedLine);
  state.flags.debug_print_truncated = true;
}

bool is_blocked_external_effect(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kEffects = {
      "shell", "createobject", "getobject", "wscript", "filesystemobject", "save",
      "close", "open ",        "'open'",    "kill ",   "'kill'",
  };
  const std::string lower = ascii_lower(text);
  for (std::string_view effect : kEffects) {
    if (lower.find(effect) != std::string::npos) return true;
  }
  return false;
}

Result<void> set_debug_assert_policy(VmState& state, std::string_view policy) {
  const std::string lower = ascii_lower(policy);
  if (lower == "error") {
    state.flags.debug_assert_error = true;
  } else if (lower == "ignore") {
    state.flags.debug_assert_error = false;
  } else {
    return fail(kMsgDebugAssertPolicy);
  }
  return {};
}

// The arguments' display texts joined by one TAB; a failing argument logs nothing.
Result<void> exec_debug_print(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  std::string line;
  bool first = true;
  bool joined = false;  // the item follows a semicolon: no tab before it
  for (ExprId arg : code.expr_list(stmt.args())) {
    if (code.expr(arg).kind == ExprKind::OmittedArg) {
      joined = true;
      continue;
    }
    auto value = vm_eval_expr(state, code, arg);
    if (!value) return fail(std::move(value.error()));
    if (vba_value_has_no_scalar(*value)) return fail(kMsgTypeMismatch);
    if (!first && !joined) line.push_back('\t');
    first = false;
    joined = false;
    append_vba_text(*value, line);
  }
  // Reading, formatting and storing a long line is work of its own: charged by its bytes, so a
  // loop printing long texts stops near the deadline rather than at the 256th iteration's poll.
  if (work_must_stop(line.size())) return fail(work_stop_message());
  debug_print_log_push(state, std::move(line));
  return {};
}

Result<void> exec_debug_assert(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto truth = eval_truthy(state, code, stmt.condition());
  if (!truth) return fail(std::move(truth.error()));
  if (!*truth && state.flags.debug_assert_error) return fail(kMsgDebugAssertFailed);
  return {};
}

// The prompt is logged under either policy; under "error" the class is set before failing, so it
// stays even when On Error then traps the failure.
Result<void> exec_msgbox(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto prompt = vm_eval_expr(state, code, stmt.prompt());
  if (!prompt) return fail(std::move(prompt.error()));
  // Buttons, Title, HelpFile and Context show nothing here, but are evaluated as VBA evaluates them.
  if (auto others = eval_for_effects(state, code, code.expr_list(stmt.args())); !others) return others;
  if (vba_value_has_no_scalar(*prompt)) return fail(kMsgTypeMismatch);
  std::string text;
  append_vba_text(*prompt, text);
  if (work_must_stop(text.size())) return fail(work_stop_message());
  state.run.msgbox_log.push(text, run_text_bound(state));
  if (!state.flags.on_msgbox_error) return {};
  state.run.termination_class = static_cast<uint8_t>(TerminationClass::MsgBoxBlocked);
  return fail(msg_msgbox_blocked(text));
}

namespace {

// Words that, written alone, only hand control to the screen or the user: they do nothing here.
// Calculate joins them: formulas are recalculated after a run, never during one (a documented
// limit), so it has nothing to do while the run goes on.
bool is_screen_only_word(std::string_view word) { return word == "doevents" || word == "beep" || word == "calculate"; }

// VBA's own statements that are read as a word but not modelled: refused by name, not as a call.
bool is_unmodelled_statement_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {"let", "stop", "randomize", "sendkeys", "appactivate", "load", "unload",
                                                "close", "reset", "width", "print", "write", "input", "get", "put"};
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

// The message of a statement that is not modelled: the statement as written, then why.
std::string refused_statement_message(const ModuleCode& code, const Stmt& stmt) {
  const std::string_view why = code.text(stmt.message());
  if (stmt.skipped_text() == kNoExpr) return msg_statement_not_supported(why);
  return msg_statement_not_supported(why, code.text(code.expr(stmt.skipped_text()).text()));
}

Result<void> select_address(VmState& state, const ModuleCode& code, const Stmt& stmt, bool activate) {
  const std::string_view address = code.text(stmt.t[1]);
  auto range = resolve_range_object(state, address);
  if (!range) return fail(msg_range_invalid_address(address));
  if (activate) {
    activate_range(state, *range);
  } else {
    select_range(state, *range);
  }
  return {};
}

// A statement that only changes the screen still evaluates what VBA evaluates on the way: its
// object (Cells(0, 1).Font.Bold = True fails as any use of Cells(0, 1) does), then its argument
// lists and its value, whose failures are the statement's and whose calls keep their effects.
Result<void> eval_screen_only_operands(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.object_id != kNoObject) {
    if (auto object = vba_object_member(state, code, stmt.object_id); !object) return fail(std::move(object.error()));
  }
  return eval_for_effects(state, code, code.expr_list(stmt.args()));
}

}  // namespace

// A word with an argument list that names a procedure is a call written without Call. Of the
// other statements only those that affect nothing but the screen run, as no-ops: any other one
// fails naming itself, since going on would leave the workbook as if it had run.
Result<void> exec_unsupported(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.bare_call()) {
    const Symbol name = resolve_symbol(state.program.symbols, code, stmt.callee());
    if (auto called = call_named_procedure(state, code, name, code.expr_list(stmt.args()), ArgumentPassing::AsDeclared)) {
      return std::move(*called);
    }
  }
  if (auto blocked = skip_unsupported_statement(state, code.text(stmt.message())); !blocked) return blocked;
  switch (unsupported_role(stmt)) {
    case UnsupportedRole::MemberRaises:
      return fail(std::string(code.text(stmt.message())));
    case UnsupportedRole::ScreenOnly:
      if (auto evaluated = eval_screen_only_operands(state, code, stmt); !evaluated) return evaluated;
      note_screen_only_statement(state);
      return {};
    case UnsupportedRole::SelectsRange:
      return select_address(state, code, stmt, false);
    case UnsupportedRole::ActivatesRange:
      return select_address(state, code, stmt, true);
    case UnsupportedRole::Refused:
      break;
  }
  if (stmt.bare_call()) {
    const std::string_view word = code.text(stmt.callee());
    if (is_screen_only_word(word) && code.expr_list(stmt.args()).empty()) {
      note_screen_only_statement(state);
      return {};
    }
    if (!is_unmodelled_statement_word(word)) return fail(msg_proc_not_found(word));
  }
  return fail(refused_statement_message(code, stmt));
}

Result<void> skip_unsupported_statement(VmState& state, std::string_view message) {
  if (!state.flags.block_external_effects || !is_blocked_external_effect(message)) return {};
  state.run.termination_class = static_cast<uint8_t>(TerminationClass::SecurityBlocked);
  return fail(msg_blocked_external_effect(message));
}

}  // namespace vorpane
