// Evaluating an object expression (the source of Set, With and Dim As New) to an object.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// A bare name gives Nothing for "nothing", Me for "me" inside a class procedure, otherwise the
// object bound to that name (local, module-level, or Me's field; "Object variable '{}' is not set"
// when none holds it).
Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id);

}  // namespace vorpane
