// Vm methods on sheets, defined names and recalculation.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_sheet_method_defs();

}  // namespace vorpane::py
