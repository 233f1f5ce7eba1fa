// Range(a).Delete [Shift:=...]: the range's cells go and their neighbours shift into their place;
// Range(a).Insert [Shift:=...] makes room for blank cells the other way. Range(a).EntireRow.Delete,
// .EntireColumn.Insert and the like edit whole lines (range_stmts.cpp).
#pragma once

#include "parser/stmt.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// Delete or Insert ("delete", "insert") on a range of whole rows or whole columns of the active
// sheet (r.EntireRow.Delete, Range("A1,A3").EntireRow.Delete). Delete takes several areas, each line
// going once; other cells, and Insert on several areas, are refused (438) rather than shifted some
// other way.
Result<void> range_lines_edit(VmState& state, const RangeRef& range, std::string_view method);
Result<void> range_lines_delete_areas(VmState& state, const RangeRef& range);

// The RangeDelete handler (stmt_table.cpp): the cells of the range, or whole rows or columns.
Result<void> exec_range_delete_statement(VmState& state, const ModuleCode& code, const Stmt& stmt);
// The RangeInsert handler: blank cells in place of the range's, or whole rows or columns.
Result<void> exec_range_insert_statement(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
