/*
 * Covers creating, finding and editing tables on a sheet, including what an edit does to the cells
 * below the header and to the formula records. Most tests start from the same small sales sheet,
 * make a table over A1:C5, apply a TableEditArgs and then compare the table definition, the cell
 * texts and the edit log. Refused calls are checked by comparing the state with what it was
 * before, because a table edit must pass all its checks before it changes anything.
 */
#include "vm/vm_state.h"
#include "vm/workbook_ops/table_edits.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "workbook/tables.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

// A1:C5 holding Item, Qty, Price over four data rows; D3 and B6 lie outside.
VmState sales_sheet() {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  const char* heads[] = {"Item", "Qty", "Price"};
  for (uint32_t c = 1; c <= 3; ++c) cells.set_value(1, c, Value::str(heads[c - 1]));
  // Values encode their row, so a moved cell can be traced to its origin: row 2 holds item2, 20
  // and 200, row 5 holds item5, 50 and 500.
  for (uint32_t r = 2; r <= 5; ++r) {
    cells.set_value(r, 1, Value::str("item" + std::to_string(r)));
    cells.set_value(r, 2, Value::integer(r * 10));
    cells.set_value(r, 3, Value::integer(r * 100));
  }
  // These two cells touch the table's right and lower edges, so a shift that reaches too far shows
  // up in them.
  cells.set_value(3, 4, Value::str("outside"));
  cells.set_value(6, 2, Value::str("below"));
  return s;
}

// Returns a reference into the sheet's table list, and at() throws when the index is missing.
// Fetch the table again after a call that adds one.
const TableDef& table_at(const VmState& s, size_t i) { return s.workbook.sheet_tables.at("sheet1").at(i); }

std::vector<std::string> column_names(const TableDef& t) {
  std::vector<std::string> out;
  for (const TableColumn& c : t.columns) out.push_back(c.name);
  return out;
}

TEST(CreateTable, NamesColumnsFromTheHeaderRowAndFillsTheDefaults) {
  VmState s = sales_sheet();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  // The three optional arguments are name, display name and style name, in that order. Here the
  // display name alone is given and fills the name as well; the "T2" call below does the reverse.
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, std::nullopt, "Sales", std::nullopt));
  const TableDef& t = table_at(s, 0);
  EXPECT_EQ(t.name, "Sales");
  EXPECT_EQ(t.display_name, "Sales");
  EXPECT_EQ(t.header_row_count, 1u);
  EXPECT_EQ(t.totals_row_count, 0u);
  EXPECT_FALSE(t.totals_row_shown);
  EXPECT_EQ(t.auto_filter_ref, (CellRect{1, 1, 5, 3}));
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"Item", "Qty", "Price"}));
  // A table created here has no column ids and no part path, and its creation is not logged as a
  // pending edit.
  EXPECT_FALSE(t.columns[0].id.has_value());
  EXPECT_TRUE(t.part_path.empty());
  EXPECT_TRUE(t.pending_edits.empty());

  // Header cells named by their display text; only Empty counts as blank.
  cells.set_value(1, 10, Value::str(""));
  cells.set_value(1, 11, Value::integer(2024));
  cells.set_value(1, 12, Value::boolean(true));
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 10, 3, 12}, "T2", std::nullopt, "TableStyleLight1"));
  EXPECT_EQ(column_names(table_at(s, 1)), (std::vector<std::string>{"", "2024", "True"}));
  EXPECT_EQ(table_at(s, 1).display_name, "T2");
  EXPECT_EQ(table_at(s, 1).style_name, "TableStyleLight1");
}

