// Read-only Vm methods that report the contents and the extent of a sheet.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_content_method_defs();

}  // namespace vorpane::py
