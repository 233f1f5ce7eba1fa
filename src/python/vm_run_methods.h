// Vm methods that run VBA code, and the settings runs obey.
#pragma once

#include "python/py_ref.h"
#include "python/vm_frame.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_run_method_defs();
std::span<const VmProperty> vm_run_properties();

}  // namespace vorpane::py
