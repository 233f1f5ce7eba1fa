// Moving values between VBA and the cells of a sheet: reading a Range object's value, writing a
// value, an array or a formula into a Range, writing one cell by coordinates, and clearing a
// rectangle. Every write keeps undo, spills, recalculation records, the tile cache, the trace and
// Worksheet_Change in step.
#pragma once

#include "parser/expr.h"
#include "types/address.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
struct WorkbookState;
class ModuleCode;

// The values of a block of cells, row by row, as VBA code sees them: a 2-D array (1 To rows,
// 1 To columns), so that x(2, 1) is the block's second row, first column.
Value range_block_array(uint64_t rows, uint64_t cols, std::vector<Value> values);

// The first area's: the cell's value for one cell (Empty when absent), else the block's values as
// range_block_array (Empty for absent cells; a missing sheet has no cells). A range of no area
// fails with "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead".
Result<Value> range_value_read(const VmState& state, const RangeRef& range);
// Range.Value2: range_value_read with every Date as its serial, a Double.
Result<Value> range_value2_read(const VmState& state, const RangeRef& range);
// A cell's value as Range.Value gives it: a whole number the cell shows with a date format is that
// Date; any other value unchanged.
Value cell_value_shown(const WorkbookState& wb, std::string_view sheet_key, uint32_t row, uint32_t col, Value v);
// The values of a block of the sheet keyed `sheet_key`, read at `rect` row by row (sheet_rect_values),
// each shown as cell_value_shown shows it (range_block_array then makes every number a Double).
void show_block_values(const WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                       std::vector<Value>& values);

// .Formula of a one-area Range: each cell's formula text, or its value where it holds a constant;
// one cell gives its own, a block range_block_array of them.
Result<Value> range_formula_read(const VmState& state, const RangeRef& range);

// .Text of a Range: the text the cell shows with the General format; for several cells their
// common text, Null where they differ.
Result<Value> range_text_read(const VmState& state, const RangeRef& range);

// The property of a Range a read names: Value, Formula, Text, or Count (cells of every area).
Result<Value> range_property_value(const VmState& state, const RangeRef& range, RangeReadProperty property);

// A text a macro puts into a cell is entered as typed: "=..." is a formula (see is_formula_entry),
// a text that reads as a number (a percentage, thousands separators and a dollar sign included),
// TRUE or FALSE, or a date is stored as that value, and a leading apostrophe keeps the rest as
// text. Every other value is stored as it is.
bool is_formula_entry(const Value& value);
Value cell_entry_value(Value value);
// Whether a text written into the cell stays that text, as Excel's entry keeps it in a cell
// formatted as Text ("@"): "007" stays "007", "=A1" is no formula.
bool cell_takes_text(const VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col);
// The number format an entry of the value gives its cell: "0%", "#,##0.00", "$#,##0.00" and the
// like for a text read as a percentage, a number with thousands separators or a dollar amount,
// and the default date format ("m/d/yyyy") for a Date; empty for anything else.
std::string_view cell_entry_format(const Value& value);
// Gives the cells of the rectangle the format of an entry (nothing when it is empty, or when the
// first cell already has a format other than General).
Result<void> apply_entry_format(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                std::string_view format);

// Writes a value into a Range, into each area in turn when it has several (a formula text is refused
// there, before any write, with "Range.Formula: a formula entered into several areas at once is not
// supported"). Into one area: with `formula` the value's text becomes each cell's formula
// (the range's sheet active meanwhile, Worksheet_Change once for the whole area; the cell budget is
// checked first as in range_write_array), otherwise range_write_array. A formula entered so (.Formula,
// or a formula text given as .Value) keeps an array result in its one cell, its first element, as
// Excel reads such a formula; with `spills` (.Formula2) an array result spills.
Result<void> range_value_write(VmState& state, const RangeRef& range, bool formula, Value value, bool spills = false);

// Writes an array or one value into every cell of the rectangle of the sheet (by key). An array is
// laid over the rectangle from its top-left corner: a 1-D array is one row, a 2-D array is rows by
// columns by its bounds; an array of one row (or one column) repeats down (or across) the whole
// rectangle, and the cells past the array's edge otherwise get #N/A. An array of more than two
// dimensions is refused. Refuses, before anything is written, a write that would take
// the stored cells past the cell budget.
Result<void> range_write_array(VmState& state, std::string_view sheet, const CellRect& rect, Value value);

// What writing every cell of the rectangle of the sheet (by key) would do to the stored cells: the
// cells it adds (positions holding no cell yet) and the workbook's total afterwards (saturating).
// Counted from the stored cells, never by walking the rectangle's positions.
struct RectWriteCount {
  uint64_t added = 0;
  uint64_t total_after = 0;
};
RectWriteCount count_rect_write(const VmState& state, std::string_view key, const CellRect& rect);

// The cell budget of a write that stores every cell of the rectangle of the sheet (by key), checked
// before anything is written: fails with the cell budget message when the cells it would add take
// the stored cells past the budget, and, without a budget, with "Out of memory" when their storage
// could not be had at all.
Result<void> check_rect_cell_budget(const VmState& state, std::string_view key, const CellRect& rect);

// Removes the cells of the rectangle (values and formulas); unless `contents_only` also their
// number formats, style overrides and comment marks.
Result<void> range_clear(VmState& state, std::string_view sheet, const CellRect& rect, bool contents_only);
// range_clear of each area in turn.
Result<void> range_clear_areas(VmState& state, const RangeRef& range, bool contents_only);

}  // namespace vorpane
