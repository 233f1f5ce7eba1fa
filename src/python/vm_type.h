// The Python class Vm: one VM with its workbook, and the fields only the Python layer uses.
#pragma once

#include "python/py_ref.h"

namespace vorpane::py {

PyObject* vm_type();

}  // namespace vorpane::py
