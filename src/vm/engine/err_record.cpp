#include "vm/engine/err_record.h"

#include "parser/object_model_stmt_parser.h"
#include "types/vba_array.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/vm_state.h"

#include <array>
#include <utility>

namespace vorpane {
namespace {

struct StandardError {
  int64_t number;
  std::string_view text;
};

constexpr std::array<StandardError, 14> kStandardErrors = {{
    {5, kMsgInvalidProcedureCall},
    {35, kMsgSubOrFunctionNotDefined},
    {6, kMsgOverflow},
    {9, kMsgSubscriptOutOfRange},
    {11, kMsgDivisionByZero},
    {20, kMsgResumeWithoutError},
    {13, kMsgTypeMismatch},
    {91, kMsgObjectNotSet},
    {94, kMsgInvalidUseOfNull},
    {424, kMsgObjectRequired},
    {438, kMsgMemberNotSupported},
    {449, kMsgArgumentNotOptional},
    {450, kMsgWrongArgumentCount},
    {457, kMsgDuplicateKey},
}};

constexpr int64_t kApplicationDefined = 1004;

// A sheet the Worksheets or Sheets collection does not hold ("Sheet 'Nope' not found", "Sheet index
// 9 not found") is a missing member of a collection: error 9, which the usual "does this sheet
// exist" test reads.
bool is_missing_sheet(std::string_view message) {
  return message.starts_with("Sheet ") && message.ends_with(" not found") &&
         (message.starts_with("Sheet '") || message.starts_with("Sheet index "));
}
// A class instance asked for a member its class does not declare ("Class member 'nope' not found"):
// error 438, as VBA raises it for any object.
bool is_missing_class_member(std::string_view message) {
  return message.starts_with("Class member '") && message.ends_with("' not found");
}
constexpr std::string_view kApplicationDefinedDescription = "Application-defined or object-defined error";

}  // namespace

int64_t err_number_for_message(std::string_view message) {
  for (const StandardError& e : kStandardErrors) {
    if (e.text == message) return e.number;
  }
  if (is_missing_sheet(message)) return 9;
  if (is_missing_class_member(message)) return 438;
  // A standard error that a caller put in context ("argument 1 of 'f': Type mismatch") keeps its
  // number, so On Error handlers that test Err.Number see the same error VBA raises.
  const size_t colon = message.rfind(": ");
  if (colon != std::string_view::npos) {
    const std::string_view tail = message.substr(colon + 2);
    for (const StandardError& e : kStandardErrors) {
      if (e.text == tail) return e.number;
    }
  }
  return kApplicationDefined;
}

std::string_view err_description_for_number(int64_t number) {
  for (const StandardError& e : kStandardErrors) {
    if (e.number == number) return e.text;
  }
  return kApplicationDefinedDescription;
}

void err_record_clear(VmState& state) {
  RunState& run = state.run;
  run.err_number = 0;
  run.err_help_context = 0;
  run.err_description.clear();
  run.err_source.clear();
  run.err_help_file.clear();
  run.pending_err_raise.reset();
}

void err_record_runtime_error(VmState& state, std::string_view message) {
  RunState& run = state.run;
  if (run.pending_err_raise) {
    PendingErrRaise raised = std::move(*run.pending_err_raise);
    run.pending_err_raise.reset();
    run.err_number = raised.number;
    run.err_description = std::move(raised.description);
    run.err_source = std::move(raised.source);
    run.err_help_file = std::move(raised.help_file);
    run.err_help_context = raised.help_context;
    return;
  }
  run.err_number = err_number_for_message(message);
  // A standard error reads as VBA words it ("Overflow", "Subscript out of range"), without the
  // context the run's failure message adds; any other error keeps its whole message.
  if (run.err_number == kApplicationDefined) {
    run.err_description.assign(message);
  } else {
    run.err_description.assign(err_description_for_number(run.err_number));
  }
  run.err_source.clear();
  run.err_help_file.clear();
  run.err_help_context = 0;
}

Result<void> err_record_write(VmState& state, std::string_view member, const Value& value) {
  RunState& run = state.run;
  if (member == "number" || member == "helpcontext") {
    auto number = vba_value_to_number(value);
    if (!number) return fail(std::move(number.error()));
    const int64_t whole = vba_round_to_int(*number);
    if (member == "helpcontext") {
      run.err_help_context = whole;
      return {};
    }
    run.err_number = whole;
    if (whole != 0 && run.err_description.empty()) run.err_description.assign(err_description_for_number(whole));
    return {};
  }
  std::string* text = member == "description" ? &run.err_description
                      : member == "source"    ? &run.err_source
                      : member == "helpfile"  ? &run.err_help_file
                                              : nullptr;
  if (text == nullptr) return fail(member_not_supported_message("Err", member));
  *text = value_display(value);
  return {};
}

}  // namespace vorpane
