// Setting, clearing and evaluating a sheet's standalone autofilter.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "vm/workbook/autofilter_records.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

struct VmState;

// The sheet's standalone autofilter, or nullptr.
const AutoFilter* sheet_autofilter(const VmState& state, std::string_view sheet_key);
// Replaces the sheet's autofilter (and its criteria) by a bare one over `ref`. Rows are not shown
// or hidden.
void add_sheet_autofilter(VmState& state, std::string_view sheet_key, const CellRect& ref);
// Sets the criteria of the column at `col_offset` from the filter's left edge and re-evaluates
// which rows are hidden.
Result<void> set_autofilter_column_filter(VmState& state, std::string_view sheet_key, uint32_t col_offset,
                                          FilterCriteria criteria);

}  // namespace vorpane
