#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/range_move.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

std::string formula_of(const VmState& s, uint32_t row, uint32_t col) {
  auto text = s.workbook.sheets.at("sheet1").formula_at(row, col);
  return text ? std::string(*text) : "-";
}

uint64_t key(uint32_t row, uint32_t col) { return cell_grid::cell_key(row, col); }

TEST(RangeMove, CellsFormulasMergesAndCellRecordsFollowTheRectangle) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(2, 2, Value::integer(2));
  cells.set_formula(5, 2, "=A1+B2", Value::integer(3));
  cells.set_formula(10, 1, " =SUM(A1:B2)+Other!A1+C9", Value::integer(3));
  cells.set_formula(3, 3, "=B2*2", Value::integer(4));  // moves itself and follows its precedent
  cells.set_formula(7, 7, "=SUM(", Value::integer(0));  // does not parse: left alone
  s.workbook.merged_ranges["sheet1"] = {{1, 1, 1, 2}, {2, 5, 6, 6}};
  s.workbook.cell_style_indexes["sheet1"] = {{key(1, 1), 7}, {key(2, 1), 8}, {key(9, 9), 9}};
  s.workbook.number_format_edits["sheet1"] = {{key(3, 3), "0.0"}};
  // A copy outside the rectangle copying from inside it, and one inside copying from outside.
  s.workbook.style_copies["sheet1"] = {{key(9, 9), key(2, 2)}, {key(1, 2), key(9, 9)}};
  s.workbook.append_cursor["sheet1"] = 11;

  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{1, 1, 3, 3}, 2, 1));

  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 2), "2");
  EXPECT_EQ(formula_of(s, 5, 2), "=A2+B3");
  EXPECT_EQ(formula_of(s, 10, 1), "=SUM(A2:B3)+Other!A1+C9");
  EXPECT_EQ(formula_of(s, 4, 3), "=B3*2");
  EXPECT_EQ(cell_text(s, "sheet1", 4, 3), "4");  // cached values wait for the next recalculation
  EXPECT_EQ(formula_of(s, 7, 7), "=SUM(");
  EXPECT_EQ(s.workbook.merged_ranges.at("sheet1"), (std::vector<CellRect>{{2, 5, 6, 6}, {2, 1, 2, 2}}));
  EXPECT_EQ(s.workbook.cell_style_indexes.at("sheet1"),
            (CellKeyed<uint32_t>{{key(2, 1), 7}, {key(3, 1), 8}, {key(9, 9), 9}}));
  EXPECT_EQ(s.workbook.number_format_edits.at("sheet1"), (CellKeyed<std::string>{{key(4, 3), "0.0"}}));
  EXPECT_EQ(s.workbook.style_copies.at("sheet1"), (CellKeyed<uint64_t>{{key(9, 9), key(3, 2)}, {key(2, 2), key(9, 9)}}));
  EXPECT_FALSE(s.workbook.append_cursor.contains("sheet1"));
}

TEST(RangeMove, DestinationCellsAndOverlappingMoves) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  // A2 holds no cell, so C2 keeps its value; A3 holds a stored Empty, so C3 is replaced by it.
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(3, 1, Value());
  cells.set_value(2, 3, Value::integer(20));
  cells.set_value(3, 3, Value::integer(30));
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{1, 1, 3, 1}, 1, 3));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 3), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 3), "20");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 3), "empty");
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(cell_text(s, "sheet1", r, 1), "absent");
  EXPECT_FALSE(can_undo(s));  // a move takes no undo point

  // Overlapping source and destination: C1:C3 down by one.
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{1, 3, 3, 3}, 2, 3));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 3), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 3), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 3), "20");
  EXPECT_EQ(cell_text(s, "sheet1", 4, 3), "empty");

  // No movement: nothing changes, not even the append cursor.
  s.workbook.append_cursor["sheet1"] = 9;
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{2, 3, 4, 3}, 2, 3));
  EXPECT_EQ(s.workbook.append_cursor.at("sheet1"), 9u);
}

