// The statements on whole worksheets and on the calculation mode: Protect and Unprotect,
// With Worksheets("name"), Worksheets.Add (before the active sheet or where Before/After put it,
// made active), Worksheets(x).Delete (error 9 for a sheet there is not) and Application.Calculation; and
// the properties of whole rows and columns and of ranges beside their values (Rows(3).Hidden,
// Range("A1").NumberFormat).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

Result<void> exec_sheet_protect(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_with_sheet(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_add(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_delete(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_calculation_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_row_column_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
