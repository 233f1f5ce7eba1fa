// Vm methods that read and write cell contents.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_cell_method_defs();

}  // namespace vorpane::py
