// The Python class Vm: one VM with its workbook, and the fields only the Python layer uses.
#pragma once

#include "python/py_ref.h"
#include "vm/vm_state.h"

namespace vorpane::py {

PyObject* vm_type();
// A new Vm holding the state: no default run timeout, no last outcome. Nullptr with an exception set
// when the object cannot be made.
PyObject* new_vm_object(VmState state);

}  // namespace vorpane::py
