// Vm methods that read and write cell contents.
#pragma once

#include "python/py_ref.h"
#include "types/address.h"

#include <span>
#include <string_view>

namespace vorpane::py {

std::span<const PyMethodDef> vm_cell_method_defs();

// Refuses a read of more than 25,000,000 cells before anything is allocated: ValueError "range {}
// is too large to read at once ({} cells; maximum is {})" naming `addr`. False with it set.
bool check_read_size(std::string_view addr, const CellRect& r);

}  // namespace vorpane::py
