// Editing a table: its display name, range, style, totals-row flag and columns. Every change is
// logged in the table's pending edits for the writer. A new display name is taken by every formula
// of the workbook that named the table by its old one (cell formulas of every sheet, defined names,
// validation and table column formulas), matched without regard to ASCII letter case as Excel
// matches table names. Removing a column deletes its cells within
// the table's rows and moves the cells right of it, up to the table's last column, one column to
// the left (whole cells; no formula text is rewritten and no other record moves).
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "vm/vm_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "Column '{}' not found on table '{}'" (the column name, the table name as given).
std::string msg_table_column_not_found(std::string_view column, std::string_view table);
// "Cannot rename the table to '{}': a table or defined name of the workbook is already called so"
std::string msg_table_name_taken(std::string_view name);
// "Cannot rename the table to '{}': a table name begins with ..." (not a name a workbook can hold)
std::string msg_table_name_invalid(std::string_view name);
// "Table '{}' must keep at least one column" (the table name as given).
std::string msg_table_needs_a_column(std::string_view table);

struct TableEditArgs {
  std::optional<std::string> display_name;
  std::optional<CellRect> ref;
  std::optional<std::string> style_name;
  std::optional<bool> totals_row_shown;
  std::vector<std::string> add_columns;
  std::vector<std::string> remove_columns;
};

// Finds the table as find_sheet_table does and checks before the first change a new display name
// (a valid name, held by no other table nor defined name) and every removal: each name must be
// among the columns as often as it is listed, and the removals must leave at least one column. Then marks the formulas as changed, applies the edits in the order display name,
// range, style, totals-row flag, removals, additions, and moves the cells of the removed columns.
// A sheet whose cells move loses its recalculation plan, pending cells and the spill blocks the
// moved cells reach (their values stay as plain cells), so no later recalculation writes a value
// where a moved formula used to be.
Result<void> edit_table_on_sheet(VmState& state, std::string_view sheet_key, std::string_view name,
                                 const TableEditArgs& args);

}  // namespace vorpane
