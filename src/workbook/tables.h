// Finding a sheet's tables by name and creating a table over a range. Creating writes no cell and
// changes no flag; editing a table moves cells and is in vm/workbook_ops/table_edits.h.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "workbook/sheet_key.h"
#include "workbook/table_records.h"

#include <algorithm>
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

// Rewrites the calculated-column and totals-row formulas of the table's columns by
// `rewrite(text)`, which gives the new text or nothing when the text stays, and logs the new
// formulas of each changed column for the saved part. Whether any changed.
template <class Rewrite>
bool rewrite_table_formulas(TableDef& table, Rewrite&& rewrite) {
  bool any = false;
  for (TableColumn& column : table.columns) {
    bool changed = false;
    for (std::optional<std::string>* formula : {&column.calculated_column_formula, &column.totals_row_formula}) {
      if (!*formula) continue;
      std::optional<std::string> out = rewrite(std::string_view(**formula));
      if (!out) continue;
      **formula = std::move(*out);
      changed = true;
    }
    if (!changed) continue;
    table.pending_edits.push_back(
        SetColumnFormulas{column.name, column.calculated_column_formula, column.totals_row_formula});
    any = true;
  }
  return any;
}

// Tables of whole sheets with rewritten formulas, as copies keyed by their sheet.
using TableRewrites = std::vector<std::pair<SheetKey, std::vector<TableDef>>>;

// The tables of every sheet but `skip` (none when empty) whose formulas `rewrite(text, host_key)`
// changes, as copies: made before an edit changes anything, put in place once it went through.
template <class Rewrite>
TableRewrites rewritten_table_formulas(const PerSheet<std::vector<TableDef>>& all, std::string_view skip,
                                       Rewrite&& rewrite) {
  TableRewrites out;
  for (const auto& [host, tables] : all) {
    if (!skip.empty() && host == skip) continue;
    const auto on_host = [&](std::string_view text) { return rewrite(text, std::string_view(host)); };
    // Most tables hold no formula the edit reaches: the copy is made only for a sheet that changes.
    const bool changes = std::any_of(tables.begin(), tables.end(), [&](const TableDef& table) {
      return std::any_of(table.columns.begin(), table.columns.end(), [&](const TableColumn& c) {
        return (c.calculated_column_formula && on_host(*c.calculated_column_formula)) ||
               (c.totals_row_formula && on_host(*c.totals_row_formula));
      });
    });
    if (!changes) continue;
    std::vector<TableDef> copy = tables;
    for (TableDef& table : copy) rewrite_table_formulas(table, on_host);
    out.emplace_back(host, std::move(copy));
  }
  return out;
}

// Puts the rewritten tables in place; allocates nothing.
void put_table_rewrites(WorkbookState& wb, TableRewrites& rewrites) noexcept;

}  // namespace vorpane
