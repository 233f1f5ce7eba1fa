#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_reads.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

using testing::cell_text;

Result<void> set(VmState& s, uint32_t row, int64_t v) { return set_active_sheet_cell(s, row, 1, Value::integer(v)); }

TEST(EditHistory, NothingToUndoOnANewState) {
  VmState s = new_vm_state();
  EXPECT_FALSE(undo_edit(s));
  EXPECT_FALSE(redo_edit(s));
  EXPECT_FALSE(commit_transaction(s));
  EXPECT_FALSE(abort_transaction(s));
  EXPECT_FALSE(can_undo(s));
  EXPECT_FALSE(can_redo(s));
}

TEST(EditHistory, UndoRedoRoundTrip) {
  VmState s = new_vm_state();
  ASSERT_TRUE(set(s, 1, 1));
  ASSERT_TRUE(set(s, 1, 2));
  EXPECT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
  EXPECT_TRUE(can_redo(s));
  EXPECT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "absent");
  EXPECT_FALSE(can_undo(s));
  EXPECT_TRUE(redo_edit(s));
  EXPECT_TRUE(redo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "2");
  EXPECT_FALSE(redo_edit(s));
  // A new edit after an undo empties the redo stack.
  EXPECT_TRUE(undo_edit(s));
  ASSERT_TRUE(set(s, 2, 5));
  EXPECT_FALSE(can_redo(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
}

// The stack keeps the 128 oldest snapshots: after 130 edits the first undo goes back to before
// edit 128, undoing edits 128 to 130 together.
TEST(EditHistory, UndoStackKeepsTheOldest128) {
  VmState s = new_vm_state();
  for (int k = 1; k <= 130; ++k) ASSERT_TRUE(set(s, 1, k));
  EXPECT_EQ(s.workbook.undo_stack.size(), 128u);
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "127");
  ASSERT_TRUE(redo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "130");
  EXPECT_EQ(s.workbook.undo_stack.size(), 128u);
}

TEST(EditHistory, TransactionsCommitAsOneUndoPointOrRollBack) {
  VmState s = new_vm_state();
  ASSERT_TRUE(set(s, 1, 1));
  ASSERT_TRUE(set(s, 1, 2));
  ASSERT_TRUE(undo_edit(s));  // redo stack holds one entry
  ASSERT_TRUE(begin_transaction(s));
  EXPECT_EQ(begin_transaction(s).error(), "an edit transaction is already active");
  ASSERT_TRUE(set(s, 1, 10));
  ASSERT_TRUE(set(s, 2, 20));
  ASSERT_TRUE(write_value_block(s, "sheet1", 3, 1, {{Value::integer(30)}}));
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);  // edits inside take no undo points
  EXPECT_TRUE(can_redo(s));                      // and leave the redo stack alone
  ASSERT_TRUE(commit_transaction(s));
  EXPECT_FALSE(can_redo(s));
  EXPECT_EQ(s.workbook.undo_stack.size(), 2u);
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 1), "absent");

  // An empty transaction adds one undo point that changes nothing.
  const size_t depth = s.workbook.undo_stack.size();
  ASSERT_TRUE(begin_transaction(s));
  ASSERT_TRUE(commit_transaction(s));
  EXPECT_EQ(s.workbook.undo_stack.size(), depth + 1);
  EXPECT_FALSE(can_redo(s));

  // Abort restores the cells and the stacks as they were at the begin.
  ASSERT_TRUE(set(s, 4, 4));
  ASSERT_TRUE(undo_edit(s));
  const size_t undo_depth = s.workbook.undo_stack.size();
  ASSERT_TRUE(begin_transaction(s));
  ASSERT_TRUE(set(s, 1, 99));
  ASSERT_TRUE(redo_edit(s));  // inside the transaction: adds an undo entry
  EXPECT_TRUE(abort_transaction(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 4, 1), "absent");
  EXPECT_EQ(s.workbook.undo_stack.size(), undo_depth);
  EXPECT_FALSE(s.workbook.open_transaction);
  EXPECT_FALSE(abort_transaction(s));
}

