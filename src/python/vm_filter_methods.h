// Vm methods on a sheet's standalone autofilter and on the autofilters of its tables, and the one
// Python form of a filter column that both these and the table listing report.
#pragma once

#include "python/py_ref.h"
#include "workbook/autofilter_records.h"

#include <span>
#include <vector>

namespace vorpane::py {

std::span<const PyMethodDef> vm_filter_method_defs();

// A new list with one dict per filter column: "col_offset", "type", then the keys of its kind.
PyObject* filter_columns_to_py(const std::vector<FilterColumn>& columns);

}  // namespace vorpane::py
