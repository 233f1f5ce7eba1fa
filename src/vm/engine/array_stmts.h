// The statements that change an element or the shape of a variable: x(i) = v, x.a.b = v,
// a(i).f = v, ReDim [Preserve] and Erase. Three array shapes exist and each statement accepts only
// some: a VbaArray Value (Dim/ReDim arrays and module-level arrays), a flat 0-based Array Value
// (procedure-level arrays of a user-defined Type) and an array of object references.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

#include <optional>

namespace vorpane {

struct VmState;
class ModuleCode;

// The statement handlers (stmt_table.cpp). A failure leaves the variable as it was.
Result<void> exec_indexed_assign(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_element_field_assign(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_array_element_assign(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_redim(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_redim_member(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_erase(VmState& state, const ModuleCode& code, const Stmt& stmt);
// o.Lines(2) = v (a MemberLet) on a variable of a user-defined Type whose field is a fixed
// array: that element takes v, converted to the field's type. Nothing when the name holds no such
// record, for the statement's other readings.
std::optional<Result<void>> write_record_array_element(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
