// Reads of the worksheet idioms the parser gives their own expression kinds: Cells(r, c),
// Range(address), Range(address).Offset(r, c), Cells.Find, sheet-qualified Cells and Range,
// Rows.Count, Columns.Count, Cells(r, c).End(direction), ActiveSheet.Name and worksheet variables.
// Reads never create sheets, never change the active sheet and never touch the tile cache.
#pragma once

#include "parser/expr.h"
#include "types/address.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// The value of one node of those kinds (the expression evaluator routes them here).
Result<Value> eval_cells_read(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_range_read(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_range_offset_read(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_cells_find(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_sheet_cells_read(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_sheet_range_read(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_workbook_sheet_ref(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_rows_count(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_columns_count(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_cells_end(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_active_sheet_name(VmState& state, const ModuleCode& code, const ExprNode& n);
Result<Value> eval_worksheet_var(VmState& state, const ModuleCode& code, const ExprNode& n);

// The Range an expression reads, when it is one of the range forms: Cells(r, c), Range("..."),
// their sheet-qualified forms (also on a Range variable), and the object forms of
// object_of_expression that give a Range (a Range variable, Range("...") alone, rng(i)). Nothing
// for any other expression. The row and column operands are evaluated, once. Another object
// (a Collection, a Worksheet) fails with "Type mismatch".
std::optional<Result<RangeRef>> range_of_expression(VmState& state, const ModuleCode& code, ExprId id);

// The rectangle with its corners ordered: first row and column at most the last ones.
CellRect ordered_rect(const CellRect& rect);

// "{kind}: invalid address '{address}'".
std::string msg_invalid_address(std::string_view kind, std::string_view address);

// The value Cells(r, c) reads at a row and column of the active sheet, given as cell_index_arg
// gives them (a cell off the grid fails with error 1004).
Result<Value> active_cell_value(VmState& state, uint32_t row, uint32_t col);

// The value ws.Cells(r, c) reads at a row and column (within the grid) of the sheet keyed
// `sheet_key` (Empty on a sheet that does not exist): as Range.Value reads it (a whole number the
// cell shows with a date format a Date), or as Range.Value2 (`value2`: every Date its serial).
Value sheet_cell_value(const VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col, bool value2);

// A Cells coordinate: the expression's value through cell_index_arg.
Result<uint32_t> eval_cell_index(VmState& state, const ModuleCode& code, ExprId id, std::string_view label);

}  // namespace vorpane
