// Vm methods on sheets, defined names and recalculation.
#pragma once

#include "python/py_ref.h"
#include "python/vm_object.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_sheet_method_defs();

// The defined names as Vm.defined_names gives them, {name: formula}, replayed with the interpreter
// released under the Vm's default timeout and cancellation; nullptr with the run error set when a
// stop or a name grown past what a file holds fails it. Every method that lists names goes this way.
PyObject* defined_names_dict(VmFields& vm);

}  // namespace vorpane::py
