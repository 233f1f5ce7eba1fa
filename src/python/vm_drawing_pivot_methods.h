// Vm methods that queue edits of the drawing and pivot-cache parts of a workbook loaded from
// .xlsx or .xlsm, and the methods that queue new charts.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_drawing_pivot_method_defs();

}  // namespace vorpane::py
