// Values across the module boundary: Python objects to cell values and values to new Python
// objects. These conversions are the only way values cross.
#pragma once

#include "python/py_ref.h"
#include "types/value.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane::py {

inline constexpr char kMsgUnsupportedCellValue[] = "Unsupported cell value type";

// The cell a converted value is meant for, named in the message of a refused value; row 0 when
// the caller has no cell.
struct CellAt {
  uint32_t row = 0;
  uint32_t col = 0;
};

// None, bool (numpy's too), integers, floats, str, ExcelError and the datetime kinds, tried in
// that order; anything else fails with TypeError "Unsupported cell value type". Returns false with
// the exception set. A datetime.date is a Date (get_cell gives it back); a datetime.datetime is its
// serial number in the workbook's date system (`date1904`) with the time of day as the fraction,
// a datetime.time the fraction alone.
// What no Excel cell holds is refused with ValueError naming the value and the cell: NaN and the
// infinities, a text of more than 32,767 characters, and a datetime or time that carries a time
// zone (Excel's dates have none; the caller says which wall time is meant by converting first).
bool python_to_cell_value(PyObject* obj, Value& out, bool date1904 = false, CellAt at = {});

// A new Python object; nullptr only when the interpreter itself fails (memory), with an exception
// set. Deeply nested values convert without deep C recursion.
PyObject* value_to_python(const Value& v);

// A stored formula text as Excel shows it, with one leading "=" whatever the text came in with
// (formulas loaded from a file are stored without it, those set from Python or VBA with it).
PyObject* formula_text_to_python(std::string_view text);

// One list per row of converted values.
PyObject* cell_block_to_row_lists(std::span<const std::vector<Value>> rows);
// The same for a rectangle of `row_count` x `col_count` cells borrowed from a sheet, as one list per
// row or, `by_columns`, per column. `borrow_rows(first, count)` gives the cells of rows first ..
// first + count - 1 of the rectangle, row by row (nullptr: None); it is asked for a few thousand
// cells at a time, so no list of the whole rectangle's cells is ever built.
PyObject* borrowed_rect_to_lists(size_t row_count, size_t col_count, bool by_columns,
                                 const std::function<std::vector<const Value*>(size_t, size_t)>& borrow_rows);

// Checks rows given for a range of `rows` x `cols`; the message is raised as ValueError.
std::optional<std::string> check_range_shape(uint32_t rows, uint32_t cols,
                                             std::span<const size_t> row_lengths);

// {(row, col): value} of every non-Empty stored cell of the active sheet (formula cells give
// their current value).
PyObject* active_sheet_cells_dict(const VmState& state);
// The same for one sheet's cells.
PyObject* sheet_cells_dict(const SheetCells& cells);

}  // namespace vorpane::py
