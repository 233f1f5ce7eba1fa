// Range.AutoFilter as a macro writes it (Field, Criteria1, Operator, Criteria2, VisibleDropDown by
// position or by name) on any range of any sheet, and the sheet's AutoFilterMode and ShowAllData.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"

#include <span>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// With no arguments, turns the sheet's filter off when it has one, else on over the range. With a
// Field, filters that column of the filter the range lies in (a new one over the range, or over
// the table around the range when it is one cell or one row): Criteria1 alone compares as written
// (">5", "<>", "=", "a*", a number), Operator xlAnd/xlOr joins Criteria2, xlTop10Items,
// xlBottom10Items, xlTop10Percent, xlBottom10Percent rank by Criteria1, xlFilterValues keeps the
// values of an array. A Field without criteria shows that column again.
Result<void> range_autofilter_call(VmState& state, const ModuleCode& code, const RangeRef& range,
                                   std::span<const ExprId> args);

// Worksheet.AutoFilterMode: whether the sheet has a filter.
bool sheet_autofilter_mode(const VmState& state, std::string_view sheet_key);
// Worksheet.FilterMode: the sheet's filter has a criterion on at least one of its columns.
bool sheet_filter_mode(const VmState& state, std::string_view sheet_key);
// Worksheet.AutoFilterMode = False turns the filter off (showing its rows); True is refused as in
// Excel (1004), unless the sheet already has one.
Result<void> set_sheet_autofilter_mode(VmState& state, std::string_view sheet_key, bool on);
// Worksheet.ShowAllData: shows every row of the filter, keeping the filter; 1004 without one or
// without a criterion.
Result<void> sheet_show_all_data(VmState& state, std::string_view sheet_key);

}  // namespace vorpane
