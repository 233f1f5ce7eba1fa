// The run-time failure texts of the VBA engine, each kept here once. A failure travels as its text;
// the Err number of a trapped failure is looked up by the whole text, so these must not drift.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// --- Standard VBA errors (mapped to their Err numbers by the whole text)
inline constexpr char kMsgInvalidProcedureCall[] = "Invalid procedure call or argument";  // 5
inline constexpr char kMsgOverflow[] = "Overflow";                                          // 6
// "Subscript out of range" (9) is kMsgSubscriptOutOfRange of types/vba_array.h.
inline constexpr char kMsgDivisionByZero[] = "Division by zero";  // 11
inline constexpr char kMsgTypeMismatch[] = "Type mismatch";       // 13
inline constexpr char kMsgObjectNotSet[] = "Object variable or With block variable not set";  // 91
inline constexpr char kMsgInvalidUseOfNull[] = "Invalid use of Null";                          // 94
inline constexpr char kMsgObjectRequired[] = "Object required";                                // 424
inline constexpr char kMsgArgumentNotOptional[] = "Argument not optional";                    // 449
inline constexpr char kMsgWrongArgumentCount[] = "Wrong number of arguments or invalid property assignment";  // 450
inline constexpr char kMsgDuplicateKey[] = "This key is already associated with an element of this collection";  // 457

// The standard texts as new strings, for callers that fail with them.
std::string vm_error_object_not_set();
std::string vm_error_subscript_out_of_range();
std::string vm_error_invalid_procedure_call();
// "Class member name is empty" or "Worksheet member name is empty".
std::string vm_error_member_name_empty(bool class_member);
std::string vm_error_worksheet_property_target();

// --- Events
inline constexpr char kMsgEventNameEmpty[] = "event name cannot be empty";
std::string msg_unsupported_event(std::string_view name);
std::string msg_duplicate_event(std::string_view name);     // "duplicate event '{}' in one module — ..."
std::string msg_event_not_found(std::string_view name);     // "event '{}' not found"
std::string msg_event_needs_arguments(std::string_view name);
inline constexpr char kMsgChangeHandlerParameter[] =
    "event 'Worksheet_Change' requires exactly one parameter declared As Range";
std::string msg_change_target_invalid(std::string_view text);  // "Worksheet_Change: invalid target range '{}'"
std::string msg_change_chain_dispatches(uint64_t limit);
std::string msg_change_chain_queued(uint64_t limit);

// --- Expressions
std::string msg_undefined_variable(std::string_view name);     // "Undefined variable: '{}'"
std::string msg_named_arg_outside_call(std::string_view name);
inline constexpr char kMsgOmittedArgOutsideCall[] = "omitted argument is only valid in a procedure call";
std::string msg_unary_minus(std::string_view display);          // "Unary minus on non-numeric: {}"
std::string msg_workbook_not_found(std::string_view name);      // "Workbook '{}' not found"
std::string msg_collection_item_arity(std::string_view name);
std::string msg_dictionary_item_arity(std::string_view name);
std::string msg_array_requires_index(std::string_view name);    // "Array '{}' requires index"
std::string msg_not_an_array(std::string_view name);            // "'{}' is not an array"
inline constexpr char kMsgWorksheetPropertyTarget[] = "Worksheet property requires a target";

// --- Variables
std::string msg_constant_read_only(std::string_view name);
std::string msg_object_requires_type(std::string_view name, std::string_view type_name);
std::string msg_not_a_collection_var(std::string_view name);
std::string msg_not_a_dictionary_var(std::string_view name);

// --- Budgets (the string and array budgets are in vm/value_budgets.h)
std::string msg_instruction_budget(uint64_t count, uint64_t maximum);
std::string msg_call_depth_budget(uint64_t depth, uint64_t maximum);
std::string msg_cell_budget(uint64_t cells, uint64_t maximum);

// --- Statements, calls and the run
std::string msg_proc_not_found(std::string_view name);       // "'{}': Sub or Function not defined"
std::string msg_sub_not_found(std::string_view name);        // "Sub '{}' not found"
std::string msg_goto_label_not_found(std::string_view label);
std::string msg_on_error_label_not_found(std::string_view label);
// "GoTo: a jump to label '{}' from outside its block is not supported": the label is inside an
// If, loop, Select or With block that the jump does not start in.
std::string msg_goto_into_block(std::string_view label);
std::string msg_duplicate_type(std::string_view name);

}  // namespace vorpane