TEST(EditHistory, RestoreBringsBackFormulaRecordsAndFlagsAndRenewsTheCache) {
  VmState s = new_vm_state();
  s.workbook.formula.changed_cells["sheet1"].insert(9, 9);
  s.workbook.formula.spill_anchors["sheet1"].mut()[cell_grid::cell_key(1, 1)] = SpillRect{1, 1, 1, 1};
  s.workbook.append_cursor["sheet1"] = 4;
  s.flags.formulas_changed = false;
  s.flags.recalc_maps_in_step = false;
  s.flags.structure_changed = true;
  EditSnapshot snap = capture_edit_snapshot(s);

  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, {{Value::integer(1)}}));
  s.flags.structure_changed = false;
  s.workbook.merged_ranges["sheet1"].push_back(CellRect{1, 1, 2, 2});  // outside undo
  ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1, 32, 32));
  ASSERT_EQ(cached_tile_count(s.workbook, "sheet1"), 1u);
  s.flags.occupancy_index_stale = false;

  restore_edit_snapshot(s, std::move(snap));
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].sorted(), (std::vector<CellAddress>{{9, 9}}));
  EXPECT_EQ(s.workbook.formula.spill_anchors["sheet1"]->size(), 1u);
  EXPECT_EQ(s.workbook.append_cursor["sheet1"], 4u);
  EXPECT_FALSE(s.flags.formulas_changed);
  EXPECT_FALSE(s.flags.recalc_maps_in_step);
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_TRUE(s.flags.occupancy_index_stale);
  EXPECT_EQ(cached_tile_count(s.workbook, "sheet1"), 0u);
  EXPECT_EQ(s.workbook.tiles.clock->load(), 0u);
  EXPECT_EQ(s.workbook.merged_ranges["sheet1"].size(), 1u);
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "absent");
}

// Stored snapshots never change when the state is edited afterwards, however the edits land.
TEST(EditHistory, LaterEditsNeverChangeAStoredSnapshot) {
  VmState s = new_vm_state();
  std::vector<std::vector<Value>> block(100, std::vector<Value>(100, Value::integer(1)));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, block));
  ASSERT_TRUE(set(s, 1, 2));  // snapshot holds the 1 at A1
  for (uint32_t r = 1; r <= 100; ++r) ASSERT_TRUE(set_active_sheet_cell(s, r, r, Value::integer(3)));
  ASSERT_TRUE(write_value_block(s, "sheet1", 50, 50, block));
  const EditSnapshot& second = s.workbook.undo_stack[1];
  const SheetCells& kept = second.sheets.at("sheet1");
  EXPECT_EQ(kept.size(), 10000u);
  for (uint32_t r = 1; r <= 100; ++r) ASSERT_EQ(testing::show(kept.value_at(r, r)), "1");
}

// Sheets are not part of undo: a restore keeps the present sheet list.
TEST(EditHistory, RestoreFollowsThePresentSheetList) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Old");
  ASSERT_TRUE(write_value_block(s, "old", 1, 1, {{Value::integer(1)}}));
  ASSERT_TRUE(activate_sheet(s, "old"));
  EditSnapshot snap = capture_edit_snapshot(s);
  add_sheet(s.workbook, "New");
  ASSERT_TRUE(write_value_block(s, "new", 1, 1, {{Value::integer(2)}}));
  ASSERT_TRUE(activate_sheet(s, "new"));
  // Pretend "old" was deleted meanwhile.
  s.workbook.sheets.erase("old");
  s.workbook.sheet_order.erase(s.workbook.sheet_order.begin() + 1);
  restore_edit_snapshot(s, std::move(snap));
  EXPECT_FALSE(s.workbook.sheets.contains("old"));
  EXPECT_TRUE(s.workbook.sheets.at("new").empty());  // unknown to the snapshot: left empty
  EXPECT_EQ(s.workbook.active_sheet, "new");          // the snapshot's active sheet is gone
  EXPECT_FALSE(s.workbook.formula.changed_cells.contains("old"));

  // A renamed sheet's history follows it to its new key.
  VmState t = new_vm_state();
  ASSERT_TRUE(set(t, 1, 1));
  ASSERT_TRUE(set(t, 1, 2));
  auto cells = std::move(t.workbook.sheets.at("sheet1"));
  t.workbook.sheets.erase("sheet1");
  t.workbook.sheets.emplace("data", std::move(cells));
  t.workbook.sheet_order = {"data"};
  t.workbook.active_sheet = "data";
  rename_sheet_in_edit_history(t, "sheet1", "data");
  ASSERT_TRUE(undo_edit(t));
  EXPECT_EQ(cell_text(t, "data", 1, 1), "1");
  EXPECT_EQ(t.workbook.active_sheet, "data");
}

}  // namespace
}  // namespace vorpane
