/*
 * Checks the per-sheet layout records of a workbook: merged ranges, hidden rows and columns, and
 * explicit sizes. Each test starts from a new VM state and works on its "sheet1", either through
 * the merge functions or by writing the stored intervals and sizes directly and reading them back
 * through the query functions. Steps within a test build on each other, so reordering them changes
 * the expected lists and messages.
 */
#include "vm/vm_state.h"
#include "workbook/hidden_lines.h"
#include "workbook/sheet_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

CellRect rect(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) { return CellRect{r1, c1, r2, c2}; }

TEST(Merges, OverlapTouchOrderAndUnmerge) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  ASSERT_TRUE(merge_cells_range(wb, "sheet1", rect(1, 2, 1, 3)));  // B1:C1
  auto overlap = merge_cells_range(wb, "sheet1", rect(1, 3, 1, 4));
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error(), "merge C1:D1 would overlap an existing merge B1:C1");
  // An identical range counts as an overlap too, so merging twice is an error and not a silent
  // success.
  EXPECT_EQ(merge_cells_range(wb, "sheet1", rect(1, 2, 1, 3)).error(), "merge B1:C1 would overlap an existing merge B1:C1");
  EXPECT_EQ(merge_cells_range(wb, "sheet1", rect(5, 5, 5, 5)).error(), "a merge must span at least 2 cells");
  ASSERT_TRUE(merge_cells_range(wb, "sheet1", rect(2, 2, 3, 3)));  // B2:C3 touches B1:C1 along an edge
  ASSERT_TRUE(merge_cells_range(wb, "sheet1", rect(1, 7, 1, 8)));
  // The list keeps the order of merging, not of position: B2:C3 comes before G1:H1 although it
  // starts a row lower.
  EXPECT_EQ(sheet_merged_ranges(wb, "sheet1"), (std::vector<CellRect>{rect(1, 2, 1, 3), rect(2, 2, 3, 3), rect(1, 7, 1, 8)}));

  // Only an exact match unmerges; the others keep their order.
  EXPECT_EQ(unmerge_cells_range(wb, "sheet1", rect(2, 2, 2, 3)).error(), "no merge found at B2:C2 on sheet 'sheet1'");
  EXPECT_EQ(unmerge_cells_range(wb, "other", rect(2, 2, 2, 3)).error(), "no merge found at B2:C2 on sheet 'other'");
  ASSERT_TRUE(unmerge_cells_range(wb, "sheet1", rect(1, 2, 1, 3)));
  EXPECT_EQ(sheet_merged_ranges(wb, "sheet1"), (std::vector<CellRect>{rect(2, 2, 3, 3), rect(1, 7, 1, 8)}));
}

TEST(HiddenLines, NumbersAreAscendingUniqueAndWithinTheGrid) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  EXPECT_TRUE(hidden_row_numbers(wb, "sheet1").empty());
  wb.hidden_intervals["sheet1"].rows = {{4, 7}, {2, 5}, {9, 8}};  // overlapping, and one reversed
  EXPECT_EQ(hidden_row_numbers(wb, "sheet1"), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
  set_row_hidden_flag(wb, "sheet1", 4, false);
  // Showing row 4 trims {4, 7} to {5, 7} and splits {2, 5} into {2, 3} and {5, 5}; overlaps are
  // not joined and the reversed pair stays.
  EXPECT_EQ(wb.hidden_intervals["sheet1"].rows, (std::vector<AxisInterval>{{5, 7}, {2, 3}, {5, 5}, {9, 8}}));

  // A hostile loaded interval reaching to the last 32-bit number reports only the grid's lines.
  wb.hidden_intervals["sheet1"].cols = {{16383, 4294967295u}, {0, 1}};
  // Column 0 is dropped because numbering starts at 1, and the result ascends although the higher
  // interval is stored first.
  EXPECT_EQ(hidden_column_numbers(wb, "sheet1"), (std::vector<uint32_t>{1, 16383, 16384}));
  wb.hidden_intervals["sheet1"].rows = {{1048575, 4294967295u}};
  EXPECT_EQ(hidden_row_numbers(wb, "sheet1"), (std::vector<uint32_t>{1048575, 1048576}));
}

TEST(Layout, ExplicitHeightsAndWidths) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  EXPECT_EQ(explicit_row_height(wb, "sheet1", 1), std::nullopt);
  wb.row_heights["sheet1"][3] = 21.5;
  wb.column_widths["sheet1"] = {{2, 4, 12.0}, {3, 6, 30.0}};
  EXPECT_EQ(explicit_row_height(wb, "sheet1", 3), 21.5);
  EXPECT_EQ(explicit_row_height(wb, "sheet1", 4), std::nullopt);
  // Column 3 lies in both 2-4 and 3-6, so stored order decides.
  EXPECT_EQ(explicit_column_width(wb, "sheet1", 3), 12.0);  // the first range that holds it
  EXPECT_EQ(explicit_column_width(wb, "sheet1", 6), 30.0);
  EXPECT_EQ(explicit_column_width(wb, "sheet1", 1), std::nullopt);
}

}  // namespace
}  // namespace vorpane
