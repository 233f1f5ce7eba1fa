// Range(a).Delete [Shift:=...]: the range's cells go and their neighbours shift into their place;
// Range(a).Insert [Shift:=...] makes room for blank cells the other way. Range(a).EntireRow.Delete,
// .EntireColumn.Insert and the like edit whole lines (range_stmts.cpp).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// The RangeDelete handler (stmt_table.cpp): the cells of the range, or whole rows or columns.
Result<void> exec_range_delete_statement(VmState& state, const ModuleCode& code, const Stmt& stmt);
// The RangeInsert handler: blank cells in place of the range's, or whole rows or columns.
Result<void> exec_range_insert_statement(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
