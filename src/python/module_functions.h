// The module-level functions, in registration order.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<PyMethodDef> module_function_defs();

}  // namespace vorpane::py
