/*
 * Checks what inserting and deleting rows or columns does to a workbook, from formula text up to
 * recalculated values. The first tests pass single formulas through the rewriter in a table of
 * cases. The later ones build a VmState, run edits on it and compare cells, formulas and the
 * per-sheet records with positions worked out by hand. Points such as cells and anchors move or
 * vanish, while intervals such as merges and hidden runs can also stretch or shrink. Sheets are
 * looked up by lower-case key, and a second edit in a test starts from the positions the first one
 * left.
 */
#include "formula/formula_rewrite.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/autofilters.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

constexpr AxisShift insert_at(uint32_t start, uint32_t count) { return {AxisShiftKind::Insert, start, count}; }
constexpr AxisShift delete_at(uint32_t start, uint32_t count) { return {AxisShiftKind::Delete, start, count}; }

// One row of the rewriter table. The input text carries its leading "=", while the expected text
// is written without it, because the rewriter returns the bare expression.
struct RewriteCase {
  std::string text;
  // Key of the sheet that holds the formula. A reference without a sheet name belongs to this
  // sheet, so it shifts only when own and edited are the same.
  std::string own;
  EditAxis axis;
  AxisShift shift;
  std::string expected;  // "-" for no change, "!" for a parse failure
  // Key of the sheet whose lines are edited. The default covers nearly the whole table; the
  // quoted-name case sets it to q1 '24, the key with the doubled quote reduced to one.
  std::string edited = "sheet1";
};

