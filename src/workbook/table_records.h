// The tables of a sheet as the workbook keeps them: named rectangles with header and totals rows,
// named columns, a style and an autofilter of their own, and the log of edits the writer replays
// on the table part a table was loaded from.
#pragma once

#include "types/address.h"
#include "workbook/autofilter_records.h"
#include "workbook/line_edit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorpane {

struct TableColumn {
  std::optional<std::string> id;  // as read from the part; none for columns made here
  std::string name;
  std::optional<std::string> totals_row_function;
  std::optional<std::string> totals_row_label;
  // Kept and written back, never evaluated; both follow the edits that move what they name.
  std::optional<std::string> calculated_column_formula;
  std::optional<std::string> totals_row_formula;
  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// One pending edit of a loaded table part, each with a copy of the new value. Whoever appends one
// also updates the record's own fields, so the fields always hold the current state.
struct SetDisplayName {
  std::string display_name;
  friend bool operator==(const SetDisplayName&, const SetDisplayName&) = default;
};
struct SetRef {
  CellRect ref;
  friend bool operator==(const SetRef&, const SetRef&) = default;
};
struct SetAutoFilterRef {
  CellRect ref;
  friend bool operator==(const SetAutoFilterRef&, const SetAutoFilterRef&) = default;
};
struct SetStyleName {
  std::optional<std::string> style_name;
  friend bool operator==(const SetStyleName&, const SetStyleName&) = default;
};
struct SetTotalsRowShown {
  bool shown = false;
  friend bool operator==(const SetTotalsRowShown&, const SetTotalsRowShown&) = default;
};
struct AddColumn {
  std::string name;
  friend bool operator==(const AddColumn&, const AddColumn&) = default;
};
struct RemoveColumn {
  std::string name;
  friend bool operator==(const RemoveColumn&, const RemoveColumn&) = default;
};
struct SetFilterColumn {
  uint32_t col_offset = 0;
  FilterCriteria criteria;
  friend bool operator==(const SetFilterColumn&, const SetFilterColumn&) = default;
};
struct ClearFilterColumn {
  uint32_t col_offset = 0;
  friend bool operator==(const ClearFilterColumn&, const ClearFilterColumn&) = default;
};
// The column's calculated-column and totals-row formulas as they are now (an edit of the lines or
// sheets they name rewrote one of them); none leaves that element as it is.
struct SetColumnFormulas {
  std::string name;
  std::optional<std::string> calculated;
  std::optional<std::string> totals;
  friend bool operator==(const SetColumnFormulas&, const SetColumnFormulas&) = default;
};
// The table's sort state (its sorted range and key ranges, kept in the part as the file wrote it)
// through a row or column edit of the table's sheet: ranges by the interval rule, a key whose column
// was deleted left out, the sort left out when nothing of it is left.
struct ShiftSortState {
  LineEdit edit;
  friend bool operator==(const ShiftSortState&, const ShiftSortState&) = default;
};
// The same when the table moves with a block of cells: every range by the offsets.
struct MoveSortState {
  int64_t rows = 0;
  int64_t cols = 0;
  friend bool operator==(const MoveSortState&, const MoveSortState&) = default;
};
using TableEdit = std::variant<SetDisplayName, SetRef, SetAutoFilterRef, SetStyleName, SetTotalsRowShown, AddColumn,
                               RemoveColumn, SetFilterColumn, ClearFilterColumn, SetColumnFormulas, ShiftSortState,
                               MoveSortState>;

struct TableDef {
  std::string name;
  std::string display_name;
  CellRect ref;  // header and totals rows included
  uint32_t header_row_count = 1;
  uint32_t totals_row_count = 0;
  bool totals_row_shown = false;
  std::optional<std::string> style_name;
  std::optional<CellRect> auto_filter_ref;  // none: the table has no autofilter
  std::vector<FilterColumn> autofilter_columns;
  std::vector<TableColumn> columns;  // entry k is the sheet column ref.first_col + k
  std::string part_path;             // empty for a table made in this workbook
  std::vector<TableEdit> pending_edits;  // oldest first
  friend bool operator==(const TableDef&, const TableDef&) = default;
};

}  // namespace vorpane
