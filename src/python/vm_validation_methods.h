// Vm methods that add, list and remove the data-validation rules of a sheet.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_validation_method_defs();

}  // namespace vorpane::py
