// Vm methods that save the workbook to a file.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_save_method_defs();

}  // namespace vorpane::py
