// Property Get, Let and Set of class instances. A property runs in the caller's local scope with
// only its parameter names (and, for Get, its own name as the result slot) shadowed, the instance
// as Me and the property's module current; index arguments passed by reference are written back
// after the body, and so is the assigned value's variable for Let and Set.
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

// Property Get for a value ("Object Property Get '{}' requires Set" for an object return type).
Result<Value> call_property_get_for_value(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                                          std::span<const ExprId> args,
                                          std::optional<std::string_view> interface_name);
// Property Get for an object, checked against its declared return type.
Result<ObjectRef> call_property_get_for_object(VmState& state, uint64_t instance, Symbol name,
                                               const ModuleCode& caller, std::span<const ExprId> args,
                                               std::optional<std::string_view> interface_name);

// The assignment obj.name(index...) = value: the value parameter's ByRef target decided and the
// value evaluated, then invoke_property_let.
Result<void> call_property_let(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                               std::span<const ExprId> index_args, ExprId value,
                               std::optional<std::string_view> interface_name);
// Runs the Property Let with an evaluated value; `caller` holds the index arguments (may be null
// when there are none).
Result<void> invoke_property_let(VmState& state, uint64_t instance, Symbol name, const ModuleCode* caller,
                                 std::span<const ExprId> index_args, Value value,
                                 std::optional<std::string> value_target,
                                 std::optional<std::string_view> interface_name);
// Set obj.name(index...) = source.
Result<void> call_property_set(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                               std::span<const ExprId> index_args, ObjectId source,
                               std::optional<std::string_view> interface_name);

// The instance's Property Get "item" with one index expression, for an object.
Result<ObjectRef> call_property_get_item_object(VmState& state, uint64_t instance, const ModuleCode& caller,
                                                ExprId index, std::optional<std::string_view> interface_name);

// A by-reference argument bound to a Property: its Get with no arguments (the refresh) and its Let
// with the value and no index arguments (the write-back).
Result<Value> property_get_for_byref(VmState& state, uint64_t instance, std::string_view name);
Result<void> property_let_for_byref(VmState& state, uint64_t instance, std::string_view name, Value value);

}  // namespace vorpane
