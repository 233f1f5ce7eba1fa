// The statements that call or assign members of class instances: obj.M args, obj.p(i) = v,
// Set obj.p = o, obj.p = v, .p = v inside With, and Add / Remove on an instance. The same forms on
// other objects are run or refused by the object-model code they name.
#pragma once

#include "parser/stmt.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;

// object.member = value (args given: object.member(args) = value): a Range's value, formula or
// property (the cells a member with arguments gives take the value), a class member or Property
// Let, a Worksheet's property, a Dictionary's item; any other member fails with error 438.
Result<void> write_object_member(VmState& state, const ModuleCode& code, ObjectRef object, TextRef member,
                                 std::span<const ExprId> args, ExprId value);

Result<void> exec_object_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_member_let(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_member_set(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_object_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_with_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_collection_add(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_collection_remove(VmState& state, const ModuleCode& code, const Stmt& stmt);
// Set arr(i) = object on an object array (Dim a(3) As Collection).
Result<void> exec_object_array_set(VmState& state, const ModuleCode& code, const Stmt& stmt);
// Worksheets(x).Visible / .Name = v and Worksheets(x).Activate.
Result<void> exec_sheet_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_activate(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
