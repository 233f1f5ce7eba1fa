// Evaluating an object expression (the source of Set, With and Dim As New) to an object.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>

namespace vorpane {

struct VmState;
class ModuleCode;

// A bare name gives Nothing for "nothing", Me for "me" inside a class procedure, otherwise the
// object bound to that name (local, module-level, or Me's field; "Object variable '{}' is not set"
// when none holds it).
//
// The other forms: New Collection / New Scripting.Dictionary / New <class> (each kind with its own
// identity counter), items and calls (object arrays, object Functions, Range items, a class's
// default Property Get, Collection elements), Range("...") with several areas or a defined name,
// the object members of the Workbook (ActiveSheet, Worksheets(x)), a Worksheet (UsedRange, Cells,
// Item, Range), a Range (Item, Cells, Range) and class instances, Union, Areas and SpecialCells.
Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id);

// The value's number (its conversion failure is the result) truncated toward zero, saturated at
// the 64-bit limits, NaN 0.
Result<int64_t> value_to_i64_saturating(const Value& value);

}  // namespace vorpane
