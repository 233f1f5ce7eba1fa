// Vm methods on the Vm as a whole: fork, undo and redo, edit transactions, budgets, the execution
// trace, the cancellation handle, the variable table and the workbook's date system.
#pragma once

#include "python/py_ref.h"
#include "python/vm_frame.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_history_method_defs();
std::span<const VmProperty> vm_history_properties();

}  // namespace vorpane::py
