// The statements that write cells and reshape a worksheet: Cells(r, c) = v, Range(a).Value and
// .Formula, Range(a).Offset(r, c).Value, sheet-qualified and range-variable Cells and Range writes,
// Clear and ClearContents, Delete and Insert of ranges, rows and columns, Sort, AutoFilter and
// Range(a).Name. Each evaluates its expressions in a fixed order, checks the sheet's protection where
// it must, and hands the change to the object model or the workbook model.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// The statement handlers (stmt_table.cpp).
Result<void> exec_cells_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_offset_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_object_cells_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_range_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_clear(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_delete(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_insert(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_row_column_delete(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_row_column_insert(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_sort(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_autofilter(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_name_write(VmState& state, const ModuleCode& code, const Stmt& stmt);
// ThisWorkbook.Names.Add Name, RefersTo, Visible (Visible is read and has no effect).
Result<void> exec_names_add(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