TEST(FormulaRowColRewrite, ShiftsOnlyReferencesToTheEditedSheetAndKeepsTheRestOfTheText) {
  // In the first case two rows go in at row 3: A1 lies above and stays, A3 becomes A5, $B$5
  // becomes $B$7 with its dollar signs, and C7 becomes C9. For a range under deletion the
  // surviving rows count: A1:A10 without rows 3 and 4 is A1:A8, and A4:A6 loses row 4 and closes
  // up to A3:A4.
  const std::vector<RewriteCase> cases = {
      {"=A1+A3+$B$5+Sheet1!C7", "sheet1", EditAxis::Rows, insert_at(3, 2), "A1+A5+$B$7+Sheet1!C9"},
      {"=Sheet2!A5", "sheet1", EditAxis::Rows, insert_at(3, 2), "-"},
      {"=Sheet1!$B$5", "sheet2", EditAxis::Rows, insert_at(5, 2), "Sheet1!$B$7"},
      {"=SHEET1!a5", "sheet2", EditAxis::Rows, insert_at(5, 2), "SHEET1!A7"},  // a moved corner is written anew
      {"=A5", "sheet2", EditAxis::Rows, insert_at(5, 2), "-"},  // unqualified, other sheet
      {"=SUM(A1:A10)", "sheet1", EditAxis::Rows, delete_at(3, 2), "SUM(A1:A8)"},
      {"=A3", "sheet1", EditAxis::Rows, delete_at(3, 2), "#REF!"},
      {"=Sheet1!A3", "sheet2", EditAxis::Rows, delete_at(3, 2), "Sheet1!#REF!"},
      {"=SUM(A3:A4)", "sheet1", EditAxis::Rows, delete_at(3, 2), "SUM(#REF!)"},
      {"=SUM(Sheet1!A3:B4)", "sheet1", EditAxis::Rows, delete_at(3, 2), "SUM(Sheet1!#REF!)"},
      {"=SUM(A4:A6)", "sheet1", EditAxis::Rows, delete_at(3, 2), "SUM(A3:A4)"},
      {"=SUM(A1:A10)", "sheet1", EditAxis::Rows, delete_at(1, 10), "SUM(#REF!)"},
      {"=SUM(A1:A10)", "sheet1", EditAxis::Rows, insert_at(1, 2), "SUM(A3:A12)"},
      {"=A10:A2", "sheet1", EditAxis::Rows, delete_at(5, 3), "A7:A2"},  // larger-first stays so
      {"=A6:A10", "sheet1", EditAxis::Rows, delete_at(5, 3), "A5:A7"},
      {"=a1:a10", "sheet1", EditAxis::Rows, insert_at(5, 1), "a1:A11"},  // an untouched corner keeps its text
      {"= sum( b2 , \"A1\" )", "sheet1", EditAxis::Columns, insert_at(1, 1), " sum( C2 , \"A1\" )"},
      {"=$C$1+D1+B1", "sheet1", EditAxis::Columns, delete_at(3, 1), "#REF!+C1+B1"},
      {"='Q1 ''24'!A5", "sheet1", EditAxis::Rows, insert_at(1, 1), "'Q1 ''24'!A6", "q1 '24"},
      {"=A1048576", "sheet1", EditAxis::Rows, insert_at(1, 1), "#REF!"},  // pushed past the last row
      {"=SUM(B5:B1048576)", "sheet1", EditAxis::Rows, insert_at(1, 1), "SUM(B6:B1048576)"},  // cut at the edge
      {"=[Book2]Sheet1!A1", "sheet1", EditAxis::Rows, insert_at(1, 1), "!"},
      {"=((", "sheet1", EditAxis::Rows, delete_at(1, 0), "-"},  // count 0: not even parsed
  };
  for (const RewriteCase& c : cases) {
    // The result has two layers: the outer one fails when the text does not parse, and the inner
    // one is empty when no reference had to change.
    auto out = rewrite_formula_rows_cols(c.text, c.own, c.edited, c.axis, c.shift);
    // The outer layer has to be tested first, since the inner optional can be read only on
    // success. The two markers keep a failure and an unchanged formula apart in one string
    // comparison.
    const std::string got = !out ? "!" : (*out ? **out : "-");
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(FormulaRowColRewrite, FormatsA1References) {
  // Arguments are column, row, then the dollar flags in the same order. Column 28 is 26 + 2, hence
  // AB.
  EXPECT_EQ(format_a1_reference(28, 7, true, false), "$AB7");
  // 703 is the first three-letter column: 26 one-letter and 676 two-letter names come before it.
  EXPECT_EQ(format_a1_reference(703, 1, false, true), "AAA$1");
}

// Sheet1 with values in column A (rows 1..10 hold 1..10) and a second sheet.
VmState two_sheets() {
  // new_vm_state already supplies "sheet1"; the second sheet is added by its display name and
  // found later under the key "sheet2".
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Sheet2");
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  // Each value equals its starting row, so after an edit the text of a cell tells which row it
  // came from.
  for (uint32_t r = 1; r <= 10; ++r) cells.set_value(r, 1, Value::integer(r));
  return s;
}

// Gives "none" for a cell that has no formula, so a missing formula shows up as a plain mismatch
// in EXPECT_EQ.
std::string formula(const VmState& s, const std::string& sheet, uint32_t row, uint32_t col) {
  auto text = s.workbook.sheets.at(sheet).formula_at(row, col);
  return text ? std::string(*text) : "none";
}

TEST(RowColEdits, InsertingRowsMovesCellsAndRewritesFormulasOnEverySheet) {
  VmState s = two_sheets();
  // The formula sits in B12, below the insertion, so both its own position and the row it refers
  // to have to change.
  s.workbook.sheets.at("sheet1").set_formula(12, 2, "=A10", Value::integer(10));
  // Two references to row 10 from another sheet: the qualified one means Sheet1 and follows the
  // edit, the bare A10 means Sheet2 itself and must not.
  s.workbook.sheets.at("sheet2").set_formula(1, 1, "=Sheet1!A10+A10", Value::integer(20));
  // This formula and the next differ in how the text begins, with a space before "=" and with no
  // "=" at all. The rewritten text gets an "=" only where the old one had it.
  s.workbook.sheets.at("sheet2").set_formula(2, 1, " =Sheet1!A5", Value::integer(5));
  s.workbook.sheets.at("sheet2").set_formula(3, 1, "Sheet1!A5", Value::integer(5));
  // The cursor holds a row number from before the edit, so the insertion has to drop it rather
  // than leave it pointing at a shifted row.
  s.workbook.append_cursor["sheet1"] = 11;
  // Set beforehand to show that the edit clears it: once cells have moved, the change is no longer
  // a rename alone.
  s.flags.sheet_renamed = true;
  // Rows 5 to 10 move to 7 to 12, and rows 5 and 6 are left without cells.
  ASSERT_TRUE(insert_rows(s, "sheet1", 5, 2));

  EXPECT_EQ(cell_text(s, "sheet1", 4, 1), "4");
  EXPECT_EQ(cell_text(s, "sheet1", 5, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 6, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 7, 1), "5");
  EXPECT_EQ(cell_text(s, "sheet1", 12, 1), "10");
  EXPECT_EQ(formula(s, "sheet1", 14, 2), "=A12");
  EXPECT_EQ(cell_text(s, "sheet1", 14, 2), "10");  // the cached value is not recalculated
  EXPECT_EQ(formula(s, "sheet2", 1, 1), "=Sheet1!A12+A10");
  EXPECT_EQ(formula(s, "sheet2", 2, 1), "=Sheet1!A7");  // leading white space is not kept
  EXPECT_EQ(formula(s, "sheet2", 3, 1), "Sheet1!A7");
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_FALSE(s.flags.sheet_renamed);
  EXPECT_FALSE(s.workbook.append_cursor.contains("sheet1"));
  // insert_rows called directly records no undo point.
  EXPECT_TRUE(s.workbook.undo_stack.empty());
}

TEST(RowColEdits, DeletingRowsDropsTheBandAndTurnsItsReferencesIntoRefErrors) {
  VmState s = two_sheets();
  s.workbook.sheets.at("sheet1").set_formula(6, 2, "=A9", Value::integer(9));  // in the band
  // A6 lies in the deleted band 5 to 7 and A9 below it, so one formula shows both outcomes. The
  // formula itself moves from B9 to B6.
  s.workbook.sheets.at("sheet1").set_formula(9, 2, "=A6+A9", Value::integer(15));
  s.workbook.sheets.at("sheet2").set_formula(1, 1, "=Sheet1!A6", Value::integer(6));
  ASSERT_TRUE(delete_rows(s, "sheet1", 5, 3));
  EXPECT_EQ(cell_text(s, "sheet1", 4, 1), "4");
  // Old rows 8, 9 and 10 close up to 5, 6 and 7, which leaves row 8 without a cell.
  EXPECT_EQ(cell_text(s, "sheet1", 5, 1), "8");
  EXPECT_EQ(cell_text(s, "sheet1", 7, 1), "10");
  EXPECT_EQ(cell_text(s, "sheet1", 8, 1), "absent");
  EXPECT_EQ(formula(s, "sheet1", 6, 2), "=#REF!+A6");
  // The cached 15 moves along although the formula now contains an error; values change only when
  // a recalculation runs.
  EXPECT_EQ(cell_text(s, "sheet1", 6, 2), "15");
  // B6 was inside the band. Subtracting the count without dropping it first would have put its
  // formula at row 6 - 3 = 3.
  EXPECT_EQ(formula(s, "sheet1", 3, 2), "none");
  // The sheet qualifier survives a deleted row or column; just the cell part turns into #REF!.
  EXPECT_EQ(formula(s, "sheet2", 1, 1), "=Sheet1!#REF!");
  // On later edits #REF! stays while the references beside it follow.
  ASSERT_TRUE(insert_rows(s, "sheet1", 1, 1));
  EXPECT_EQ(formula(s, "sheet2", 1, 1), "=Sheet1!#REF!");
  // The formula moved from row 6 to row 7 with the inserted row, and its live reference went from
  // A6 to A7 in the same step.
  EXPECT_EQ(formula(s, "sheet1", 7, 2), "=#REF!+A7");

  // A band reaching past the last row removes everything from its start.
  ASSERT_TRUE(delete_rows(s, "sheet1", 3, kMaxSheetRows));
  // The earlier insertion at row 1 put value 1 in row 2 and value 2 in row 3. Deleting from row 3
  // onwards therefore leaves a single cell.
  EXPECT_EQ(s.workbook.sheets.at("sheet1").size(), 1u);
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "1");
}

TEST(RowColEdits, ColumnEditsMoveCellsSideways) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  // As with the rows, each value equals its starting column, here A1 to E1.
  for (uint32_t c = 1; c <= 5; ++c) cells.set_value(1, c, Value::integer(c));
  cells.set_formula(2, 5, "=SUM(A1:E1)", Value::integer(15));
  // Columns B and C go, so D and E become B and C. The formula moves from E2 to C2 and its
  // five-column range shrinks to the three that remain.
  ASSERT_TRUE(delete_columns(s, "sheet1", 2, 2));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "4");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 3), "5");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 4), "absent");
  EXPECT_EQ(formula(s, "sheet1", 2, 3), "=SUM(A1:C1)");
  // Inserting before column A moves everything, the range included: A1:C1 becomes B1:D1 because
  // its first corner moves too.
  ASSERT_TRUE(insert_columns(s, "sheet1", 1, 1));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "1");
  EXPECT_EQ(formula(s, "sheet1", 2, 4), "=SUM(B1:D1)");
}

