// By-reference parameters. A parameter passed by reference is an ordinary local bound to a target
// that a binding text names: a caller variable name, or a marked element, record field,
// record-array field or Property binding. The statement step refreshes bound parameters from their
// targets before each statement and writes changed ones back after it; the call paths write them
// back once more at return.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/declared_types.h"

#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;
struct ByRefBinding;

struct ProcEntry;

// Marks the bindings of the call just set up (the top maps) as needing no copy per statement when
// each names a distinct caller's local variable that only its parameter can reach during the call:
// the caller's variable was set aside by the call, or it is live and the callee runs no code that
// could name it (ProcEntry::self_contained); the variable converts nothing the parameter's
// declaration has not converted already; and the call binds no object by reference.
void settle_unshared_byref_bindings(VmState& state, const ProcEntry& proc);
// Refreshes each parameter of the top value-binding map from its target (the binding forms are
// described in byref_targets.h) in the caller's scope; a target that cannot be read leaves the
// parameter as it is.
void flush_byref_value_bindings(VmState& state);
// Refreshes each parameter of the top object-binding map from the caller's object variable.
void flush_byref_object_bindings(VmState& state);
// Stores the value through the binding (no conversion, no budget check).
// Failures: "invalid Property ByRef target", "invalid record ByRef target", "unsupported record
// ByRef owner", "invalid record ByRef owner", "invalid record-array ByRef target", "unsupported
// record-array ByRef owner", "invalid record-array ByRef owner", "invalid record-array ByRef
// index", "'{}' is not a record", "'{}' is not a record array", "'{}' is not an array", "missing
// index", "Subscript out of range", "record-array element is not a record", and the failures of
// the Property Let or of assign_variable. The value is dropped on failure.
Result<void> write_back_byref_argument(VmState& state, std::string_view binding, Value value);
// The same from the statement step while the call runs: a caller's variable that the call set
// aside under a name of its own is written where it waits, not the callee's variable of that name.
Result<void> write_back_byref_in_call(VmState& state, const ByRefBinding& binding, Value value);
// The object write-back of the statement step: into the caller's object variable `target`, set
// aside or not ("Object variable requires ..." when its declared type does not match).
Result<void> store_byref_object_in_call(VmState& state, std::string_view target, ObjectRef object);
// Converts to the declared type first (its failure is the result).
Result<void> write_back_byref_coerced(VmState& state, std::string_view binding, Value value,
                                      std::optional<std::string_view> declared_type);
// The same through a binding the call made: a plain one stores into the variable it resolved,
// without reading its text again.
Result<void> write_back_byref_binding(VmState& state, const ByRefBinding& binding, Value value,
                                      BoundaryType declared_type);

}  // namespace vorpane
