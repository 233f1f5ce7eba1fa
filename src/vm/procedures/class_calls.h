// Calls of the Subs and Functions of class instances from statements and expressions, and of
// module Functions whose result is wanted as an object. Arguments are expressions of the caller's
// module; member names are as written at the call; the interface is the declared type through
// which the caller holds the instance, if any.
#pragma once

#include "parser/expr.h"
#include "vm/procedures/argument_binding.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;

// A Sub of the instance run from a statement with Me set: exact positional arity, arguments bound
// unconverted, ByRef values and objects written back.
Result<void> call_class_sub(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                            std::span<const ExprId> args, std::optional<std::string_view> interface_name,
                            ArgumentPassing passing = ArgumentPassing::AsDeclared);

// A Function of the instance for its value ("Object Function '{}' requires Set" for an object
// return type).
Result<Value> call_class_function_for_value(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                                            std::span<const ExprId> args,
                                            std::optional<std::string_view> interface_name,
                                            ArgumentPassing passing = ArgumentPassing::AsDeclared);

// A Function of the instance for an object: the object the body Set under the Function's name,
// checked against the declared return type.
Result<ObjectRef> call_class_function_for_object(VmState& state, uint64_t instance, Symbol name,
                                                 const ModuleCode& caller, std::span<const ExprId> args,
                                                 std::optional<std::string_view> interface_name);

// A module Function for an object, under the call-depth budget and with trace events.
Result<ObjectRef> call_function_for_object(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                           std::span<const ExprId> args);

}  // namespace vorpane
