/*
 * Turns the details of a VBA failure into the finished text that reports it, as a string the
 * caller owns. Standard errors are copied from shared constants, which code such as the arithmetic
 * operators also fails with directly, so both routes give the same text for the Err number lookup.
 * The other texts are built by putting names, labels or limits into fixed wording, and the budget
 * texts pass their figures through limit_figures. No function depends on an earlier call, and the
 * views passed in are read only while the text is built.
 */
#include "vm/engine/vba_messages.h"

#include "types/limit_message.h"
#include "types/vba_array.h"

#include <fmt/format.h>

namespace vorpane {

std::string vm_error_object_not_set() { return kMsgObjectNotSet; }
std::string vm_error_subscript_out_of_range() { return kMsgSubscriptOutOfRange; }
std::string vm_error_invalid_procedure_call() { return kMsgInvalidProcedureCall; }
// The flag picks only the first word: true gives the class wording, false the worksheet one.
std::string vm_error_member_name_empty(bool class_member) {
  return class_member ? "Class member name is empty" : "Worksheet member name is empty";
}
std::string vm_error_worksheet_property_target() { return kMsgWorksheetPropertyTarget; }

// The supported events are spelled out in the text, not taken from a table, so this list has to be
// edited by hand when the supported set changes.
std::string msg_unsupported_event(std::string_view name) {
  return fmt::format(
      "unsupported event '{}': explicit event dispatch supports Workbook_Open, Workbook_BeforeClose, "
      "Worksheet_Change, Worksheet_Calculate, and Worksheet_SelectionChange",
      name);
}
std::string msg_duplicate_event(std::string_view name) {
  return fmt::format("duplicate event '{}' in one module \u2014 dispatch order is ambiguous", name);
}
std::string msg_event_not_found(std::string_view name) { return fmt::format("event '{}' not found", name); }
std::string msg_event_needs_arguments(std::string_view name) {
  return fmt::format("event '{}' requires arguments; Target binding is not implemented", name);
}
std::string msg_change_target_invalid(std::string_view text) {
  return fmt::format("Worksheet_Change: invalid target range '{}'", text);
}
// The figure shown is the limit, not the count reached: a limit of 100 reads "exceeded 100
// dispatches".
std::string msg_change_chain_dispatches(uint64_t limit) {
  return fmt::format("Worksheet_Change event chain exceeded {} dispatches", limit);
}
std::string msg_change_chain_queued(uint64_t limit) {
  return fmt::format("Worksheet_Change event chain exceeded {} queued changes", limit);
}


std::string msg_undefined_variable(std::string_view name) { return fmt::format("Undefined variable: '{}'", name); }
std::string msg_named_arg_outside_call(std::string_view name) {
  return fmt::format("named argument '{}' is only valid in a procedure call", name);
}
// The operand's text goes in without quotes, unlike the names in the neighbouring messages, so an
// empty one leaves nothing after the colon.
std::string msg_unary_minus(std::string_view display) { return fmt::format("Unary minus on non-numeric: {}", display); }
std::string msg_workbook_not_found(std::string_view name) { return fmt::format("Workbook '{}' not found", name); }
std::string msg_collection_item_arity(std::string_view name) {
  return fmt::format("Collection '{}' Item requires exactly one index or key", name);
}
std::string msg_dictionary_item_arity(std::string_view name) {
  return fmt::format("Dictionary '{}' Item requires exactly one key", name);
}
std::string msg_array_requires_index(std::string_view name) { return fmt::format("Array '{}' requires index", name); }
std::string msg_not_an_array(std::string_view name) { return fmt::format("'{}' is not an array", name); }

std::string msg_constant_read_only(std::string_view name) {
  return fmt::format("Cannot assign to constant '{}': constant is read-only", name);
}
// Both parameters are string views, so swapped arguments still compile; the variable comes first:
// "c" and "Collection" give "Object variable 'c' requires 'Collection'".
std::string msg_object_requires_type(std::string_view name, std::string_view type_name) {
  return fmt::format("Object variable '{}' requires '{}'", name, type_name);
}
std::string msg_not_a_collection_var(std::string_view name) {
  return fmt::format("'{}' is not a Collection object variable", name);
}
std::string msg_not_a_dictionary_var(std::string_view name) {
  return fmt::format("'{}' is not a Dictionary object variable", name);
}

// The count is turned into text first because limit_figures takes the reached figure as a string
// but the maximum as a number. The last argument is the constant belonging to this budget, so a
// new budget needs its own.
std::string msg_instruction_budget(uint64_t count, uint64_t maximum) {
  return "BUDGET: VBA instruction limit exceeded " + limit_figures(fmt::format("{}", count), maximum, kLiftMaxInstructions);
}
std::string msg_call_depth_budget(uint64_t depth, uint64_t maximum) {
  return "BUDGET: VBA call depth limit exceeded " + limit_figures(fmt::format("{}", depth), maximum, kLiftMaxCallDepth);
}
std::string msg_cell_budget(uint64_t cells, uint64_t maximum) {
  return "BUDGET: VBA cell count limit exceeded " + limit_figures(fmt::format("{}", cells), maximum, kLiftMaxCells);
}

std::string msg_proc_not_found(std::string_view name) { return fmt::format("'{}': Sub or Function not defined", name); }
std::string msg_sub_not_found(std::string_view name) { return fmt::format("Sub '{}' not found", name); }
std::string msg_goto_label_not_found(std::string_view label) {
  return fmt::format("GoTo: label '{}' not found", label);
}
// Differs from the plain GoTo text only in its prefix, which tells a missing error handler label
// from a missing jump target.
std::string msg_on_error_label_not_found(std::string_view label) {
  return fmt::format("On Error GoTo: label '{}' not found", label);
}
std::string msg_goto_into_block(std::string_view label) {
  return fmt::format("GoTo: a jump to label '{}' from outside its block is not supported", label);
}
std::string msg_duplicate_type(std::string_view name) {
  return fmt::format("duplicate Type '{}' in one module — UDT declarations must be unique", name);
}

}  // namespace vorpane
