// By-reference parameters. A parameter passed by reference is an ordinary local bound to a target
// that a binding text names: a caller variable name, or a marked element, record field,
// record-array field or Property binding. The statement step refreshes bound parameters from their
// targets before each statement and writes changed ones back after it; the call paths write them
// back once more at return.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <string_view>

namespace vorpane {

struct VmState;

// Marked bindings begin with this prefix; anything else names a plain variable.
inline constexpr std::string_view kByRefMarkerPrefix = "__vorpane_byref_";

// Refreshes each parameter of the top value-binding map from its target; a target that cannot be
// read leaves the parameter as it is.
void flush_byref_value_bindings(VmState& state);
// Refreshes each parameter of the top object-binding map from the caller's object variable.
void flush_byref_object_bindings(VmState& state);
// Stores the value through the binding (no conversion, no budget check).
Result<void> write_back_byref_argument(VmState& state, std::string_view binding, Value value);

}  // namespace vorpane
