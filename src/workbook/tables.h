// Finding a sheet's tables by name and creating a table over a range. Creating writes no cell and
// changes no flag; editing a table moves cells and is in vm/workbook_ops/table_edits.h.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "workbook/table_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

struct WorkbookState;

inline constexpr char kMsgCreateTableNeedsName[] = "create_table requires name or display_name";
inline constexpr char kMsgTableOverlaps[] = "table range overlaps an existing table on this sheet";
inline constexpr char kMsgTableHeaderBlank[] = "table header row must have no blank cells";
// "Sheet '{}' has no tables" (the sheet key).
std::string msg_sheet_has_no_tables(std::string_view sheet_key);
// "Table '{}' not found on sheet '{}'" (the name as given, the sheet key).
std::string msg_table_not_found(std::string_view name, std::string_view sheet_key);

// The first table whose display name or name equals `name`, byte for byte; nothing without one.
std::optional<size_t> find_table_index(const std::vector<TableDef>& tables, std::string_view name);

// The sheet's tables and the index of the table called `name`, for an operation that edits it:
// fails with msg_sheet_has_no_tables when the sheet has no list, else with msg_table_not_found.
struct FoundTable {
  std::vector<TableDef>* tables;
  size_t index;
  [[nodiscard]] TableDef& table() const { return (*tables)[index]; }
};
Result<FoundTable> find_sheet_table(WorkbookState& wb, std::string_view sheet_key, std::string_view name);

// Appends a table over `ref` with one header row whose cells name the columns (by their display
// text). The name defaults to the display name and the other way round; the table's autofilter
// covers the whole range. Fails, changing nothing, when neither name is given, when `ref` shares
// a cell with a table of the sheet, lies beyond the grid, or its first row holds an empty cell.
Result<void> create_table_on_sheet(WorkbookState& wb, std::string_view sheet_key, const CellRect& ref,
                                   std::optional<std::string> name, std::optional<std::string> display_name,
                                   std::optional<std::string> style_name);

// Table names ignoring ASCII letter case across one workbook or package. Names already in use come
// first (`claim`); a new table whose name or display name is taken gets both with the first suffix
// "_2", "_3", ... that leaves both free. A copied sheet's tables are renamed so, and a save gives the
// same names to tables that would collide in the package.
class TableNameRegistry {
 public:
  void claim(std::string_view name, std::string_view display_name);
  // The name and display name to write for the table, claimed.
  std::pair<std::string, std::string> claim_unique(std::string_view name, std::string_view display_name);

 private:
  [[nodiscard]] bool taken(std::string_view name) const;
  std::vector<std::string> folded_;  // few tables per workbook: a list is enough
};

}  // namespace vorpane