TEST(CreateTable, RefusalsChangeNothing) {
  VmState s = sales_sheet();
  // A single-cell table at D3, placed there for the overlap case to run into.
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{3, 4, 3, 4}, "Right", std::nullopt, std::nullopt));
  struct Case {
    CellRect ref;
    std::optional<std::string> name;
    std::string message;
  };
  // Each case breaks one rule. The first range would be fine but has no name at all, D2:E5
  // contains the table at D3, row 7 lies below the stored data and so has a blank header, and the
  // last range ends one row past the grid.
  const Case cases[] = {
      {{1, 1, 5, 3}, std::nullopt, "create_table requires name or display_name"},
      {{2, 4, 5, 5}, "T", "table range overlaps an existing table on this sheet"},
      {{7, 1, 9, 2}, "T", "table header row must have no blank cells"},
      {{1, 20, 1048577, 21}, "T", "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 21"},
  };
  for (const Case& c : cases) {
    auto r = create_table_on_sheet(s.workbook, "sheet1", c.ref, c.name, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_EQ(s.workbook.sheet_tables.at("sheet1").size(), 1u);
  // Edge to edge is no overlap, and another sheet never conflicts.
  EXPECT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, "Left", std::nullopt, std::nullopt));
  add_sheet(s.workbook, "Other");
  // The header cell must be stored first, since a blank header is refused. The sheet added as
  // "Other" is addressed by its key "other".
  s.workbook.sheets.at("other").set_value(1, 4, Value::str("h"));
  EXPECT_TRUE(create_table_on_sheet(s.workbook, "other", CellRect{1, 4, 2, 4}, "Left", std::nullopt, std::nullopt));
}

TEST(FindTable, FirstTableByDisplayNameOrNameByteForByte) {
  // "Sales" is the name of the first table and the display name of the second. The search goes
  // table by table, so a name match in an earlier table beats a display name match in a later one.
  std::vector<TableDef> tables(2);
  tables[0].name = "Sales";
  tables[0].display_name = "Q1";
  tables[1].name = "Other";
  tables[1].display_name = "Sales";
  EXPECT_EQ(find_table_index(tables, "Sales"), 0u);
  EXPECT_EQ(find_table_index(tables, "Q1"), 0u);
  EXPECT_EQ(find_table_index(tables, "Other"), 1u);
  EXPECT_EQ(find_table_index(tables, "sales"), std::nullopt);
}

TEST(EditTable, RemovingAColumnMovesCellsWholeAndLogsTheEdits) {
  VmState s = sales_sheet();
  // Replaces the 400 in C4 with a formula, so the removal has one formula cell to move.
  s.workbook.sheets.at("sheet1").set_formula(4, 3, "=B4*2", Value::integer(80));
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, "Sales", std::nullopt, std::nullopt));
  // Cleared here so that a true value later can come only from the table edit.
  s.flags.formulas_changed = false;
  TableEditArgs args;
  args.remove_columns = {"Qty"};
  args.style_name = "TableStyleMedium2";
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales", args));
  const TableDef& t = table_at(s, 0);
  EXPECT_EQ(t.ref, (CellRect{1, 1, 5, 2}));
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"Item", "Price"}));
  // The log order is fixed by the edit and not by the order in which the arguments were filled:
  // the style name comes first, then the removal, then the new range.
  EXPECT_EQ(t.pending_edits, (std::vector<TableEdit>{SetStyleName{"TableStyleMedium2"}, RemoveColumn{"Qty"},
                                                     SetRef{CellRect{1, 1, 5, 2}}}));
  EXPECT_TRUE(s.flags.formulas_changed);
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "s:Price");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "200");
  EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(4, 2), "=B4*2");  // moved whole, text kept
  // Price moved from column C to B, so the column the table gave up must hold no stored cells, not
  // even Empty ones.
  for (uint32_t r = 1; r <= 5; ++r) EXPECT_EQ(cell_text(s, "sheet1", r, 3), "absent") << r;
  EXPECT_EQ(cell_text(s, "sheet1", 3, 4), "s:outside");
  EXPECT_EQ(cell_text(s, "sheet1", 6, 2), "s:below");

  // Additions follow removals; several removals in one call compose.
  TableEditArgs more;
  more.add_columns = {"New"};
  more.display_name = "Sales2";
  more.totals_row_shown = true;
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales", more));
  EXPECT_EQ(table_at(s, 0).ref, (CellRect{1, 1, 5, 3}));
  EXPECT_EQ(table_at(s, 0).name, "Sales");
  EXPECT_TRUE(table_at(s, 0).totals_row_shown);
  // Showing the totals row sets the flag alone; the row count stays as it was.
  EXPECT_EQ(table_at(s, 0).totals_row_count, 0u);
  EXPECT_EQ(column_names(table_at(s, 0)), (std::vector<std::string>{"Item", "Price", "New"}));
  TableEditArgs both;
  // The first and last of three columns go in one call, so Price moves left by one, from B to A.
  // The table is now found by its new display name, as its name is still "Sales".
  both.remove_columns = {"Item", "New"};
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales2", both));
  EXPECT_EQ(column_names(table_at(s, 0)), (std::vector<std::string>{"Price"}));
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "200");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "absent");
}

