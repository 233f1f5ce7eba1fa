// Dynamic-array spills in the recalculation: blocks written beside their formulas, anchors blocked by
// occupied or overlapping targets (and freed again), re-spills into a formula's own block, fixed
// array-formula blocks, cancellation and the restore after any failure.
#include "types/cancellation.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

// MAKEARRAY stands in for SEQUENCE: rows x cols values counting rows.
std::string column_of(int rows) { return "=MAKEARRAY(" + std::to_string(rows) + ", 1, LAMBDA(r, c, r))"; }
std::string row_of(int cols) { return "=MAKEARRAY(1, " + std::to_string(cols) + ", LAMBDA(r, c, c))"; }

class SpillRecalc : public ::testing::Test {
 public:
  VmState s = new_vm_state();

  void formula(uint32_t row, uint32_t col, const std::string& text) {
    ASSERT_TRUE(set_active_cell_formula(s, row, col, text)) << text;
  }
  void put(const char* sheet, uint32_t row, uint32_t col, int64_t v) {
    ASSERT_TRUE(write_value_block(s, sheet, row, col, {{Value::integer(v)}}));
  }
  std::string at(uint32_t row, uint32_t col, const char* sheet = "sheet1") { return cell_text(s, sheet, row, col); }
  SpillAnchorMap anchors(const char* sheet = "sheet1") { return records(s.workbook.formula.spill_anchors, sheet); }
  SpillAnchorMap blocked(const char* sheet = "sheet1") { return records(s.workbook.formula.blocked_spills, sheet); }
  static SpillAnchorMap records(const PerSheet<Cow<SpillAnchorMap>>& map, const char* sheet) {
    auto it = map.find(sheet);
    return it == map.end() || !it->second ? SpillAnchorMap{} : *it->second;
  }
  static SpillAnchorMap one_anchor(uint32_t row, uint32_t col, uint64_t rows, uint64_t cols) {
    return SpillAnchorMap{{cell_grid::cell_key(row, col), SpillRect{rows, cols, row, col}}};
  }
};

TEST_F(SpillRecalc, BlocksFollowTheirShapesAndFeedTheirReaders) {
  formula(1, 1, column_of(3));                                   // A1:A3
  formula(1, 2, "=SUM(A1:A3)");                                  // B1 reads the block
  formula(1, 3, "=MAKEARRAY(2, 2, LAMBDA(r, c, r * 10 + c))+0");  // keeps its shape: C1:D2
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(1, 1), "1");
  EXPECT_EQ(at(2, 1), "2");
  EXPECT_EQ(at(3, 1), "3");
  EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(1, 1), column_of(3));
  EXPECT_FALSE(s.workbook.sheets.at("sheet1").has_formula(2, 1));
  EXPECT_EQ(at(1, 2), "6");
  EXPECT_EQ((std::vector<std::string>{at(1, 3), at(1, 4), at(2, 3), at(2, 4), at(1, 5)}),
            (std::vector<std::string>{"11", "12", "21", "22", "absent"}));
  SpillAnchorMap expected = one_anchor(1, 1, 3, 1);
  expected.emplace(cell_grid::cell_key(1, 3), SpillRect{2, 2, 1, 3});
  EXPECT_EQ(anchors(), expected);
  EXPECT_TRUE(s.workbook.formula.spill_candidates.empty());
}

