// The statements that call or assign members of class instances: obj.M args, obj.p(i) = v,
// Set obj.p = o, obj.p = v, .p = v inside With, and Add / Remove on an instance. The same forms on
// other objects are run or refused by the object-model code they name.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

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
