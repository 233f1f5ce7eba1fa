// What the engine core asks of class instances. Class modules register as classes when a program
// is installed, but instances (New, Me, fields, class procedures) are created by the class
// subsystem; until it is in place no instance exists, so the Me stack stays empty and these
// questions all answer "no such member".
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// The class of the instance declares a field of that name.
bool instance_class_has_field(const VmState& state, uint64_t instance, Symbol name);
// The field's scalar value; Empty for an object field or one never stored.
Value get_instance_value_field(const VmState& state, uint64_t instance, Symbol name);
// Let of a value field.
Result<void> assign_instance_field(VmState& state, uint64_t instance, Symbol name, Value value);
// The object held by an object field, if any.
std::optional<ObjectRef> get_instance_object_field(const VmState& state, uint64_t instance, Symbol name);
// The class of the instance declares a Sub (a Function) of that name.
bool class_has_sub(const VmState& state, uint64_t instance, Symbol name);
bool class_has_function(const VmState& state, uint64_t instance, Symbol name);
// The instance's class is `type_name` or implements it.
bool class_instance_matches_type(const VmState& state, uint64_t instance, std::string_view type_name);

// The declared type of a field of the instance's class, when it declares one of that name.
std::optional<std::string> instance_field_type(const VmState& state, uint64_t instance, Symbol name);
// Set of an object field.
Result<void> set_instance_object_field(VmState& state, uint64_t instance, Symbol name, ObjectRef object);

// A Sub of the instance's class called from a statement, with Me set; the arguments are
// expressions of `caller`.
Result<void> call_class_sub(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                            std::span<const ExprId> args);
// A Function of the instance's class called for its value.
Result<Value> call_class_function_for_value(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                                            std::span<const ExprId> args,
                                            std::optional<std::string_view> interface_name);

// The instance's Property Get "item" with one index expression, giving an object (an item read
// passed to an object parameter), through the interface the instance is held by, if any.
Result<ObjectRef> call_property_get_item_object(VmState& state, uint64_t instance, const ModuleCode& caller,
                                                ExprId index, std::optional<std::string_view> interface_name);

// By-reference arguments bound to a Property of an instance: whether the class has a Property of
// that name, its Property Get with no arguments (the refresh), and its Property Let with the value
// and no index arguments (the write-back).
bool class_has_property(const VmState& state, uint64_t instance, Symbol name);
Result<Value> property_get_for_byref(VmState& state, uint64_t instance, std::string_view name);
Result<void> property_let_for_byref(VmState& state, uint64_t instance, std::string_view name, Value value);

// Ends the instances, Collections and Dictionaries that nothing reaches (the sweep's work).
void sweep_unreachable_objects(VmState& state);

// The message of the class paths until instances exist.
std::string msg_class_instances_not_built();

}  // namespace vorpane
