// The Vm snapshot: a new picture of the whole workbook as Python dicts and lists.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

std::span<const PyMethodDef> vm_snapshot_method_defs();

}  // namespace vorpane::py
