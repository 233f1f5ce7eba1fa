// Vm methods that read and write cell contents.
#pragma once

#include "python/py_ref.h"
#include "types/address.h"
#include "vm/vm_state.h"
#include "workbook/workbook_state.h"

#include <span>
#include <string_view>

namespace vorpane::py {

std::span<const PyMethodDef> vm_cell_method_defs();

// Refuses a read of more than 25,000,000 cells before anything is allocated: ValueError "range {}
// is too large to read at once ({} cells; maximum is {})" naming `addr`. False with it set.
bool check_read_size(std::string_view addr, const CellRect& r);

// The values of a rectangle of a sheet (key) as one list per row, or per column when `by_columns`;
// cells not stored read as None. Large rectangles are converted from the sheet's own cells, without
// a copy of each value; numbers of cells formatted as dates or times come as Python dates
// (cell_value_to_python). nullptr with the exception set.
PyObject* sheet_rect_to_lists(const VmState& state, std::string_view key, const CellRect& r, bool by_columns);

}  // namespace vorpane::py
