// Recalculation with dynamic-array spills: blocks written beside their formulas, anchors blocked by
// occupied or overlapping targets, re-spills into a formula's own block, empty results,
// cancellation and the restore after any failure.
#include "types/cancellation.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <random>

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
  SpillAnchorMap anchors(const char* sheet = "sheet1") {
    auto it = s.workbook.formula.spill_anchors.find(sheet);
    return it == s.workbook.formula.spill_anchors.end() || !it->second ? SpillAnchorMap{} : *it->second;
  }
  static SpillAnchorMap one_anchor(uint32_t row, uint32_t col, uint64_t rows, uint64_t cols) {
    return SpillAnchorMap{{cell_grid::cell_key(row, col), SpillRect{rows, cols, row, col}}};
  }
};

TEST_F(SpillRecalc, BlocksFollowTheirShapesAndFeedTheirReaders) {
  formula(1, 1, column_of(3));                                   // A1:A3
  formula(1, 2, "=SUM(A1:A3)");                                  // B1 reads the block
  formula(1, 3, "=MAKEARRAY(2, 2, LAMBDA(r, c, r * 10 + c))+0");  // keeps its shape: C1:D2
  ASSERT_TRUE(vm_recalculate_with_spills(s));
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
  EXPECT_TRUE(s.flags.occupancy_index_stale);

  // Vm.recalculate-style runs never spill: an evaluated Array stays whole in its cell.
  formula(5, 1, column_of(2));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at(5, 1), "array[2]");
  EXPECT_EQ(at(6, 1), "absent");
}

TEST_F(SpillRecalc, AnOccupiedTargetLeavesItsAnchorRefAndTheRestSpills) {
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
    formula(1, 1, column_of(3));  // A1:A3 meets A3
    c.fill(*this);
    ASSERT_TRUE(vm_recalculate_with_spills(s)) << c.what;
    EXPECT_EQ(at(1, 1), "#REF!") << c.what;
    EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(1, 1), column_of(3)) << c.what;
    EXPECT_EQ(at(2, 1), "absent") << c.what;
    EXPECT_EQ(at(2, 3), "2") << c.what;
    EXPECT_EQ(anchors(), one_anchor(1, 3, 2, 1)) << c.what;
  }
  // A block spilled before is cleared when its anchor is blocked later.
  s = new_vm_state();
  put("sheet1", 1, 4, 3);
  formula(1, 1, "=MAKEARRAY(D1, 1, LAMBDA(r, c, r))");  // A1:A3
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(3, 1), "3");
  put("sheet1", 1, 4, 5);  // A1:A5 now, and A5 is in use
  put("sheet1", 5, 1, 9);
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1), at(3, 1), at(5, 1)}),
            (std::vector<std::string>{"#REF!", "absent", "absent", "9"}));
  EXPECT_TRUE(anchors().empty());
}

TEST_F(SpillRecalc, AFormulaSpillsAgainOverItsOwnBlock) {
  put("sheet1", 1, 3, 3);
  formula(1, 1, "=MAKEARRAY(C1, 1, LAMBDA(r, c, r * 10))");
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(3, 1), "30");

  // Smaller: the old block's cells are removed; larger: they do not count as occupied.
  put("sheet1", 1, 3, 2);
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ((std::vector<std::string>{at(1, 1), at(2, 1), at(3, 1)}), (std::vector<std::string>{"10", "20", "absent"}));
  EXPECT_EQ(anchors(), one_anchor(1, 1, 2, 1));
  put("sheet1", 1, 3, 4);
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(4, 1), "40");
  EXPECT_EQ(anchors(), one_anchor(1, 1, 4, 1));

  // Not evaluated again: the anchor holds one value, is no candidate, and its block stays.
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(anchors(), one_anchor(1, 1, 4, 1));
  EXPECT_EQ(at(4, 1), "40");

  // An empty result empties the anchor's value, keeps its formula and drops the block.
  s.workbook.sheets.at("sheet1").replace_value(1, 1, Value::array({}));
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(1, 1), "empty");
  EXPECT_TRUE(s.workbook.sheets.at("sheet1").has_formula(1, 1));
  EXPECT_EQ(at(2, 1), "absent");
  EXPECT_TRUE(anchors().empty());
}