TEST(RowColEdits, InsertingRefusesToPushCellsPastTheGridAndCutsRecordsThere) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  // The last two rows are both filled, so a single inserted row would push the value in row
  // 1048576 off the grid.
  cells.set_value(kMaxSheetRows - 1, 1, Value::integer(1));
  cells.set_value(kMaxSheetRows, 1, Value::integer(2));
  cells.set_formula(5, 1, "=A20", Value::integer(0));
  // Two hidden runs touch the last row: one starts two rows above it, the other consists of that
  // row alone.
  s.workbook.hidden_intervals["sheet1"].rows = {{kMaxSheetRows - 2, kMaxSheetRows}, {kMaxSheetRows, kMaxSheetRows}};
  auto refused = insert_rows(s, "sheet1", 10, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot insert 1 row(s) at row 10: cells would move past row 1048576");
  // A20 would have become A21 if formulas had been rewritten before the bounds check, so the check
  // must come ahead of every change.
  EXPECT_EQ(formula(s, "sheet1", 5, 1), "=A20");  // refused before anything changed
  EXPECT_FALSE(s.flags.structure_changed);
  // A value in the last column makes the column insertion fail for the same reason, even though
  // the other cells have plenty of room.
  s.workbook.sheets.at("sheet1").set_value(1, kMaxSheetCols, Value::integer(3));
  auto cols = insert_columns(s, "sheet1", 2, 3);
  ASSERT_FALSE(cols);
  EXPECT_EQ(cols.error(), "cannot insert 3 column(s) at column 2: cells would move past column 16384");

  // Once the last row is free the insertion goes on; what would leave the grid is cut or dropped.
  cells.erase(kMaxSheetRows, 1);
  ASSERT_TRUE(insert_rows(s, "sheet1", 10, 1));
  // The value from row 1048575 now stands in the last row, which is still inside the grid.
  EXPECT_EQ(cell_text(s, "sheet1", kMaxSheetRows, 1), "1");
  EXPECT_EQ(formula(s, "sheet1", 5, 1), "=A21");
  // The first run would cover 1048575 to 1048577 and is cut at 1048576. The second would lie
  // wholly at 1048577 and is dropped.
  EXPECT_EQ(s.workbook.hidden_intervals["sheet1"].rows,
            (std::vector<AxisInterval>{{kMaxSheetRows - 1, kMaxSheetRows}}));
}

TEST(RowColEdits, ActiveSheetWrappersEditTheActiveSheetOnly) {
  VmState s = two_sheets();
  // The same cell is filled on both sheets, 7 here and 3 on Sheet1, so an edit that hit the wrong
  // sheet would show.
  s.workbook.sheets.at("sheet2").set_value(3, 1, Value::integer(7));
  ASSERT_TRUE(activate_sheet(s, "Sheet2"));
  ASSERT_TRUE(delete_active_rows(s, 3, 1));
  EXPECT_EQ(cell_text(s, "sheet2", 3, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 1), "3");
  ASSERT_TRUE(insert_active_rows(s, 1, 1));
  ASSERT_TRUE(insert_active_columns(s, 1, 1));
  ASSERT_TRUE(delete_active_columns(s, 5, 1));
  EXPECT_EQ(s.workbook.active_sheet, "sheet2");
  // Four edits on the active sheet have run by now, on both axes, and Sheet1 still has its value
  // in the old place.
  EXPECT_EQ(cell_text(s, "sheet1", 3, 1), "3");
}

TEST(RecordShifts, MergesFollowTheIntervalRuleAndSingleCellsGo) {
  struct Case {
    // The four numbers of a CellRect are first row, first column, last row, last column, so {4, 1,
    // 6, 3} is A4:C6.
    CellRect merge;
    AxisShift shift;
    std::vector<CellRect> expected;
  };
  const CellRect a4c6{4, 1, 6, 3};
  // An insertion inside the interval stretches it: two rows at row 5 turn 4..6 into 4..8. One at
  // row 7, just past the end, leaves it alone. Deleting all of 4..6 removes the merge, and
  // deleting row 5 alone shortens it to 4..5.
  const std::vector<Case> cases = {
      {a4c6, delete_at(5, 1), {{4, 1, 5, 3}}},
      {a4c6, delete_at(4, 3), {}},
      {a4c6, insert_at(5, 2), {{4, 1, 8, 3}}},
      {a4c6, insert_at(7, 2), {a4c6}},
      {CellRect{4, 1, 5, 1}, delete_at(5, 1), {}},   // A4:A5 becomes a single cell
      {CellRect{9, 9, 9, 9}, insert_at(1, 0), {}},  // a single-cell merge from a file goes on any edit
  };
  for (const Case& c : cases) {
    VmState s = new_vm_state();
    s.workbook.merged_ranges["sheet1"] = {c.merge};
    // The shift is called directly, without cells or formulas around it, so the case with count 0
    // tests the single-cell rule by itself.
    shift_merges(s, "sheet1", EditAxis::Rows, c.shift);
    EXPECT_EQ(s.workbook.merged_ranges["sheet1"], c.expected) << range_a1_text(c.merge);
  }
}

