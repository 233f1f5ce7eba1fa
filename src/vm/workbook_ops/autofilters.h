// Setting, clearing and evaluating a sheet's standalone autofilter and the autofilters of tables.
//
// Filtering is a one-shot action: every change of a criterion re-evaluates all criteria of the
// autofilter against the cells' current values and writes the hidden state of every data row (the
// rows below the header row of its ref, up to the grid's last row) into the sheet's hidden rows.
// Nothing is re-evaluated later when cells change. Every check comes before any change. None of
// these checks sheet protection.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/workbook_ops/edit_history.h"
#include "workbook/autofilter_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

struct VmState;

// "sheet '{}' has no autofilter" (the key).
std::string msg_no_autofilter(std::string_view sheet_key);

// "Table '{}' has no autoFilter" (the name as given).
std::string msg_table_has_no_autofilter(std::string_view table);

// The sheet's standalone autofilter, or nullptr.
const AutoFilter* sheet_autofilter(const VmState& state, std::string_view sheet_key);
// Keeps what a filter edit changes: the sheet's filter, tables and hidden lines and its change
// mark. Made before the edit looks anything up (keeping makes room in the maps).
EditRollback filter_rollback(VmState& state, std::string_view sheet_key);

// The rows of the sheet a filter hides: hidden rows among the data rows of the sheet's autofilter
// or a table's autofilter while it has a criterion, as intervals (first, last) in no order. A
// copy leaves them out; rows hidden by hand, or under a filter with no criterion, are not here.
std::vector<std::pair<uint32_t, uint32_t>> filtered_out_rows(const VmState& state, std::string_view sheet_key);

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

// The same for the autofilter of the sheet's table called `table_name` (found by its display name
// or name), logging the change in the table's pending edits; the autofilter-changed set is not
// touched. Fail with "Sheet '{}' has no tables", "Table '{}' not found on sheet '{}'", "Table '{}'
// has no autoFilter" or (setting only) "col_offset {} out of range (table autoFilter spans {}
// column(s))".
Result<void> set_table_filter_column(VmState& state, std::string_view sheet_key, std::string_view table_name,
                                     uint32_t col_offset, FilterCriteria criteria);
Result<void> clear_table_filter_column(VmState& state, std::string_view sheet_key, std::string_view table_name,
                                       uint32_t col_offset);

// Re-evaluates the sheet's autofilter, when it has one.
void reapply_sheet_autofilter(VmState& state, std::string_view sheet_key);
// Re-evaluates the autofilter of the sheet's table at that index, when it has one.
void reapply_table_filter(VmState& state, std::string_view sheet_key, size_t table_index);
// Tests every data row of `ref` on the sheet against the columns' criteria (in list order, the
// first failing one hides the row) and writes each row's hidden state. The header row is never
// changed. A Top10 column ranks its numbers without NaN, and a NaN cell fails it; a DateGroup cell
// whose number is no day (NaN, infinite, out of range) passes only an item without fields.
void reapply_autofilter_hide_state(VmState& state, std::string_view sheet_key, const CellRect& ref,
                                   const std::vector<FilterColumn>& columns);

// The file format's name of a custom comparison, given either as that name or as the operator a
// user writes ("=", "<>", "<", "<=", ">", ">="); nothing for anything else, which the caller
// refuses with kMsgCustomFilterOperators.
std::optional<std::string_view> custom_filter_operator_name(std::string_view given);
inline constexpr char kMsgCustomFilterOperators[] =
    "unknown filter operator {}: use =, <>, <, <=, >, >= or equal, notEqual, lessThan, lessThanOrEqual, "
    "greaterThan, greaterThanOrEqual";

// One Custom comparison: numerically when the cell and `value` are both numbers, else the cell's
// text against `value` without regard to case, = and <> taking the wildcards * and ?. A number and
// a text are only ever unequal; a blank cell equals only the empty text. Unknown operators never
// match.
bool custom_filter_matches(const Value& cell, std::string_view op, std::string_view value);

}  // namespace vorpane