TEST_F(SpillRecalc, OfOverlappingBlocksTheLaterAnchorIsBlocked) {
  // Row-major anchors: B1 (3 down), E1 (3 down), D2 (2 across, meets E1's block at E2), A3 (2
  // across, meets B1's block at B3). D2 and A3 come later than the blocks they meet.
  formula(1, 2, column_of(3));
  formula(1, 5, column_of(3));
  formula(2, 4, row_of(2));
  formula(3, 1, row_of(2));
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ((std::vector<std::string>{at(3, 2), at(2, 5), at(2, 4), at(3, 1)}),
            (std::vector<std::string>{"3", "2", "#REF!", "#REF!"}));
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

TEST_F(SpillRecalc, FailureOnALaterSheetRestoresEarlierSpills) {
  add_sheet(s.workbook, "Two");
  formula(1, 1, column_of(3));  // sheet1 spills first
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
  EXPECT_EQ(at(1, 1), "array[3]");
  EXPECT_EQ(at(2, 1), "absent");
  EXPECT_TRUE(anchors().empty());
}

TEST_F(SpillRecalc, CancellationAndCoordinateBounds) {
  formula(1, 1, column_of(3));
  s.run.cancellation = new_cancellation_flag();
  s.run.cancellation->cancel();
  auto r = vm_recalculate_with_spills(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELED: workbook recalculation was canceled");
  EXPECT_EQ(at(2, 1), "absent");
  s.run.cancellation = nullptr;

  // Blocks are bounded by the 32-bit coordinate space only, not by the sheet's grid.
  s = new_vm_state();
  formula(1048576, 1, column_of(3));
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(1048578, 1), "3");
  // An Array left in the last row of the coordinate space (no recalculation evaluates it here).
  // Its block would leave that space: the anchor is blocked.
  s.workbook.sheets.at("sheet1").set_formula(4294967295u, 1, column_of(2), Value::array({Value(), Value()}));
  ASSERT_TRUE(vm_recalculate_with_spills(s));
  EXPECT_EQ(at(4294967295u, 1), "#REF!");
  EXPECT_EQ(at(1048578, 1), "3");
}

// The counting search names the same pair as the scan of every pair, i outer and j inner, on
// random layouts dense enough to overlap often, sparse enough not to always.
TEST(SpillOverlap, SameFirstPairAsThePairScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<CellRect> blocks;
    const int n = 2 + round % 12;
    for (int k = 0; k < n; ++k) {
      const uint32_t r = 1 + rng() % 40;
      const uint32_t c = 1 + rng() % 40;
      blocks.push_back(CellRect{r, c, r + static_cast<uint32_t>(rng() % 6), c + static_cast<uint32_t>(rng() % 6)});
    }
    std::optional<std::pair<size_t, size_t>> expected;
    for (size_t i = 0; i < blocks.size() && !expected; ++i) {
      for (size_t j = i + 1; j < blocks.size() && !expected; ++j) {
        const CellRect& a = blocks[i];
        const CellRect& b = blocks[j];
        if (b.first_row <= a.last_row && a.first_row <= b.last_row && a.first_col <= b.last_col &&
            b.first_col <= a.last_col) {
          expected = std::make_pair(i, j);
        }
      }
    }
    EXPECT_EQ(first_overlapping_pair(blocks), expected) << "round " << round;
  }
  // The extremes of the coordinate space.
  const std::vector<CellRect> edge{{4294967295u, 1, 4294967295u, 4294967295u}, {1, 4294967295u, 4294967295u, 4294967295u}};
  EXPECT_EQ(first_overlapping_pair(edge), std::make_pair(size_t{0}, size_t{1}));
}

}  // namespace
}  // namespace vorpane
