// Vm methods on the row and column structure of a sheet: inserting, deleting, moving and sorting
// cells, merges, hidden rows and columns, and explicit sizes.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_structure_method_defs();

}  // namespace vorpane::py