TEST(RecordShifts, LineRecordsMoveOnTheirOwnAxisOnly) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  // Hidden rows come first and hidden columns second. The row runs 3..10 and 5..7 overlap, and
  // each is shifted as its own interval.
  wb.hidden_intervals["sheet1"] = HiddenAxes{{{3, 10}, {5, 7}}, {{2, 4}}};
  wb.row_heights["sheet1"] = {{4, 20.0}, {6, 30.0}, {9, 40.0}};
  wb.row_style_indexes["sheet1"] = {{9, 3}};
  // Column widths are stored as runs of first column, last column and width, while row heights are
  // keyed by single rows.
  wb.column_widths["sheet1"] = {{2, 4, 12.5}, {6, 6, 9.0}};
  wb.column_style_indexes["sheet1"] = {{3, 5, 7}};

  ASSERT_TRUE(delete_rows(s, "sheet1", 5, 3));
  // Deleting rows 5 to 7 takes three lines out of 3..10, giving 3..7, and removes the run 5..7
  // entirely.
  EXPECT_EQ(wb.hidden_intervals["sheet1"].rows, (std::vector<AxisInterval>{{3, 7}}));
  EXPECT_EQ(wb.hidden_intervals["sheet1"].cols, (std::vector<AxisInterval>{{2, 4}}));
  // Row 4 stays, row 6 is deleted with its height, and the height of row 9 moves to row 6. The
  // 40.0 there shows that the old entry did not survive under the same key.
  EXPECT_EQ(wb.row_heights["sheet1"], (FlatMap<uint32_t, double>{{4, 20.0}, {6, 40.0}}));
  EXPECT_EQ(wb.row_style_indexes["sheet1"], (FlatMap<uint32_t, uint32_t>{{6, 3}}));
  EXPECT_EQ(wb.column_widths["sheet1"].size(), 2u);

  // Column 3 lies inside the hidden run 2..4 and the width run 2..4, so both stretch to 2..5. The
  // single-column width run at 6 moves to 7.
  ASSERT_TRUE(insert_columns(s, "sheet1", 3, 1));
  EXPECT_EQ(wb.hidden_intervals["sheet1"].rows, (std::vector<AxisInterval>{{3, 7}}));
  EXPECT_EQ(wb.hidden_intervals["sheet1"].cols, (std::vector<AxisInterval>{{2, 5}}));
  ASSERT_EQ(wb.column_widths["sheet1"].size(), 2u);
  EXPECT_EQ(wb.column_widths["sheet1"][0].first_col, 2u);
  EXPECT_EQ(wb.column_widths["sheet1"][0].last_col, 5u);
  EXPECT_EQ(wb.column_widths["sheet1"][1].first_col, 7u);
  EXPECT_EQ(wb.column_style_indexes["sheet1"][0].first_col, 4u);  // begins at the insertion: moves whole
  EXPECT_EQ(wb.column_style_indexes["sheet1"][0].last_col, 6u);
  EXPECT_EQ(wb.row_heights["sheet1"].size(), 2u);

  // The band is columns 2 to 5. It swallows the width run 2..5 whole, and the run at 7 moves to 3.
  ASSERT_TRUE(delete_columns(s, "sheet1", 2, 4));
  ASSERT_EQ(wb.column_widths["sheet1"].size(), 1u);
  EXPECT_EQ(wb.column_widths["sheet1"][0].first_col, 3u);
  ASSERT_EQ(wb.column_style_indexes["sheet1"].size(), 1u);  // D:F loses D and E
  EXPECT_EQ(wb.column_style_indexes["sheet1"][0].first_col, 2u);
  EXPECT_EQ(wb.column_style_indexes["sheet1"][0].last_col, 2u);
  // The sheet's entry stays with an empty list once its last hidden column run is gone.
  EXPECT_EQ(wb.hidden_intervals["sheet1"].cols, std::vector<AxisInterval>{});
}

TEST(RecordShifts, PerCellRecordsFollowThePointRule) {
  using cell_grid::cell_key;
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  // The key is the cell that received a style and the value is the cell it was copied from. Both
  // are positions, so both have to be shifted.
  wb.style_copies["sheet1"] = {{cell_key(5, 2), cell_key(9, 2)}, {cell_key(10, 2), cell_key(1, 2)}};
  // A6 is deleted while A8 moves into its place. The entry must end up with A8's index 5 and not
  // with A6's index 4.
  wb.cell_style_indexes["sheet1"] = {{cell_key(6, 1), 4}, {cell_key(8, 1), 5}};
  wb.number_format_edits["sheet1"] = {{cell_key(8, 3), "0.00"}};
  wb.comment_cells["sheet1"] = {cell_key(7, 1), cell_key(9, 4)};
  // The first format loses A6:A7 but keeps A1:A2; the second has nothing outside the band.
  wb.conditional_formats["sheet1"] = {ConditionalFormat{.sqref = {{6, 1, 7, 1}, {1, 1, 2, 1}}},
                                      ConditionalFormat{.sqref = {{6, 2, 7, 2}}}};

  ASSERT_TRUE(delete_rows(s, "sheet1", 6, 2));
  // Rows 6 and 7 go. B5 stays but its source moves from B9 to B7; B10 moves to B8 while its source
  // B1 stays.
  EXPECT_EQ(wb.style_copies["sheet1"],
            (CellKeyed<uint64_t>{{cell_key(5, 2), cell_key(7, 2)}, {cell_key(8, 2), cell_key(1, 2)}}));
  EXPECT_EQ(wb.cell_style_indexes["sheet1"], (CellKeyed<uint32_t>{{cell_key(6, 1), 5}}));
  EXPECT_EQ(wb.number_format_edits["sheet1"], (CellKeyed<std::string>{{cell_key(6, 3), "0.00"}}));
  EXPECT_EQ(wb.comment_cells["sheet1"], (FlatSet<uint64_t>{cell_key(7, 4)}));
  // A format whose last range is deleted goes with it, while one that still has a range is kept
  // with what remains.
  ASSERT_EQ(wb.conditional_formats["sheet1"].size(), 1u);
  EXPECT_EQ(wb.conditional_formats["sheet1"][0].sqref, (std::vector<CellRect>{{1, 1, 2, 1}}));

  ASSERT_TRUE(delete_rows(s, "sheet1", 7, 1));  // the source of B5's copy goes: so does the entry
  EXPECT_EQ(wb.style_copies["sheet1"], (CellKeyed<uint64_t>{{cell_key(7, 2), cell_key(1, 2)}}));
}

