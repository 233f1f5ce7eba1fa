// The failure texts of the control-flow, loop, Err, Debug, MsgBox and trace statements and of the
// blocked external effects, each kept here once so that callers and tests compare the same text.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// --- Loops and the loop tick
inline constexpr char kMsgForStepZero[] = "For loop: step cannot be zero";
inline constexpr char kMsgCanceled[] = "CANCELED: VBA execution was canceled";
inline constexpr char kMsgLoopTimeout[] = "TIMEOUT: loop execution exceeded the configured deadline";
std::string msg_for_each_invalid_range(std::string_view text);  // "ForEach: invalid range '{}'"

// The prefixes that classify a failure for its receivers.
inline constexpr std::string_view kPrefixBudget = "BUDGET:";
inline constexpr std::string_view kPrefixSecurity = "SECURITY:";
inline constexpr std::string_view kPrefixTimeout = "TIMEOUT:";
inline constexpr std::string_view kPrefixCanceled = "CANCELED:";

// What this interpreter does not model (a statement, a member of Excel's object model or a VBA
// function that exists but is not built, a variable read before it holds anything, which VBA reads
// as Empty, a Function's object result when the Function has no object type), and a name that names no procedure ("'foo': Sub or Function not
// defined", which VBA refuses before the macro starts; Err.Raise 35 stays trappable): no VBA run
// would raise it, so no handler may take it for an error VBA raises and go on as if the statement
// had run.
inline bool is_unmodelled_failure(std::string_view message) {
  return message.starts_with("statement not supported") || message.ends_with(" is not supported") ||
         message.ends_with(" is not implemented") || message.starts_with("Unknown VBA function: '") ||
         message.starts_with("Undefined variable: '") || message.ends_with(" does not return an object") ||
         (message.starts_with("'") && message.ends_with("': Sub or Function not defined"));
}
// A timeout or a cancellation ends the run, and so do what is not modelled and a blocked external
// effect (the file, program or object VBA would have reached is not reached): no On Error form
// traps it, Err is not filled and no handler runs, so a macro cannot outlive its deadline, or go on
// past what it asked for and did not get, by trapping the failure.
inline bool ends_the_run(std::string_view message) {
  return message.starts_with(kPrefixTimeout) || message.starts_with(kPrefixCanceled) ||
         message.starts_with(kPrefixSecurity) || is_unmodelled_failure(message);
}
// What On Error Resume Next never absorbs: budget breaches (an On Error GoTo handler still takes
// those), and whatever ends the run.
inline bool never_resumed(std::string_view message) {
  return message.starts_with(kPrefixBudget) || ends_the_run(message);
}

// --- Resume outside an error handler (Err number 20)
inline constexpr char kMsgResumeWithoutError[] = "Resume without error";

// --- Debug output, assertions, message boxes and blocked effects
inline constexpr char kMsgDebugAssertFailed[] = "Debug.Assert failed";
inline constexpr char kDebugPrintTruncatedLine[] = "[Debug.Print output truncated]";
inline constexpr char kMsgDebugAssertPolicy[] = "debug assert policy must be 'ignore' or 'error'";
std::string msg_msgbox_blocked(std::string_view prompt);         // "MsgBox: {}"
std::string msg_blocked_external_effect(std::string_view text);  // "SECURITY: blocked external VBA effect: {}"
// "With-block call '.{}' on an object without callable methods was skipped"
std::string msg_with_call_skipped(std::string_view method);
// A word written as a call that names no procedure.
inline constexpr char kMsgSubOrFunctionNotDefined[] = "Sub or Function not defined";
// A statement that is not modelled, refused when it runs: "statement not supported: {why}", with
// the statement as written: "statement not supported: {text} ({why})".
std::string msg_statement_not_supported(std::string_view why);
std::string msg_statement_not_supported(std::string_view why, std::string_view text);

// --- Trace settings
inline constexpr char kMsgTraceMaxEventsZero[] = "max_events must be greater than zero";
inline constexpr char kMsgTraceMaxBytesZero[] = "max_bytes must be greater than zero";

// --- With targets: "Cell {} must be a positive integer, got {}" (the label, the number)
std::string msg_cell_index(std::string_view label, double number);

}  // namespace vorpane
