// Setting, clearing and evaluating a sheet's standalone autofilter.
//
// Filtering is a one-shot action: every change of a criterion re-evaluates all criteria of the
// autofilter against the cells' current values and writes the hidden state of every data row (the
// rows below the header row of its ref) into the sheet's hidden rows. Nothing is re-evaluated later
// when cells change. Every check comes before any change. None of these checks sheet protection.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/autofilter_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// "sheet '{}' has no autofilter" (the key).
std::string msg_no_autofilter(std::string_view sheet_key);

// The sheet's standalone autofilter, or nullptr.
const AutoFilter* sheet_autofilter(const VmState& state, std::string_view sheet_key);
// Replaces the sheet's autofilter (and its criteria) by a bare one over `ref`. Rows are not shown
// or hidden: rows hidden by a replaced autofilter stay hidden.
void add_sheet_autofilter(VmState& state, std::string_view sheet_key, const CellRect& ref);
// Removes the sheet's autofilter and shows every data row of its ref (also rows hidden for other
// reasons); nothing without one.
void remove_sheet_autofilter(VmState& state, std::string_view sheet_key);
// Sets the criteria of the column at `col_offset` from the filter's left edge and re-evaluates
// which rows are hidden. Fails with msg_no_autofilter or "col_offset {} out of range (autofilter
// ref spans {} column(s))".
Result<void> set_autofilter_column_filter(VmState& state, std::string_view sheet_key, uint32_t col_offset,
                                          FilterCriteria criteria);
// Removes every criterion at `col_offset` (none is no error) and re-evaluates. Fails with
// msg_no_autofilter.
Result<void> clear_autofilter_column(VmState& state, std::string_view sheet_key, uint32_t col_offset);

// Re-evaluates the sheet's autofilter, when it has one.
void reapply_sheet_autofilter(VmState& state, std::string_view sheet_key);
// Tests every data row of `ref` on the sheet against the columns' criteria (in list order, the
// first failing one hides the row) and writes each row's hidden state. The header row is never
// changed.
void reapply_autofilter_hide_state(VmState& state, std::string_view sheet_key, const CellRect& ref,
                                   const std::vector<FilterColumn>& columns);

// One Custom comparison: numerically when the cell and `value` are both numbers, else the cell's
// text against `value` byte by byte. Unknown operators never match.
bool custom_filter_matches(const Value& cell, std::string_view op, std::string_view value);

}  // namespace vorpane
