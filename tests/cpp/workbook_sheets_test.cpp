/*
 * Checks how sheets are added, looked up, activated and opened for writing. The tests start from
 * new_vm_state(), which already holds an active sheet keyed "sheet1", so the expected orders
 * include it. Sheets are stored under lower-case keys, while callers may pass a name in another
 * case. The tests set up ids, visibility and protection by writing straight into the workbook's
 * side tables, which use the same keys. Error texts are compared literally, so rewording one
 * breaks a test.
 */
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_reads.h"
#include "workbook/tile_cache.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

TEST(SheetRegistry, AddSheetKeysByLowerCaseAndKeepsFirstDisplayName) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  add_sheet(s.workbook, "DATA", 0);  // same key: nothing changes, not even the order
  EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"sheet1", "data"}));
  EXPECT_EQ(sheet_display_name(s.workbook, "data"), "Data");

  // From sheet1, data: position 0 puts First in front, 99 lies past the end and appends Last, and
  // 2 puts Middle between sheet1 and data.
  add_sheet(s.workbook, "First", 0);
  add_sheet(s.workbook, "Last", 99);
  add_sheet(s.workbook, "Middle", 2);
  EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"first", "sheet1", "middle", "data", "last"}));

  // Added sheets are visible, unprotected, not active, without a sheet id.
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_EQ(sheet_visibility(s.workbook, "Last").value(), SheetState::Visible);
  EXPECT_FALSE(sheet_id_of(s.workbook, "last").value().has_value());
  // Position does not stand in for an id: sheet1 has none, so "1" finds nothing.
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, "1").error(), "sheetId '1' not found");

  // Unicode names: the key is the full lower-case mapping.
  add_sheet(s.workbook, "ÜBERSICHT");
  // Reads the map directly; lowering only ASCII letters would leave the Ü and miss this key.
  EXPECT_TRUE(s.workbook.sheets.contains("übersicht"));
  EXPECT_EQ(resolve_sheet_key(s.workbook, "Übersicht").value(), "übersicht");
}

TEST(SheetRegistry, LookupsAndTheirMessages) {
  VmState s = new_vm_state();
  EXPECT_EQ(resolve_sheet_key(s.workbook, "SHEET1").value(), "sheet1");
  EXPECT_EQ(resolve_sheet_key(s.workbook, std::nullopt).value(), "sheet1");
  // The message quotes the name as passed, not its lower-case key.
  EXPECT_EQ(resolve_sheet_key(s.workbook, "Nope").error(), "Sheet 'Nope' not found");
  EXPECT_EQ(activate_sheet(s, "Nope").error(), "Sheet 'Nope' not found");
  EXPECT_EQ(sheet_id_of(s.workbook, "Nope").error(), "Sheet 'Nope' not found");
  EXPECT_EQ(sheet_visibility(s.workbook, "Nope").error(), "Sheet 'Nope' not found");

  add_sheet(s.workbook, "Two");
  // A new state starts with this flag set, so it is cleared first to show that activation sets it.
  s.flags.occupancy_index_stale = false;
  ASSERT_TRUE(activate_sheet(s, "TWO"));
  EXPECT_EQ(s.workbook.active_sheet, "two");
  EXPECT_TRUE(s.flags.occupancy_index_stale);

  s.workbook.sheet_visibility["two"] = SheetState::Hidden;
  EXPECT_EQ(sheet_visibility(s.workbook, "Two").value(), SheetState::Hidden);

  // Keys sort as text, not by number or insertion: "sheet10" comes before "sheet2" because '1'
  // sorts before '2'.
  add_sheet(s.workbook, "Sheet10");
  add_sheet(s.workbook, "sheet2");
  EXPECT_EQ(sorted_sheet_keys(s.workbook), (std::vector<SheetKey>{"sheet1", "sheet10", "sheet2", "two"}));
}

TEST(SheetRegistry, FindBySheetId) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "A");
  add_sheet(s.workbook, "B");
  s.workbook.sheet_info["a"].sheet_id = "7";
  s.workbook.sheet_info["b"].sheet_id = " 8";
  s.workbook.sheet_info["gone"].sheet_id = "7";  // a record without a sheet does not count
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, "7").value(), "a");
  // A blank id is refused as empty, yet ids are matched untrimmed: "8" misses the stored " 8".
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, "   ").error(), "sheetId must not be empty");
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, "8").error(), "sheetId '8' not found");
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, " 8").value(), "b");
  // Now two existing sheets carry "7", and the lookup fails rather than picking one.
  s.workbook.sheet_info["b"].sheet_id = "7";
  EXPECT_EQ(find_sheet_key_by_sheet_id(s.workbook, "7").error(), "sheetId '7' is duplicated");
  EXPECT_EQ(sheet_id_of(s.workbook, "A").value(), std::optional<std::string>("7"));
}

TEST(SheetRegistry, MutableAccessMarksStaleAndDropsTilesAndCursor) {
  VmState s = new_vm_state();
  ASSERT_TRUE(append_row_values(s, "sheet1", {Value::integer(1)}));
  ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1, 32, 32));
  ASSERT_EQ(cached_tile_count(s.workbook, "sheet1"), 1u);
  s.flags.occupancy_index_stale = false;

  // A missing sheet: none, but the flag is still set.
  auto missing = find_sheet_cells_mut(s, "nope");
  // Two layers to check: the call succeeds, but the pointer inside is null.
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  EXPECT_TRUE(s.flags.occupancy_index_stale);

  auto cells = find_sheet_cells_mut(s, "Sheet1");
  ASSERT_TRUE(cells && *cells != nullptr);
  // Nothing was written yet: handing out the mutable cells is enough to drop the tiles, since a
  // later write through the pointer could leave them outdated.
  EXPECT_EQ(cached_tile_count(s.workbook, "sheet1"), 0u);
  EXPECT_FALSE(s.workbook.append_cursor.contains("sheet1"));

  s.flags.recalc_maps_in_step = true;
  ASSERT_TRUE(active_sheet_cells_mut(s));
  EXPECT_FALSE(s.flags.recalc_maps_in_step);
}

TEST(SheetRegistry, ProtectionGuardsSingleCellWritesOnly) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Locked");
  s.workbook.protected_sheets.insert("locked");
  // The sheet is addressed by key, but the message shows its display name.
  EXPECT_EQ(write_cell_checked(s, "locked", 1, 1, Value::integer(1)).error(),
            "Cannot edit: sheet 'Locked' is protected");
  // set_active_sheet_cell takes no sheet name, so the locked sheet must be active first.
  ASSERT_TRUE(activate_sheet(s, "locked"));
  EXPECT_EQ(set_active_sheet_cell(s, 1, 1, Value::integer(1)).error(), "Cannot edit: sheet 'Locked' is protected");
  EXPECT_TRUE(s.workbook.undo_stack.empty());  // a refused write leaves no undo point
  // Block writes are not guarded.
  ASSERT_TRUE(write_value_block(s, "Locked", 1, 1, {{Value::integer(5)}}));
  EXPECT_EQ(active_sheet_cell_value(s.workbook, 1, 1).value().as_integer(), 5);
  s.workbook.protected_sheets.erase("locked");
  EXPECT_TRUE(set_active_sheet_cell(s, 1, 1, Value::integer(6)));
}

}  // namespace
}  // namespace vorpane
