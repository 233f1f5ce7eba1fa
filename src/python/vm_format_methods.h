// Vm methods that read and record number formats and pending styles of cells, rows and columns.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_format_method_defs();

}  // namespace vorpane::py
