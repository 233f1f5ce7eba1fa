/*
 * Turns the message of a failed run into a termination class, an evidence record and an outcome
 * text. The class and the evidence are stored in the run state, so classification has to come
 * before the outcome is asked for: the outcome reads the class and then clears it. Timeouts and
 * cancellations are told by the message alone.
 */
#include "vm/engine/run_failure.h"

#include "vm/engine/err_record.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/vba_messages.h"
#include "vm/vm_state.h"

namespace vorpane {

// The tests run in order and the first match wins; a message that fits none gets Other, never
// Unset.
TerminationClass termination_class_for_message(std::string_view m) {
  if (m.starts_with("Undefined variable: '")) return TerminationClass::UndefinedVariable;
  if (m.ends_with(kMsgSubOrFunctionNotDefined)) return TerminationClass::UnknownProcedure;
  if (m.starts_with("Unknown VBA function: '")) return TerminationClass::UnknownProcedure;
  // "Sub '" and "' not found" may share their quote only when the message is longer than both.
  if (m.size() >= 11 && m.starts_with("Sub '") && m.ends_with("' not found")) return TerminationClass::UnknownProcedure;
  if (m.size() >= 11 && m.starts_with("Sheet '") && m.ends_with("' not found")) return TerminationClass::SheetNotFound;
  if (m.starts_with("MsgBox: ")) return TerminationClass::MsgBoxBlocked;
  if (m == kMsgObjectNotSet) return TerminationClass::ObjectNotSet;
  if (m.starts_with("SECURITY: blocked external VBA effect:")) return TerminationClass::SecurityBlocked;
  return TerminationClass::Other;
}

void classify_run_failure(VmState& state, const Result<void>& result) {
  if (result) return;
  const std::string& message = result.error();
  RunState& run = state.run;
  // A class set earlier in the run is kept, such as the one a failed nested handler run left.
  if (run.termination_class == static_cast<uint8_t>(TerminationClass::Unset)) {
    run.termination_class = static_cast<uint8_t>(termination_class_for_message(message));
  }
  ErrEvidence evidence;
  // The raised record is copied and stays pending, so an enclosing run can still report it.
  if (run.pending_err_raise) {
    const PendingErrRaise& raised = *run.pending_err_raise;
    evidence = ErrEvidence{raised.description, raised.source, raised.help_file, raised.number, raised.help_context};
  } else {
    // Err holds the failure when it was recorded there; an error handled before (the one whose
    // handler then failed) names another error, and the failure's own number is reported.
    const bool recorded = run.err_number != 0 || !run.err_description.empty();
    // If Err still holds 11 from a handled error and the new message maps to 9, neither test
    // matches, so 9 and the message are reported.
    if (recorded && (run.err_description == message || run.err_number == err_number_for_message(message))) {
      evidence.number = run.err_number;
      evidence.description = run.err_description;
    } else {
      evidence.number = err_number_for_message(message);
      evidence.description = message;
    }
    evidence.source = run.err_source;
    evidence.help_file = run.err_help_file;
    evidence.help_context = run.err_help_context;
  }
  run.err_evidence = std::move(evidence);
}

std::string_view failed_run_outcome(VmState& state, std::string_view message, bool parse_failure) {
  const auto cls = static_cast<TerminationClass>(state.run.termination_class);
  // Cleared on every path, so a later failure that is never classified cannot inherit this class.
  state.run.termination_class = static_cast<uint8_t>(TerminationClass::Unset);
  if (message.starts_with(kPrefixTimeout)) return kOutcomeTimeout;
  if (message.starts_with(kPrefixCanceled)) return kOutcomeCanceled;
  if (cls == TerminationClass::MsgBoxBlocked || cls == TerminationClass::SecurityBlocked) return kOutcomePolicyBlocked;
  if (parse_failure || message.starts_with("Parse error") || message.starts_with("parse error")) {
    return kOutcomeParseError;
  }
  return kOutcomeRuntimeError;
}

}  // namespace vorpane