TEST(RangeMove, AmbiguousShapesAreRefusedBeforeAnyChange) {
  struct Case {
    std::string formula;             // at Z100, or empty for none
    std::vector<CellRect> merges;
    std::string sheet = "sheet1";
    std::string message;
  };
  const CellRect source{1, 1, 3, 3};  // A1:C3, moved to A5
  const std::vector<Case> cases = {
      {"=SUM(A1:A5)", {}, "sheet1", msg_move_reference_corner(source)},
      {"=SUM(Sheet1!C3:D3)", {}, "sheet1", msg_move_reference_corner(source)},
      {"", {{3, 3, 3, 4}}, "sheet1", msg_move_merge_partial({3, 3, 3, 4})},
      {"", {{1, 1, 1, 2}, {5, 2, 5, 5}}, "sheet1", msg_move_merge_overlap({5, 1, 5, 2})},
      // Formulas are checked before merges.
      {"=SUM(A1:A5)", {{3, 3, 3, 4}}, "sheet1", msg_move_reference_corner(source)},
      {"", {}, "nowhere", msg_move_unknown_sheet("nowhere")},
  };
  EXPECT_EQ(msg_move_reference_corner(source),
            "cannot move A1:C3: a range reference has exactly one corner inside the moved area, and real Excel's "
            "behavior for this shape is unconfirmed -- move rejected rather than guessed at (see "
            "docs/design/move-range.md)");
  for (const Case& c : cases) {
    VmState s = new_vm_state();
    SheetCells& cells = s.workbook.sheets.at("sheet1");
    cells.set_value(1, 1, Value::integer(1));
    cells.set_formula(2, 2, "=A1", Value::integer(1));
    if (!c.formula.empty()) cells.set_formula(100, 26, c.formula, Value::integer(0));
    if (!c.merges.empty()) s.workbook.merged_ranges["sheet1"] = c.merges;
    s.workbook.append_cursor["sheet1"] = 4;
    auto out = move_range_cells(s, c.sheet, source, 5, 1);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
    EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
    EXPECT_EQ(formula_of(s, 2, 2), "=A1");
    if (!c.merges.empty()) EXPECT_EQ(s.workbook.merged_ranges.at("sheet1"), c.merges);
    // The moved sheet's append cursor is dropped also when the move is refused.
    EXPECT_EQ(s.workbook.append_cursor.contains("sheet1"), c.sheet != "sheet1");
  }
}

TEST(RangeMove, RecalculationFollowsTheMovedFormulasAndSpillBlocks) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::integer(5));
  cells.set_formula(1, 2, "=A1*2", Value::integer(0));
  cells.set_value(5, 3, Value::integer(100));
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_EQ(cell_text(s, "sheet1", 1, 2), "10");
  // A tracked write makes the formula pending in the sheet's plan.
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, {{Value::integer(7)}}));
  // The formula leaves B1 and a plain value takes its place.
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{1, 2, 1, 2}, 3, 2));
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{5, 3, 5, 3}, 1, 2));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "100");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 2), "14");

  // A block inside the moved rectangle moves with it; one whose anchor moves without its whole
  // block is cleared (the formula spreads anew where it lands), and so is one whose anchor the moved
  // block covers; one whose other cells it covers is blocked, as a write there would block it; one
  // elsewhere stays.
  auto& anchors = s.workbook.formula.spill_anchors["sheet1"];
  anchors = Cow<SpillAnchorMap>::make(SpillAnchorMap{
      {key(10, 1), SpillRect{2, 2, 10, 1}},
      {key(11, 3), SpillRect{1, 2, 11, 3}},
      {key(20, 2), SpillRect{2, 1, 20, 2}},
      {key(17, 2), SpillRect{3, 1, 17, 2}},
      {key(30, 1), SpillRect{1, 1, 30, 1}},
  });
  ASSERT_TRUE(move_range_cells(s, "sheet1", CellRect{10, 1, 12, 3}, 19, 1));
  EXPECT_EQ(*anchors, (SpillAnchorMap{{key(19, 1), SpillRect{2, 2, 19, 1}}, {key(30, 1), SpillRect{1, 1, 30, 1}}}));
  EXPECT_EQ(*s.workbook.formula.blocked_spills.at("sheet1"), (SpillAnchorMap{{key(17, 2), SpillRect{3, 1, 17, 2}}}));
}

}  // namespace
}  // namespace vorpane
