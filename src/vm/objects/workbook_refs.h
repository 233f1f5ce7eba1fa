// References to the workbook and its sheets that expressions make: whether a value names the
// loaded workbook, and the reading of a worksheet property.
#pragma once

#include "parser/expr.h"
#include "types/result.h"
#include "types/value.h"

#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// The Integer 1 (only when the VM has a workbook file name), or a value whose VBA text equals the
// workbook's file name ignoring case.
bool is_loaded_workbook_ref(const VmState& state, const Value& value);

// The lower-case property of the worksheet that `sheet` (evaluated here) designates.
Result<Value> worksheet_property_get(VmState& state, const ModuleCode& code, ExprId sheet, std::string_view property);

}  // namespace vorpane