TEST(RecordShifts, DefinedNamesAreRewrittenByTheirScope) {
  VmState s = two_sheets();
  WorkbookState& wb = s.workbook;
  // Three workbook-wide names: a bare reference only, a qualified one, and a mixture. A name with
  // no sheet qualifier in it is left alone, since nothing ties it to the edited sheet.
  wb.workbook_names["plain"] = "=A5";
  wb.workbook_names["qualified"] = "=Sheet1!$A$5";
  wb.workbook_names["mixed"] = "=Sheet2!A1+A5";
  // The same name exists in two sheet scopes. A bare reference belongs to the sheet that owns the
  // name, so just the Sheet1 one follows the edit.
  wb.sheet_names["sheet2"]["local"] = "=A5";
  wb.sheet_names["sheet1"]["local"] = "=A5";
  wb.runtime_names["macro"] = "Sheet1!A5";
  ASSERT_TRUE(insert_rows(s, "sheet1", 5, 2));
  EXPECT_EQ(wb.workbook_names["plain"], "=A5");
  EXPECT_EQ(wb.workbook_names["qualified"], "Sheet1!$A$7");  // no "=" is put back
  EXPECT_EQ(wb.workbook_names["mixed"], "Sheet2!A1+A7");     // unqualified counts as the edited sheet
  EXPECT_EQ(wb.sheet_names["sheet2"]["local"], "=A5");
  EXPECT_EQ(wb.sheet_names["sheet1"]["local"], "A7");
  // Names in runtime_names are not rewritten, even when they mention the edited sheet.
  EXPECT_EQ(wb.runtime_names["macro"], "Sheet1!A5");
}

TEST(RecordShifts, AutofilterColumnsFollowColumnEdits) {
  auto column = [](uint32_t offset) { return FilterColumn{std::nullopt, BlankCriteria{}, offset, false, true, false}; };
  VmState s = new_vm_state();
  // Offsets count from the first column of the ref, starting at 0. In B2:D10 the offset 2 is
  // column D and the offset 0 is column B.
  s.workbook.autofilters["sheet1"] = AutoFilter{CellRect{2, 2, 10, 4}, {column(2), column(0)}};

  ASSERT_TRUE(delete_columns(s, "sheet1", 3, 1));  // column C
  const AutoFilter* f = sheet_autofilter(s, "sheet1");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ref, (CellRect{2, 2, 10, 3}));
  ASSERT_EQ(f->columns.size(), 2u);
  // D became C, one column after B, so its offset drops from 2 to 1 and is flagged. B was at
  // offset 0 and still is, so it gets no flag.
  EXPECT_EQ(f->columns[0].col_offset, 1u);
  EXPECT_TRUE(f->columns[0].offset_changed);
  EXPECT_FALSE(f->columns[1].offset_changed);
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.contains("sheet1"));

  // A row edit below the filter changes nothing and marks nothing; the earlier mark stays set.
  s.workbook.autofilter_changed_sheets.clear();
  // The flag is reset by hand together with the sheet mark, so that the row insertion starts from
  // a clear state.
  s.workbook.autofilters["sheet1"].columns[0].offset_changed = false;
  ASSERT_TRUE(insert_rows(s, "sheet1", 20, 1));
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.empty());

  ASSERT_TRUE(delete_columns(s, "sheet1", 3, 1));  // the filtered column goes
  // The filter is looked up again after the edit instead of reusing the earlier pointer.
  f = sheet_autofilter(s, "sheet1");
  EXPECT_EQ(f->ref, (CellRect{2, 2, 10, 2}));
  ASSERT_EQ(f->columns.size(), 1u);
  EXPECT_EQ(f->columns[0].col_offset, 0u);
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.contains("sheet1"));

  s.workbook.autofilter_changed_sheets.clear();
  ASSERT_TRUE(delete_rows(s, "sheet1", 1, 20));  // the whole ref goes: so does the autofilter
  // Rows 1 to 20 cover the ref's rows 2 to 10, so no filter is left. The sheet is still marked,
  // which keeps the removal known.
  EXPECT_EQ(sheet_autofilter(s, "sheet1"), nullptr);
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.contains("sheet1"));
}

