/*
 * Finds a sheet's tables, builds new ones from a header row, hands out names not yet taken and
 * swaps in rewritten table lists. Creation makes its checks and reads the headers before it
 * touches wb.sheet_tables, so a refusal changes nothing. It takes the names as given: a caller
 * that needs unique ones gets them from TableNameRegistry beforehand.
 */
#include "workbook/tables.h"

#include "types/ascii.h"
#include "workbook/cell_reads.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vorpane {
std::string msg_sheet_has_no_tables(std::string_view sheet_key) {
  return fmt::format("Sheet '{}' has no tables", sheet_key);
}

std::string msg_table_not_found(std::string_view name, std::string_view sheet_key) {
  return fmt::format("Table '{}' not found on sheet '{}'", name, sheet_key);
}

std::optional<size_t> find_table_index(const std::vector<TableDef>& tables, std::string_view name) {
  for (size_t i = 0; i < tables.size(); ++i) {
    // Either name matches, by exact bytes, and the earliest table in the list wins.
    if (tables[i].display_name == name || tables[i].name == name) return i;
  }
  return std::nullopt;
}

Result<FoundTable> find_sheet_table(WorkbookState& wb, std::string_view sheet_key, std::string_view name) {
  auto it = wb.sheet_tables.find(sheet_key);
  if (it == wb.sheet_tables.end()) return fail(msg_sheet_has_no_tables(sheet_key));
  const std::optional<size_t> index = find_table_index(it->second, name);
  if (!index) return fail(msg_table_not_found(name, sheet_key));
  // The pointer leads into the map's own list, so the result must not be kept across an edit that
  // adds, removes or replaces tables.
  return FoundTable{&it->second, *index};
}

Result<void> create_table_on_sheet(WorkbookState& wb, std::string_view sheet_key, const CellRect& ref,
                                   std::optional<std::string> name, std::optional<std::string> display_name,
                                   std::optional<std::string> style_name) {
  if (!name && !display_name) return fail(kMsgCreateTableNeedsName);
  if (auto it = wb.sheet_tables.find(sheet_key); it != wb.sheet_tables.end()) {
    for (const TableDef& table : it->second) {
      if (rects_share_a_cell(ref, table.ref)) return fail(kMsgTableOverlaps);
    }
  }
  // A range past the grid would make the header read walk cells no sheet can hold.
  if (!rect_within_grid(ref)) return fail(msg_range_exceeds_grid(ref.last_row, ref.last_col));
  // First and last row are both ref.first_row, so the block is the header row alone and front()
  // below holds all the headings.
  Result<ValueRows> header = read_value_block(wb, sheet_key, ref.first_row, ref.first_col, ref.first_row, ref.last_col);
  if (!header) return fail(std::move(header.error()));
  std::vector<TableColumn> columns;
  if (!header->empty()) {
    columns.reserve(header->front().size());
    for (const Value& v : header->front()) {
      if (v.is_empty()) return fail(kMsgTableHeaderBlank);
      columns.push_back(TableColumn{std::nullopt, value_display(v), std::nullopt, std::nullopt, std::nullopt});
    }
  }
  TableDef table;
  table.display_name = display_name ? *display_name : *name;
  // Copying on the line above must come before this move: when only one name was given, both lines
  // read the same string.
  table.name = name ? std::move(*name) : std::move(*display_name);
  table.ref = ref;
  table.style_name = std::move(style_name);
  // The filter spans the whole range, since a new table starts with a totals row count of 0.
  table.auto_filter_ref = ref;
  table.columns = std::move(columns);
  push_to_sheet_list(wb.sheet_tables, sheet_key, std::move(table));
  return {};
}

bool TableNameRegistry::taken(std::string_view name) const {
  const std::string folded = ascii_lower(name);
  return std::find(folded_.begin(), folded_.end(), folded) != folded_.end();
}

void TableNameRegistry::claim(std::string_view name, std::string_view display_name) {
  // Both names share one list, so a table's name also blocks another table's display name.
  folded_.push_back(ascii_lower(name));
  folded_.push_back(ascii_lower(display_name));
}

std::pair<std::string, std::string> TableNameRegistry::claim_unique(std::string_view name,
                                                                    std::string_view display_name) {
  std::pair<std::string, std::string> chosen{std::string(name), std::string(display_name)};
  // Both names take the same suffix, always added to the original: if Sales and Sales_2 are taken,
  // the result is Sales_3, not Sales_2_3.
  for (uint64_t suffix = 2; taken(chosen.first) || taken(chosen.second); ++suffix) {
    chosen = {fmt::format("{}_{}", name, suffix), fmt::format("{}_{}", display_name, suffix)};
  }
  claim(chosen.first, chosen.second);
  return chosen;
}

void put_table_rewrites(WorkbookState& wb, TableRewrites& rewrites) noexcept {
  for (auto& [host, tables] : rewrites) {
    // A host without a table list is skipped, not given one, as an insertion could allocate and
    // throw inside noexcept. Each list is replaced whole, so table changes made after the rewrites
    // were worked out would be lost.
    if (auto it = wb.sheet_tables.find(host); it != wb.sheet_tables.end()) it->second = std::move(tables);
  }
}

}  // namespace vorpane
