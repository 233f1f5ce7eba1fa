// Vm methods that queue edits of the chart parts of a workbook loaded from .xlsx or .xlsm, and
// charts the save creates in existing drawing parts.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_chart_edit_method_defs();

}  // namespace vorpane::py
