// Evaluating an object expression (the source of Set, With and Dim As New) to an object.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/proc_entry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// The object a bare word of the object model stands for wherever an object is read: Nothing, Me
// inside a class procedure, ActiveSheet, ThisWorkbook / ActiveWorkbook, WorksheetFunction. None for
// any other word (a variable or a Function then).
std::optional<ObjectRef> object_of_global_word(const VmState& state, std::string_view word);

// A bare name gives the object of a global word (above), otherwise the object bound to that name (local, module-level, or Me's field; "Object variable '{}' is not set"
// when none holds it).
//
// The other forms: New Collection / New Scripting.Dictionary / New <class> (each kind with its own
// identity counter), items and calls (object arrays, object Functions, Range items, a class's
// default Property Get, Collection elements), Range("...") with several areas or a defined name,
// the object members of the Workbook (ActiveSheet, Worksheets(x)), a Worksheet (UsedRange, Cells,
// Item, Range), a Range (Item, Cells, Range) and class instances, Union, Areas and SpecialCells.
Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id);

// Cells and the formatting group a member of theirs stands for (Borders(9): "borders.9").
struct StyledCells {
  RangeRef cells;
  std::string group;
};
// Borders or Borders(index) of the cells the node's chain reaches: the collection has no object of
// its own here, its members are written and read on the cells. Nothing when the node is no such
// member of a Range.
std::optional<Result<StyledCells>> borders_of_node(VmState& state, const ModuleCode& code, ObjectId id);

// A new object of a type an As New declaration names (its declared type as the parser reads it):
// a Collection, a Scripting.Dictionary or an instance of a class of the project.
Result<ObjectRef> new_object_of_type(VmState& state, std::string_view type);

// The object a value expression stands for, when it is one of the object forms: Nothing, Me,
// ActiveSheet, ThisWorkbook / ActiveWorkbook, a name bound to an object (Me's object fields too),
// Range("..."), Worksheets(x) / Sheets(x) with no member after it, and name(args) on a Range
// variable, an object array or an object Function (which is then called). Nothing for any other
// expression: what it stands for is its value.
std::optional<Result<ObjectRef>> object_of_expression(VmState& state, const ModuleCode& code, ExprId id);

// The object a member of `object` gives when it is one of the object members of its kind: a
// Range's EntireRow, EntireColumn, Rows, Columns, Cells, Item, Offset, Resize and Range; a
// Worksheet's UsedRange, Range and Cells; the Workbook's ActiveSheet and Worksheets(x). `args` is
// null for a member written without a list. None for any other member.
std::optional<Result<ObjectRef>> object_step(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                             std::string_view member, const std::span<const ExprId>* args);

// The object name(args) gives: with one argument the item of the object the name holds (a Range's
// cell, a Collection's or Dictionary's element, a class's default item, an object array's
// element, an object Function's result), with any other count the call.
Result<ObjectRef> element_object(VmState& state, const ModuleCode& code, TextRef name, std::span<const ExprId> args);

// A Function declared with an object type, named without parentheses where an object is wanted
// (If GetRange Is Nothing, GetList.Count, For Each x In GetList): its result, the Function called
// once without arguments. Nothing when the name is no such Function, or when a variable, an object
// field of Me or the running Function's own result takes the name.
std::optional<Result<ObjectRef>> bare_object_function(VmState& state, const ModuleCode& code, Symbol name);

// The value of a call of a Function declared with an object type where a value is wanted
// (x = GetCell, GetCell() + 1): a Range's value; Nothing fails "Object variable or With block
// variable not set" and any other object msg_object_without_value. Nothing when the Function `f`
// returns no object.
std::optional<Result<Value>> object_function_value(VmState& state, const ModuleCode& code, const ProcEntry& f,
                                                   std::span<const ExprId> args);

// Whether name(args) stands for an object: name is a Range variable, an array of objects or a
// Function returning an object.
bool call_gives_object(const VmState& state, Symbol name);

// "A {} object has no value of its own: use one of its properties"
std::string msg_object_without_value(std::string_view type_name);

// The value's number (its conversion failure is the result) truncated toward zero, saturated at
// the 64-bit limits, NaN 0.
Result<int64_t> value_to_i64_saturating(const Value& value);

}  // namespace vorpane
