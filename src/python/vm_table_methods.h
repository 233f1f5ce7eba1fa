// Vm methods that list, create and edit the tables of a sheet.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_table_method_defs();

}  // namespace vorpane::py
