// Values across the module boundary: Python objects to cell values and values to new Python
// objects. These conversions are the only way values cross.
#pragma once

#include "python/py_ref.h"
#include "types/value.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane::py {

inline constexpr char kMsgUnsupportedCellValue[] = "Unsupported cell value type";

// None, bool (numpy's too), integers, floats, str and ExcelError, tried in that order; anything
// else fails with TypeError "Unsupported cell value type". Returns false with the exception set.
bool python_to_cell_value(PyObject* obj, Value& out);

// A new Python object; nullptr only when the interpreter itself fails (memory), with an exception
// set. Deeply nested values convert without deep C recursion.
PyObject* value_to_python(const Value& v);

// One list per row of converted values.
PyObject* cell_block_to_row_lists(std::span<const std::vector<Value>> rows);
// The same for cells borrowed from a sheet, row by row, `col_count` to a row (nullptr: None).
PyObject* borrowed_block_to_row_lists(std::span<const Value* const> cells, size_t col_count);

// Checks rows given for a range of `rows` x `cols`; the message is raised as ValueError.
std::optional<std::string> check_range_shape(uint32_t rows, uint32_t cols,
                                             std::span<const size_t> row_lengths);

// {(row, col): value} of every non-Empty stored cell of the active sheet (formula cells give
// their current value).
PyObject* active_sheet_cells_dict(const VmState& state);
// The same for one sheet's cells.
PyObject* sheet_cells_dict(const SheetCells& cells);

}  // namespace vorpane::py