TEST(EditTable, EveryCheckComesBeforeAnyChange) {
  VmState s = sales_sheet();
  add_sheet(s.workbook, "Data");
  EXPECT_EQ(edit_table_on_sheet(s, "data", "Sales", {}).error(), "Sheet 'data' has no tables");
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, "Sales", std::nullopt, std::nullopt));
  s.flags.formulas_changed = false;
  // A copy, not a reference, so the comparison after the loop can detect a change.
  const TableDef before = table_at(s, 0);
  struct Case {
    std::string table;
    std::vector<std::string> remove;
    std::string message;
  };
  const Case cases[] = {
      {"sales", {}, "Table 'sales' not found on sheet 'sheet1'"},
      {"Sales", {"Qty", "Nope"}, "Column 'Nope' not found on table 'Sales'"},
      {"Sales", {"Qty", "Qty"}, "Column 'Qty' not found on table 'Sales'"},  // more often than it exists
      {"Sales", {"Item", "Qty", "Price"}, "Table 'Sales' must keep at least one column"},
  };
  for (const Case& c : cases) {
    TableEditArgs args;
    args.remove_columns = c.remove;
    // A valid rename and a new column accompany every bad request, so a partly applied edit would
    // show. The last case also proves that an added column does not make up for removing all the
    // present ones.
    args.display_name = "Changed";
    args.add_columns = {"Added"};
    auto r = edit_table_on_sheet(s, "sheet1", c.table, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_EQ(table_at(s, 0), before);
  EXPECT_FALSE(s.flags.formulas_changed);
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "s:Qty");
}

TEST(EditTable, MovedCellsLeaveNoStalePlanOrSpillBehind) {
  VmState s = sales_sheet();
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, "Sales", std::nullopt, std::nullopt));
  FormulaRecords& records = s.workbook.formula;
  // The plan, the pending cell C4 and the spill at C2 all refer to cells that shift left when Item
  // goes, so they would point at the wrong places if kept.
  records.recalc_plans["sheet1"] = std::make_shared<RecalcPlan>();
  records.pending_recalc["sheet1"].insert(4, 3);
  auto& anchors = records.spill_anchors["sheet1"];
  anchors = Cow<SpillAnchorMap>::make();
  // SpillRect gives its size first and its anchor second: two rows by one column, anchored at row
  // 2, column 3.
  anchors.mut()[cell_grid::cell_key(2, 3)] = SpillRect{2, 1, 2, 3};   // C2:C3, reached
  anchors.mut()[cell_grid::cell_key(9, 9)] = SpillRect{2, 2, 9, 9};   // far away, kept
  TableEditArgs args;
  args.remove_columns = {"Item"};
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales", args));
  EXPECT_FALSE(records.recalc_plans.contains("sheet1"));
  EXPECT_FALSE(records.pending_recalc.contains("sheet1"));
  EXPECT_EQ(anchors->size(), 1u);
  EXPECT_TRUE(anchors->contains(cell_grid::cell_key(9, 9)));
}

TEST(EditTable, ARemovalOnARangePastTheGridMovesOnlyTheStoredCells) {
  VmState s = sales_sheet();
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 3}, "Sales", std::nullopt, std::nullopt));
  TableEditArgs stretch;
  // The last row is the largest uint32_t, so visiting each row would take billions of steps, and a
  // 32-bit counter tested with <= would never end.
  stretch.ref = CellRect{1, 1, 4294967295u, 3};  // a ref is not checked against the grid
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales", stretch));
  TableEditArgs remove;
  remove.remove_columns = {"Item"};
  ASSERT_TRUE(edit_table_on_sheet(s, "sheet1", "Sales", remove));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "s:Qty");
  // B6 was below the table before; the stretched range takes it in, so it moves to A6. D3 is still
  // outside and stays.
  EXPECT_EQ(cell_text(s, "sheet1", 6, 1), "s:below");
  EXPECT_EQ(cell_text(s, "sheet1", 5, 2), "500");
  EXPECT_EQ(cell_text(s, "sheet1", 5, 3), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 4), "s:outside");
}

}  // namespace
}  // namespace vorpane