TEST(RecordShifts, TablesAndValidationsFollowTheEditAndLogTheirChanges) {
  VmState s = new_vm_state();
  FilterColumn filter;
  // Offset 2 in B2:D10 is column D, the one named "Three".
  filter.col_offset = 2;
  TableDef table;
  table.ref = {2, 2, 10, 4};  // B2:D10
  table.auto_filter_ref = table.ref;
  table.autofilter_columns = {filter};
  table.columns = {TableColumn{.name = "One"}, TableColumn{.name = "Two"}, TableColumn{.name = "Three"}};
  // This table is one column wide and lies wholly in column C, so deleting that column removes the
  // table itself.
  TableDef inside_band;
  inside_band.ref = {2, 3, 4, 3};  // C2:C4
  s.workbook.sheet_tables["sheet1"] = {table, inside_band};
  DataValidationRule kept_rule;
  kept_rule.sqref = {{1, 1, 3, 1}};
  DataValidationRule dropped_rule;
  // C1:C5 also lies wholly in the deleted column, while the other rule in A1:A3 is out of reach of
  // the edit.
  dropped_rule.sqref = {{1, 3, 5, 3}};
  s.workbook.sheet_validations["sheet1"] = {kept_rule, dropped_rule};

  ASSERT_TRUE(delete_columns(s, "sheet1", 3, 1));
  const auto& tables = s.workbook.sheet_tables.at("sheet1");
  ASSERT_EQ(tables.size(), 1u);
  const TableDef& t = tables[0];
  EXPECT_EQ(t.ref, (CellRect{2, 2, 10, 3}));
  EXPECT_EQ(t.auto_filter_ref, (CellRect{2, 2, 10, 3}));
  ASSERT_EQ(t.autofilter_columns.size(), 1u);
  EXPECT_EQ(t.autofilter_columns[0].col_offset, 1u);
  EXPECT_TRUE(t.autofilter_columns[0].offset_changed);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[1].name, "Three");
  // The log is compared in order: the lost column, the new refs, then the filter. Moving a filter
  // takes two entries, clearing offset 2 and setting offset 1 with the same criteria, so nothing
  // stays behind at the old offset.
  EXPECT_EQ(t.pending_edits,
            (std::vector<TableEdit>{RemoveColumn{"Two"}, SetRef{{2, 2, 10, 3}}, SetAutoFilterRef{{2, 2, 10, 3}},
                                    ClearFilterColumn{2}, SetFilterColumn{1, filter.criteria}}));
  const auto& rules = s.workbook.sheet_validations.at("sheet1");
  ASSERT_EQ(rules.size(), 1u);
  // The surviving rule did not move and is not flagged. The sheet is marked all the same, because
  // its list of rules became shorter.
  EXPECT_FALSE(rules[0].sqref_changed);
  EXPECT_TRUE(s.workbook.validation_edited_sheets.contains("sheet1"));

  // A row edit before the table still logs its ref; a rule it moves is marked.
  ASSERT_TRUE(insert_rows(s, "sheet1", 1, 1));
  const auto& after = s.workbook.sheet_tables.at("sheet1")[0].pending_edits;
  // Rows 2..10 became 3..11 while the columns stayed at 2..3. Two further entries follow this
  // SetRef in the log, hence the index counted from the end.
  EXPECT_EQ(after[after.size() - 3], (TableEdit{SetRef{{3, 2, 11, 3}}}));
  EXPECT_EQ(s.workbook.sheet_validations.at("sheet1")[0].sqref, (std::vector<CellRect>{{2, 1, 4, 1}}));
  EXPECT_TRUE(s.workbook.sheet_validations.at("sheet1")[0].sqref_changed);
}

TEST(RowColEdits, RecalculationFollowsMovedCellsAndSpillBlocks) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(1));
  cells.set_formula(1, 2, "=A1*2", Value::integer(0));
  cells.set_value(2, 2, Value::integer(100));
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_EQ(cell_text(s, "sheet1", 1, 2), "2");
  ASSERT_TRUE(delete_rows(s, "sheet1", 1, 1));  // the formula goes, the plain 100 moves up to B1
  // A new input in A1 would make the deleted formula yield 6. If B1 showed 6 after the next
  // recalculation, the formula's old place would still be in use.
  ASSERT_TRUE(write_cell_checked(s, "sheet1", 1, 1, Value::integer(3)));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "100");

  // Spill blocks: one moves with its anchor, one the insertion cuts (it stretches over the new
  // rows), then one shrinks with a row deleted below its anchor and one goes with its anchor.
  auto& anchors = s.workbook.formula.spill_anchors["sheet1"];
  // A SpillRect holds height, width, and the anchor's row and column, which repeat the map key.
  // The first block is A5:A6 and the second is C2:C4, so both places have to be updated together.
  anchors = Cow<SpillAnchorMap>::make(SpillAnchorMap{
      {cell_grid::cell_key(5, 1), SpillRect{2, 1, 5, 1}},
      {cell_grid::cell_key(2, 3), SpillRect{3, 1, 2, 3}},
  });
  ASSERT_TRUE(insert_rows(s, "sheet1", 3, 2));
  // Rows go in at 3: the anchor A5 moves to A7 with its height of 2, and C2 stays while its block
  // grows from 3 to 5 rows.
  EXPECT_EQ(*anchors, (SpillAnchorMap{{cell_grid::cell_key(7, 1), SpillRect{2, 1, 7, 1}},
                                      {cell_grid::cell_key(2, 3), SpillRect{5, 1, 2, 3}}}));
  ASSERT_TRUE(delete_rows(s, "sheet1", 3, 1));
  EXPECT_EQ(*anchors, (SpillAnchorMap{{cell_grid::cell_key(6, 1), SpillRect{2, 1, 6, 1}},
                                      {cell_grid::cell_key(2, 3), SpillRect{4, 1, 2, 3}}}));
  ASSERT_TRUE(delete_rows(s, "sheet1", 6, 1));
  // Row 6 held the anchor of the first block, so the entry goes. The other block covers rows 2 to
  // 5 and is not touched.
  EXPECT_EQ(*anchors, (SpillAnchorMap{{cell_grid::cell_key(2, 3), SpillRect{4, 1, 2, 3}}}));
}

