// Evaluating an object expression (the source of Set, With and Dim As New) to an object.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The object a value expression stands for, when it is one of the object forms: Nothing, Me,
// ActiveSheet, ThisWorkbook / ActiveWorkbook, a name bound to an object (Me's object fields too),
// Range("..."), Worksheets(x) / Sheets(x) with no member after it, and name(args) on a Range
// variable, an object array or an object Function (which is then called). Nothing for any other
// expression: what it stands for is its value.
std::optional<Result<ObjectRef>> object_of_expression(VmState& state, const ModuleCode& code, ExprId id);

// Whether name(args) stands for an object: name is a Range variable, an array of objects or a
// Function returning an object.
bool call_gives_object(const VmState& state, Symbol name);

// "A {} object has no value of its own: use one of its properties"
std::string msg_object_without_value(std::string_view type_name);

// The value's number (its conversion failure is the result) truncated toward zero, saturated at
// the 64-bit limits, NaN 0.
Result<int64_t> value_to_i64_saturating(const Value& value);

}  // namespace vorpane
