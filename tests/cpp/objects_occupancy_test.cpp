// The occupancy index behind Range.End: its answers against a plain scan of the cells through a
// long mix of writes the index is told about, writes it is not, bulk edits, activation and undo;
// and which of them refresh it cell by cell instead of rebuilding it.
#include "workbook_test_util.h"

#include "vm/objects/occupancy_search.h"
#include "vm/objects/range_values.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vorpane {
namespace {

SheetCells& active_cells(VmState& state) { return state.workbook.sheets.at(state.workbook.active_sheet); }

bool occupied(VmState& state, LineAxis axis, uint32_t line, uint32_t position) {
  const SheetCells& cells = active_cells(state);
  return axis == LineAxis::Column ? cell_occupied(cells, position, line) : cell_occupied(cells, line, position);
}

// What the search must give, by walking the line cell by cell. The cells the test writes lie well
// within the first kWalkLimit positions, so a walk past them has met the grid's edge.
constexpr uint32_t kWalkLimit = 64;

uint32_t scan_end(VmState& state, LineAxis axis, uint32_t line, uint32_t start, bool forward) {
  const uint32_t last = axis == LineAxis::Column ? kGridLastRow : kGridLastColumn;
  if (forward ? start >= last : start <= 1) return start;
  auto step = [&](uint32_t p) { return forward ? p + 1 : p - 1; };
  auto at_edge = [&](uint32_t p) { return forward ? p >= kWalkLimit : p <= 1; };
  uint32_t p = start;
  if (occupied(state, axis, line, p) && occupied(state, axis, line, step(p))) {
    while (!at_edge(p) && occupied(state, axis, line, step(p))) p = step(p);
    return p;
  }
  for (p = step(p); !at_edge(p); p = step(p)) {
    if (occupied(state, axis, line, p)) return p;
  }
  if (occupied(state, axis, line, p)) return p;
  return forward ? last : 1;
}

TEST(OccupancyIndex, AnswersAsAScanThroughEveryKindOfChange) {
  VmState state = new_vm_state();
  add_sheet(state.workbook, "other");
  std::mt19937 random(7);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n) + 1; };
  auto some_value = [&]() {
    switch (random() % 4) {
      case 0: return Value::empty();  // clears the cell's occupancy
      case 1: return Value::str("");  // occupied
      default: return Value::integer(pick(9));
    }
  };
  for (int step = 0; step < 4000; ++step) {
    const uint32_t row = pick(24);
    const uint32_t col = pick(12);
    switch (random() % 10) {
      case 0:
      case 1:
      case 2:
        ASSERT_TRUE(set_active_sheet_cell(state, row, col, some_value()));
        break;
      case 3:
        ASSERT_TRUE(range_write_array(state, state.workbook.active_sheet,
                                      CellRect{row, col, row + pick(3) - 1, col + pick(3) - 1}, some_value()));
        break;
      case 4:  // a change made straight to the cells, which nobody reports
        if (random() % 2 == 0) {
          active_cells(state).set_value(row, col, Value::integer(1));
        } else {
          active_cells(state).erase(row, col);
        }
        break;
      case 5:
        ASSERT_TRUE(range_clear(state, state.workbook.active_sheet, CellRect{row, col, row + 5, col + 5}, true));
        break;
      case 6:
        ASSERT_TRUE(write_cell_checked(state, state.workbook.active_sheet == "other" ? "sheet1" : "other", row, col,
                                       Value::integer(2)));
        break;
      case 7:
        if (random() % 8 == 0) {
          ASSERT_TRUE(activate_sheet(state, state.workbook.active_sheet == "other" ? "sheet1" : "other"));
        }
        break;
      case 8:
        if (random() % 4 == 0) undo_edit(state);
        break;
      default: {  // queries in all four directions
        const uint32_t start = pick(26);
        const uint32_t line = pick(26);
        for (LineAxis axis : {LineAxis::Column, LineAxis::Row}) {
          for (bool forward : {false, true}) {
            ASSERT_EQ(*range_end(state, axis, line, start, forward), scan_end(state, axis, line, start, forward))
                << "step " << step << (forward ? " forward" : " backward");
          }
        }
      }
    }
  }
}

TEST(OccupancyIndex, SingleCellWritesAreAppliedWithoutARebuild) {
  VmState state = new_vm_state();
  ASSERT_TRUE(range_write_array(state, "sheet1", CellRect{1, 3, 100, 40}, Value::integer(1)));
  EXPECT_EQ(*range_end(state, LineAxis::Column, 1, 1000, false), 1u);  // builds the index
  EXPECT_FALSE(state.flags.occupancy_index_stale);

  // A written cell waits for the next query, which looks at it alone.
  ASSERT_TRUE(set_active_sheet_cell(state, 5, 1, Value::integer(1)));
  ASSERT_TRUE(range_write_array(state, "sheet1", CellRect{6, 1, 6, 1}, Value::integer(1)));
  EXPECT_FALSE(state.flags.occupancy_index_stale);
  EXPECT_EQ(state.occupancy.pending.size(), 2u);
  EXPECT_EQ(*range_end(state, LineAxis::Column, 1, 1000, false), 6u);
  EXPECT_EQ(*range_end(state, LineAxis::Column, 1, 5, true), 6u);
  EXPECT_TRUE(state.occupancy.pending.empty());
  ASSERT_TRUE(set_active_sheet_cell(state, 6, 1, Value::empty()));
  EXPECT_EQ(*range_end(state, LineAxis::Column, 1, 1000, false), 5u);
  EXPECT_EQ(*range_end(state, LineAxis::Row, 6, 2, false), 1u);

  // Beyond the limit of waiting cells, or after a block write, the next query rebuilds.
  for (uint32_t r = 1; r <= kOccupancyPendingLimit + 1; ++r) {
    ASSERT_TRUE(set_active_sheet_cell(state, 200 + r, 2, Value::integer(1)));
  }
  EXPECT_TRUE(state.flags.occupancy_index_stale);
  EXPECT_EQ(*range_end(state, LineAxis::Column, 2, 5000, false), 201 + kOccupancyPendingLimit);
  ASSERT_TRUE(range_write_array(state, "sheet1", CellRect{1, 1, 40, 40}, Value::integer(1)));
  EXPECT_TRUE(state.flags.occupancy_index_stale);
}

}  // namespace
}  // namespace vorpane