// One sheet carrying every record family through a row insertion and a column deletion.
TEST(RowColEdits, EveryRecordFamilyFollowsAnInsertAndADelete) {
  using cell_grid::cell_key;
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  add_sheet(wb, "Other");
  SheetCells& cells = wb.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(4, 2, Value::integer(2));
  cells.set_value(5, 3, Value::integer(3));
  cells.set_formula(1, 4, "=A1+C5+SUM(B4:C6)", Value::integer(0));
  // The two references use different spellings of the sheet name; both must be recognised, and
  // each must keep its own spelling.
  wb.sheets.at("other").set_formula(1, 1, "=Sheet1!B4+sheet1!C5", Value::integer(0));
  wb.workbook_names["far"] = "Sheet1!$C$5";
  wb.workbook_names["bare"] = "=C5";
  wb.sheet_names["sheet1"]["own"] = "=C5";
  // C4:D5 goes through both edits: down to C6:D7, then left to B6:C7. B1:B2 lies above the
  // insertion but is lost with column B.
  wb.merged_ranges["sheet1"] = {{4, 3, 5, 4}, {1, 2, 2, 2}};
  FilterColumn filter;
  // Offset 2 is column C, both in the table over A2:D10 and in the sheet's autofilter over A1:C20,
  // which gets the same FilterColumn. Deleting column B turns it into 1 in each.
  filter.col_offset = 2;
  TableDef table{.name = "T", .display_name = "T", .ref = {2, 1, 10, 4}};
  table.auto_filter_ref = CellRect{2, 1, 10, 4};
  table.autofilter_columns = {filter};
  for (const char* name : {"a", "b", "c", "d"}) table.columns.push_back(TableColumn{.name = name});
  wb.sheet_tables["sheet1"] = {table};
  DataValidationRule rule;
  rule.sqref = {{5, 1, 6, 1}, {3, 3, 3, 3}};
  wb.sheet_validations["sheet1"] = {rule};
  wb.conditional_formats["sheet1"] = {ConditionalFormat{.sqref = {{4, 2, 4, 2}}, .formulas = {"B4>Other!A1"}},
                                      ConditionalFormat{.sqref = {{1, 1, 1, 3}}, .formulas = {"$C$5", "7"}}};
  wb.comment_cells["sheet1"] = {cell_key(1, 1), cell_key(4, 2), cell_key(5, 3)};
  wb.autofilters["sheet1"] = AutoFilter{{1, 1, 20, 3}, {filter}};
  wb.hidden_intervals["sheet1"] = HiddenAxes{{{3, 4}, {10, 10}}, {{2, 2}, {3, 5}}};
  wb.cell_style_indexes["sheet1"] = {{cell_key(1, 1), 1}, {cell_key(4, 2), 2}, {cell_key(5, 3), 3}};
  wb.resolved_number_formats["sheet1"] = {{cell_key(5, 3), "0%"}};
  wb.number_format_edits["sheet1"] = {{cell_key(4, 2), "x"}};
  wb.cell_style_overrides["sheet1"][cell_key(5, 3)].fill_color = "FF0000";
  // C5 takes its style from A1 and survives as B7. D4 itself would survive too, but its source B4
  // is deleted with column B, so that entry has to go.
  wb.style_copies["sheet1"] = {{cell_key(5, 3), cell_key(1, 1)}, {cell_key(4, 4), cell_key(4, 2)}};
  wb.row_default_styles["sheet1"][3].fill_color = "00FF00";
  wb.row_heights["sheet1"] = {{2, 20.0}, {4, 30.0}};
  wb.row_style_indexes["sheet1"] = {{5, 9}};
  wb.column_widths["sheet1"] = {{1, 1, 10.0}, {2, 3, 12.0}, {4, 6, 8.0}};
  wb.column_style_indexes["sheet1"] = {{2, 2, 5}, {3, 4, 6}};
  wb.formula.spill_anchors["sheet1"] =
      Cow<SpillAnchorMap>::make(SpillAnchorMap{{cell_key(10, 5), SpillRect{2, 1, 10, 5}}});

  ASSERT_TRUE(insert_rows(s, "sheet1", 3, 2));
  // Runs on the result of the insertion: the old B4 stands in B6 by now and is lost here, and the
  // old C5 stands in C7 and ends in B7.
  ASSERT_TRUE(delete_columns(s, "sheet1", 2, 1));

  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 7, 2), "3");
  // A1, the moved 3 and the formula remain; the value from B4 is gone with its column.
  EXPECT_EQ(cells.size(), 3u);
  // Step by step: C5 becomes C7 and then B7; B4:C6 becomes B6:C8 and then loses its first column,
  // leaving B6:B8. The formula moves from D1 to C1.
  EXPECT_EQ(cells.formula_at(1, 3), std::optional<std::string_view>("=A1+B7+SUM(B6:B8)"));
  EXPECT_EQ(wb.sheets.at("other").formula_at(1, 1), std::optional<std::string_view>("=Sheet1!#REF!+sheet1!B7"));
  EXPECT_EQ(wb.workbook_names.at("far"), "Sheet1!$B$7");
  EXPECT_EQ(wb.workbook_names.at("bare"), "=C5");
  EXPECT_EQ(wb.sheet_names.at("sheet1").at("own"), "B7");
  EXPECT_EQ(wb.merged_ranges.at("sheet1"), (std::vector<CellRect>{{6, 2, 7, 3}}));

  const TableDef& t = wb.sheet_tables.at("sheet1").at(0);
  EXPECT_EQ(t.ref, (CellRect{2, 1, 12, 3}));
  EXPECT_EQ(t.auto_filter_ref, (CellRect{2, 1, 12, 3}));
  ASSERT_EQ(t.autofilter_columns.size(), 1u);
  EXPECT_EQ(t.autofilter_columns[0].col_offset, 1u);
  EXPECT_TRUE(t.autofilter_columns[0].offset_changed);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[1].name, "c");
  // The insertion logs refs that are still four columns wide, and the deletion logs them again
  // with three. Entries are appended and not merged, and the filter entries appear only with the
  // column edit that changes the offset.
  EXPECT_EQ(t.pending_edits,
            (std::vector<TableEdit>{SetRef{{2, 1, 12, 4}}, SetAutoFilterRef{{2, 1, 12, 4}}, RemoveColumn{"b"},
                                    SetRef{{2, 1, 12, 3}}, SetAutoFilterRef{{2, 1, 12, 3}}, ClearFilterColumn{2},
                                    SetFilterColumn{1, filter.criteria}}));

  // A5:A6 moves down to A7:A8. C3 moves down to C5 and then left to B5.
  EXPECT_EQ(wb.sheet_validations.at("sheet1").at(0).sqref, (std::vector<CellRect>{{7, 1, 8, 1}, {5, 2, 5, 2}}));
  EXPECT_TRUE(wb.sheet_validations.at("sheet1").at(0).sqref_changed);
  EXPECT_TRUE(wb.validation_edited_sheets.contains("sheet1"));
  // The format on B4 goes with column B; the other's ranges and formulas follow as cell formulas do.
  ASSERT_EQ(wb.conditional_formats.at("sheet1").size(), 1u);
  const ConditionalFormat& format = wb.conditional_formats.at("sheet1")[0];
  EXPECT_EQ(format.sqref, (std::vector<CellRect>{{1, 1, 1, 2}}));
  EXPECT_EQ(format.formulas, (std::vector<std::string>{"$B$7", "7"}));
  EXPECT_TRUE(format.sqref_changed && format.formulas_changed);
  EXPECT_EQ(wb.comment_cells.at("sheet1"), (FlatSet<uint64_t>{cell_key(1, 1), cell_key(7, 2)}));
  const AutoFilter& af = wb.autofilters.at("sheet1");
  EXPECT_EQ(af.ref, (CellRect{1, 1, 22, 2}));
  ASSERT_EQ(af.columns.size(), 1u);
  EXPECT_EQ(af.columns[0].col_offset, 1u);
  EXPECT_TRUE(wb.autofilter_changed_sheets.contains("sheet1"));
  // Rows 3..4 begin at the insertion and move whole to 5..6. For the columns, the run 2..2 is
  // deleted and 3..5 moves to 2..4.
  EXPECT_EQ(wb.hidden_intervals.at("sheet1").rows, (std::vector<AxisInterval>{{5, 6}, {12, 12}}));
  EXPECT_EQ(wb.hidden_intervals.at("sheet1").cols, (std::vector<AxisInterval>{{2, 4}}));

  EXPECT_EQ(wb.cell_style_indexes.at("sheet1"), (CellKeyed<uint32_t>{{cell_key(1, 1), 1}, {cell_key(7, 2), 3}}));
  EXPECT_EQ(wb.resolved_number_formats.at("sheet1"), (CellKeyed<std::string>{{cell_key(7, 2), "0%"}}));
  // The sheet's entry is still present for at() to find, but the one edit in it was on the deleted
  // B4.
  EXPECT_TRUE(wb.number_format_edits.at("sheet1").empty());
  ASSERT_EQ(wb.cell_style_overrides.at("sheet1").size(), 1u);
  EXPECT_EQ(wb.cell_style_overrides.at("sheet1").at(cell_key(7, 2)).fill_color, std::optional<std::string>("FF0000"));
  EXPECT_EQ(wb.style_copies.at("sheet1"), (CellKeyed<uint64_t>{{cell_key(7, 2), cell_key(1, 1)}}));
  // A row's default style moves with the row, as its height does.
  EXPECT_EQ(wb.row_default_styles.at("sheet1").size(), 1u);
  EXPECT_TRUE(wb.row_default_styles.at("sheet1").contains(5));
  EXPECT_EQ(wb.row_heights.at("sheet1"), (FlatMap<uint32_t, double>{{2, 20.0}, {6, 30.0}}));
  EXPECT_EQ(wb.row_style_indexes.at("sheet1"), (FlatMap<uint32_t, uint32_t>{{7, 9}}));
  // The runs are turned into tuples so that one comparison covers their bounds and widths. The run
  // 2..3 loses its first column and becomes 2..2, and 4..6 moves to 3..5.
  std::vector<std::tuple<uint32_t, uint32_t, double>> widths;
  for (const ColumnWidthRun& w : wb.column_widths.at("sheet1")) widths.emplace_back(w.first_col, w.last_col, w.width);
  EXPECT_EQ(widths, (std::vector<std::tuple<uint32_t, uint32_t, double>>{{1, 1, 10.0}, {2, 2, 12.0}, {3, 5, 8.0}}));
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> styles;
  for (const ColumnStyleRun& c : wb.column_style_indexes.at("sheet1")) {
    styles.emplace_back(c.first_col, c.last_col, c.style_index);
  }
  EXPECT_EQ(styles, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{2, 3, 6}}));
  // The anchor E10 moves down two rows and left one column to D12. The block keeps its size, as
  // neither edit cuts through it.
  EXPECT_EQ(*wb.formula.spill_anchors.at("sheet1"), (SpillAnchorMap{{cell_key(12, 4), SpillRect{2, 1, 12, 4}}}));
}

