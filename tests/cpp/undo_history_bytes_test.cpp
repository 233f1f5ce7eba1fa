#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "workbook/sheet_registry.h"
#include "workbook/sheet_cells.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

constexpr uint64_t kDenseBlockValues = 1024 * sizeof(Value);

// A 64 x 64 square of one number: four full 32 x 32 blocks.
std::vector<std::vector<Value>> square(int64_t v) { return {64, std::vector<Value>(64, Value::integer(v))}; }

void fill(SheetCells& cells, int64_t v) {
  for (uint32_t r = 1; r <= 64; ++r) {
    for (uint32_t c = 1; c <= 64; ++c) cells.set_value(r, c, Value::integer(v));
  }
}

// The count grows by what a write copies or drops away from another holder, once per block, and
// never for storage nobody else holds.
TEST(UndoHistoryBytes, SheetsCountTheStorageTheyStopSharing) {
  SheetCells alone;
  fill(alone, 1);
  fill(alone, 2);
  alone.erase(1, 1);
  EXPECT_EQ(alone.unshared_bytes(), 0u);

  SheetCells live;
  fill(live, 1);
  const SheetCells held = live;
  live.set_value(1, 1, Value::integer(9));
  const uint64_t one_block = live.unshared_bytes();
  EXPECT_GE(one_block, kDenseBlockValues);
  EXPECT_LT(one_block, 2 * kDenseBlockValues);
  live.set_value(2, 2, Value::integer(9));  // the same block, this sheet's own by now
  EXPECT_EQ(live.unshared_bytes(), one_block);
  live.erase(40, 1);  // a second block, copied before the erase
  EXPECT_GE(live.unshared_bytes(), one_block + kDenseBlockValues);
  const uint64_t two_blocks = live.unshared_bytes();
  live.clear();  // the two blocks still shared go to the holder alone
  EXPECT_GE(live.unshared_bytes(), two_blocks + 2 * kDenseBlockValues);
  EXPECT_EQ(held.unshared_bytes(), 0u);
  EXPECT_EQ(testing::show(held.value_at(1, 1)), "1");
}

// Each overwrite of the square leaves its former content to the point taken before it. With room
// for three such points and a half, the oldest go as soon as a write passes the bound: the history
// stays at three points, and undo walks back through exactly those.
TEST(UndoHistoryBytes, OldestPointsGoBeyondTheByteBound) {
  VmState s = new_vm_state();
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(1)));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(2)));
  const uint64_t one_write = undo_history_bytes(s);
  ASSERT_GE(one_write, 4 * kDenseBlockValues);
  s.workbook.undo_byte_limit = one_write * 7 / 2;
  for (int64_t v = 3; v <= 10; ++v) {
    ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(v)));
    EXPECT_LE(undo_history_bytes(s), s.workbook.undo_byte_limit);
  }
  EXPECT_EQ(s.workbook.undo_stack.size(), 3u);
  EXPECT_EQ(s.workbook.undo_points_dropped, 7u);
  for (int64_t v = 9; v >= 7; --v) {
    ASSERT_TRUE(undo_edit(s));
    EXPECT_EQ(cell_text(s, "sheet1", 64, 64), std::to_string(v));
  }
  EXPECT_FALSE(undo_edit(s));
  // Redo comes back to the newest content through the points it kept.
  while (redo_edit(s)) {
  }
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "10");
}

// A deleted sheet's storage is what its delete's point keeps alone: counted against the bound, and
// counted no more once the undo brings it back. A point that would keep more than the bound alone
// lets the older points go, the delete's own staying.
TEST(UndoHistoryBytes, ADeletedSheetCountsAsWhatItsPointKeeps) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  ASSERT_TRUE(write_value_block(s, "data", 1, 1, square(1)));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(2)));
  const uint64_t before = undo_history_bytes(s);
  ASSERT_TRUE(delete_sheet_checked(s, "Data"));
  EXPECT_GE(undo_history_bytes(s), before + 4 * kDenseBlockValues);
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "data", 64, 64), "1");
  EXPECT_EQ(undo_history_bytes(s), before);
  ASSERT_TRUE(redo_edit(s));

  s.workbook.undo_byte_limit = 4 * kDenseBlockValues;
  ASSERT_TRUE(undo_edit(s));
  ASSERT_TRUE(delete_sheet_checked(s, "Data"));
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "data", 1, 1), "1");
}

// A state that is run once and thrown away takes no undo points; transactions still put their
// edits back on abort.
TEST(UndoHistoryBytes, AStateWithoutHistoryTakesNoPoints) {
  VmState s = new_vm_state();
  s.workbook.keeps_undo_history = false;
  for (int64_t v = 1; v <= 3; ++v) ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(v)));
  ASSERT_TRUE(set_active_sheet_cell(s, 100, 1, Value::integer(5)));
  EXPECT_FALSE(can_undo(s));
  EXPECT_EQ(undo_history_bytes(s), 0u);

  ASSERT_TRUE(begin_transaction(s));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(99)));
  ASSERT_TRUE(abort_transaction(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "3");
  ASSERT_TRUE(begin_transaction(s));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, square(4)));
  EXPECT_TRUE(commit_transaction(s));
  EXPECT_FALSE(can_undo(s));
  EXPECT_EQ(cell_text(s, "sheet1", 64, 64), "4");
}

}  // namespace
}  // namespace vorpane
