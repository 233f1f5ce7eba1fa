/*
 * Builds the failure and warning texts that take arguments. Their wording is also control data:
 * the predicates in the header classify a failure by its prefix or suffix, so changing "SECURITY:"
 * or "statement not supported" here would let On Error trap a failure that must end the run.
 */
#include "vm/engine/flow_messages.h"

#include "types/coercion.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_for_each_invalid_range(std::string_view text) { return fmt::format("ForEach: invalid range '{}'", text); }

std::string msg_msgbox_blocked(std::string_view prompt) { return fmt::format("MsgBox: {}", prompt); }

std::string msg_blocked_external_effect(std::string_view text) {
  return fmt::format("SECURITY: blocked external VBA effect: {}", text);
}

std::string msg_with_call_skipped(std::string_view method) {
  return fmt::format("With-block call '.{}' on an object without callable methods was skipped", method);
}

namespace {

// The warning a diagnosis shows says the statement "was skipped"; a run that stops on it does not.
std::string_view without_skipped(std::string_view why) {
  // The longer tail is tried first; otherwise "x and was skipped" would be cut to "x and". The
  // result still views the caller's text.
  for (std::string_view tail : {" and was skipped", " was skipped"}) {
    if (why.ends_with(tail)) why.remove_suffix(tail.size());
  }
  return why;
}

}  // namespace

std::string msg_statement_not_supported(std::string_view why) {
  return fmt::format("statement not supported: {}", without_skipped(why));
}

std::string msg_statement_not_supported(std::string_view why, std::string_view text) {
  // The statement's text is printed before the reason, the reverse of the parameter order.
  return fmt::format("statement not supported: {} ({})", text, without_skipped(why));
}

std::string msg_cell_index(std::string_view label, double number) {
  return fmt::format("Cell {} must be a positive integer, got {}", label, float_text(number));
}

}  // namespace vorpane