// A plan kept across an edit would be trusted by the next incremental recalculation and write the
// formula's value into the cell that now stands at the formula's old place.
TEST(RowColEdits, TheNextRecalculationDoesNotWriteThroughAStalePlan) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(2, 1, Value::integer(5));
  cells.set_formula(2, 2, "=A2*2", Value::integer(0));
  cells.set_value(3, 2, Value::integer(100));
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_EQ(cell_text(s, "sheet1", 2, 2), "10");
  // With A2 at 7 the formula would give 14, so a stale pending entry would put 14 over the 100
  // that moves into B2.
  ASSERT_TRUE(write_value_block(s, "sheet1", 2, 1, {{Value::integer(7)}}));  // B2 pending in the plan
  ASSERT_TRUE(delete_rows(s, "sheet1", 2, 1));  // the formula goes, the plain 100 moves up to B2
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "100");

  // The same on the column axis, with an insertion: the formula moves right, a value lands in its place.
  cells.set_formula(5, 2, "=A5+1", Value::integer(0));
  // A5 has no value yet, so this run builds the plan for the formula in B5 before the input
  // arrives.
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_TRUE(write_value_block(s, "sheet1", 5, 1, {{Value::integer(1)}}));
  ASSERT_TRUE(insert_columns(s, "sheet1", 2, 1));
  // Fills the formula's old place directly in the cell grid, after the column has been inserted.
  cells.set_value(5, 2, Value::integer(50));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(cell_text(s, "sheet1", 5, 2), "50");
  // The pending formula was still recalculated, at its new place: C5 refers to A5, which holds 1,
  // and gives 2.
  EXPECT_EQ(cell_text(s, "sheet1", 5, 3), "2");
}

}  // namespace
}  // namespace vorpane