TEST_F(SpillRecalc, AnOccupiedTargetBlocksItsAnchorUntilItIsFree) {
  struct Case {
    const char* what;
    void (*fill)(SpillRecalc&);
  };
  const Case cases[] = {
      {"a value", [](SpillRecalc& t) { t.put("sheet1", 3, 1, 7); }},
      {"a formula whose value is Empty", [](SpillRecalc& t) { t.formula(3, 1, "=Z99"); }},
  };
  for (const Case& c : cases) {
    s = new_vm_state();
    formula(1, 3, column_of(2));  // C1:C2 spills
    c.fill(*this);
    formula(1, 1, column_of(3));  // A1:A3 meets A3
    ASSERT_TRUE(vm_recalculate(s)) << c.what;
    EXPECT_EQ(at(1, 1), "#SPILL!") << c.what;
    EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(1, 1), column_of(3)) << c.what;
    EXPECT_EQ(at(2, 1), "absent") << c.what;
    EXPECT_EQ(at(2, 3), "2") << c.what;
    EXPECT_EQ(anchors(), one_anchor(1, 3, 2, 1)) << c.what;
    EXPECT_EQ(blocked(), one_anchor(1, 1, 3, 1)) << c.what;
  }
  // Freed: the anchor spills at the next recalculation.
  ASSERT_TRUE(write_value_block(s, "sheet1", 3, 1, {{Value()}}));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(3, 1), "3");
  EXPECT_TRUE(blocked().empty());

  // A block spilled before is cleared when its anchor is blocked later.
  s = new_vm_state();
  put("sheet1", 1, 4, 3);
  formula(1, 1, "=MAKEARRAY(D1, 1, LAMBDA(r, c, r))");  // A1:A3
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(3, 1), "3");
  put("sheet1", 5, 1, 9);
  put("sheet1", 1, 4, 5);  // A1:A5 now, and A5 is in use
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1), at(3, 1), at(5, 1)}),
            (std::vector<std::string>{"#SPILL!", "absent", "absent", "9"}));
  EXPECT_TRUE(anchors().empty());

  // A value written into a spilled cell blocks the spill at once.
  s = new_vm_state();
  formula(1, 1, column_of(3));
  put("sheet1", 2, 1, 5);
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1), at(3, 1)}),
            (std::vector<std::string>{"#SPILL!", "5", "absent"}));
  EXPECT_EQ(blocked(), one_anchor(1, 1, 3, 1));
}

TEST_F(SpillRecalc, AFormulaSpillsAgainOverItsOwnBlock) {
  put("sheet1", 1, 3, 3);
  formula(1, 1, "=MAKEARRAY(C1, 1, LAMBDA(r, c, r * 10))");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(3, 1), "30");

  // Smaller: the old block's cells are removed; larger: they do not count as occupied.
  put("sheet1", 1, 3, 2);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1), at(3, 1)}), (std::vector<std::string>{"10", "20", "absent"}));
  EXPECT_EQ(anchors(), one_anchor(1, 1, 2, 1));
  put("sheet1", 1, 3, 4);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(4, 1), "40");
  EXPECT_EQ(anchors(), one_anchor(1, 1, 4, 1));

  // Not evaluated again: the block stays as it is.
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(anchors(), one_anchor(1, 1, 4, 1));
  EXPECT_EQ(at(4, 1), "40");

  // One element: the anchor alone, no block.
  put("sheet1", 1, 3, 1);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1)}), (std::vector<std::string>{"10", "absent"}));
  EXPECT_TRUE(anchors().empty());
}

TEST_F(SpillRecalc, OfOverlappingBlocksTheLaterAnchorIsBlocked) {
  // Row-major anchors: B1 (3 down), E1 (3 down), D2 (2 across, meets E1's block at E2), A3 (2
  // across, meets B1's block at B3). D2 and A3 come later than the blocks they meet.
  s.workbook.formula.spill_candidates.clear();
  auto& cells = s.workbook.sheets.at("sheet1");
  const std::vector<std::pair<uint32_t, uint32_t>> at_cells{{1, 2}, {1, 5}, {2, 4}, {3, 1}};
  const std::vector<std::string> texts{column_of(3), column_of(3), row_of(2), row_of(2)};
  for (size_t i = 0; i < at_cells.size(); ++i) cells.set_formula(at_cells[i].first, at_cells[i].second, texts[i], Value());
  s.flags.formulas_changed = true;
  s.flags.recalc_maps_in_step = false;
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ((std::vector<std::string>{at(3, 2), at(2, 5), at(2, 4), at(3, 1)}),
            (std::vector<std::string>{"3", "2", "#SPILL!", "#SPILL!"}));
  SpillAnchorMap expected = one_anchor(1, 2, 3, 1);
  expected.emplace(cell_grid::cell_key(1, 5), SpillRect{3, 1, 1, 5});
  EXPECT_EQ(anchors(), expected);
}

