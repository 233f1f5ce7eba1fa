// References to the workbook and its sheets that expressions make: whether a value names the
// loaded workbook, and the reading and writing of worksheet properties (Visible, Name, Index) and
// activation.
#pragma once

#include "parser/expr.h"
#include "types/result.h"
#include "types/value.h"

#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;
struct SheetName;

// The Integer 1 (only when the VM has a workbook file name), or a value whose VBA text equals the
// workbook's file name ignoring case.
bool is_loaded_workbook_ref(const VmState& state, const Value& value);

// The lower-case property of the worksheet that `sheet` (evaluated here) designates: visible
// (-1 visible, 0 hidden, 2 very hidden), index (1-based tab position), name (the display name).
Result<Value> worksheet_property_get(VmState& state, const ModuleCode& code, ExprId sheet, std::string_view property);
// The same of a sheet already resolved (it must exist).
Result<Value> worksheet_property_read(VmState& state, const SheetName& sheet, std::string_view property);

// Worksheets(x).Visible = v (xlSheetVisible -1 or True, xlSheetHidden 0 or False, xlSheetVeryHidden
// 2; the last visible sheet and the active sheet cannot be hidden) and Worksheets(x).Name = v.
Result<void> worksheet_set_visible(VmState& state, const ModuleCode& code, ExprId sheet, std::string_view property,
                                   ExprId value);
Result<void> worksheet_property_write(VmState& state, const SheetName& sheet, std::string_view property,
                                      const Value& value);

// Worksheets(x).Activate: a hidden sheet fails "Cannot activate hidden worksheet '{}'".
Result<void> worksheet_activate(VmState& state, const ModuleCode& code, ExprId sheet);
// The same of a sheet already resolved.
Result<void> worksheet_activate_sheet(VmState& state, const SheetName& sheet);

}  // namespace vorpane
