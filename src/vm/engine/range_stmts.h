// The statements that write cells and reshape a worksheet: Cells(r, c) = v, Range(a).Value and
// .Formula, Range(a).Offset(r, c).Value, sheet-qualified and range-variable Cells and Range writes,
// Clear and ClearContents, Delete and Insert of ranges, rows and columns, Sort, AutoFilter and
// Range(a).Name. Each evaluates its expressions in a fixed order, checks the sheet's protection where
// it must, and hands the change to the object model or the workbook model.
#pragma once

#include "parser/stmt.h"
#include "types/address.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string_view>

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
// Cells(r, c) = v (or ws.Cells(r, c) = v) into the sheet keyed `key`, once its coordinates (within
// the grid) and value are read, when the statement step would store the value with a plain write
// (set_cell_if_plain): true when it did, as the statement does it (the format of the entry
// included); false, with nothing changed, where the value is typed in (a formula text, a text into
// a cell formatted as text) or the store needs more than a plain write.
Result<bool> enter_cell_if_plain(VmState& state, std::string_view key, uint32_t row, uint32_t col, Value value);
// The one area an address text or defined name gives on the active sheet, corners ordered, for the
// statements that shift cells or lines there (Delete, Insert): an invalid text fails with
// "{kind}: invalid address '{address}'", a list of areas or a range of another sheet with
// "Range.{member} is not supported".
Result<CellRect> resolve_active_sheet_rect(const VmState& state, std::string_view kind, std::string_view address,
                                          std::string_view member);
// ThisWorkbook.Names.Add Name, RefersTo, Visible (Visible is read and has no effect).
Result<void> exec_names_add(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