TEST_F(SpillRecalc, SheetsInTabOrderAcrossSheetsWithTheActiveSheetKept) {
  add_sheet(s.workbook, "Data");
  add_sheet(s.workbook, "Summary");
  s.workbook.sheet_order.insert(s.workbook.sheet_order.begin() + 1, "ghost");  // no such sheet: skipped
  s.workbook.active_sheet = "summary";
  // Summary!A1 reads its size from Data; Data!C1 reads a spilled cell of Summary.
  put("data", 1, 2, 3);
  formula(1, 1, "=MAKEARRAY(Data!B1, 1, LAMBDA(r, c, r))");
  s.workbook.active_sheet = "data";
  formula(1, 3, "=Summary!A2*10");
  s.workbook.active_sheet = "sheet1";
  formula(1, 1, row_of(2));

  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_EQ(at(1, 2), "2");
  EXPECT_EQ(at(3, 1, "summary"), "3");
  EXPECT_EQ(at(1, 3, "data"), "20");
  EXPECT_EQ(anchors("summary"), one_anchor(1, 1, 3, 1));
}

TEST_F(SpillRecalc, AFixedBlockShowsTheResultWithoutSpilling) {
  // A file's array formula over A1:B3 with a 2x1 result, and a one-cell one in D1.
  auto& cells = s.workbook.sheets.at("sheet1");
  cells.set_formula(1, 1, "=MAKEARRAY(2, 1, LAMBDA(r, c, r))", Value());
  cells.set_formula(1, 4, column_of(3), Value());
  auto& fixed = s.workbook.formula.array_formulas["sheet1"].mut();
  fixed.insert_or_assign(cell_grid::cell_key(1, 1), SpillRect{3, 2, 1, 1});
  fixed.insert_or_assign(cell_grid::cell_key(1, 4), SpillRect{1, 1, 1, 4});
  s.flags.formulas_changed = true;
  s.flags.recalc_maps_in_step = false;
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(1, 2), at(2, 1), at(2, 2), at(3, 1), at(3, 2)}),
            (std::vector<std::string>{"1", "1", "2", "2", "#N/A", "#N/A"}));
  EXPECT_EQ((std::vector<std::string>{at(1, 4), at(2, 4)}), (std::vector<std::string>{"1", "absent"}));
  EXPECT_TRUE(anchors().empty());
}

TEST_F(SpillRecalc, FailureOnALaterSheetRestoresTheState) {
  add_sheet(s.workbook, "Two");
  put("sheet1", 1, 3, 3);
  formula(1, 1, "=MAKEARRAY(C1, 1, LAMBDA(r, c, r))");  // sheet1 spills A1:A3 at entry
  put("sheet1", 1, 3, 4);
  s.workbook.active_sheet = "two";
  // A reference text that is fine at entry and too large once its cell changes.
  ASSERT_TRUE(write_value_block(s, "two", 1, 3, {{Value::str("A5")}}));
  formula(1, 1, "=INDIRECT(C1)");
  ASSERT_TRUE(write_value_block(s, "two", 1, 3, {{Value::str("A1:B1000000")}}));
  s.workbook.active_sheet = "sheet1";
  auto r = vm_recalculate_with_spills(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "INDIRECT: range too large (maximum is 1,000,000 cells)");
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(3, 1), at(4, 1)}), (std::vector<std::string>{"1", "3", "absent"}));
  EXPECT_EQ(anchors(), one_anchor(1, 1, 3, 1));
}

TEST_F(SpillRecalc, CancellationAndTheSheetsEdge) {
  put("sheet1", 1, 3, 3);
  formula(1, 1, "=MAKEARRAY(C1, 1, LAMBDA(r, c, r))");
  put("sheet1", 1, 3, 4);
  s.run.cancellation = new_cancellation_flag();
  s.run.cancellation->cancel();
  auto r = vm_recalculate_with_spills(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELED: workbook recalculation was canceled");
  EXPECT_EQ(at(4, 1), "absent");
  s.run.cancellation = nullptr;

  // A block that would leave the sheet's last row is blocked.
  s = new_vm_state();
  formula(1048575, 1, column_of(3));
  EXPECT_EQ(at(1048575, 1), "#SPILL!");
  EXPECT_EQ(at(1048576, 1), "absent");
  formula(1048574, 2, column_of(3));
  EXPECT_EQ(at(1048576, 2), "3");
}

}  // namespace
}  // namespace vorpane
