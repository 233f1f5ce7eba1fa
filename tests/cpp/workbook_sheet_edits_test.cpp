/*
 * Checks renaming, moving, copying and deleting whole sheets, together with undo, transactions and
 * recalculation. Most tests start from one two-sheet state in which the sheet Data has an entry in
 * every per-sheet record map, so a map that an edit forgets shows up as a wrong count. Sheets are
 * keyed by their lower-case name, so a rename or delete has to carry that key through cells,
 * formulas, names, records, run-time object references and history. Refused edits are checked for
 * leaving the state as it was.
 */
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_records.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

// Gives "-" for a cell without a formula, so the tests can compare plain strings.
std::string formula_at(const VmState& s, const std::string& sheet, uint32_t row, uint32_t col) {
  auto text = s.workbook.sheets.at(sheet).formula_at(row, col);
  return text ? std::string(*text) : "-";
}

// Sheet1 (active) and "Data" with a cell, a formula naming Data and one entry in every per-sheet
// record of Data.
VmState two_sheet_state() {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  s.workbook.sheets.at("data").set_value(1, 1, Value::integer(5));
  // One reference names its own sheet and the other is bare, which tells apart a rewrite by name
  // from one by position. The formula on Sheet1 spells the name in lower case to check that case
  // is ignored.
  s.workbook.sheets.at("data").set_formula(2, 1, "=Data!A1+A1", Value::integer(10));
  s.workbook.sheets.at("sheet1").set_formula(1, 1, "=data!A1*2", Value::integer(10));
  // Indexing creates an empty entry under "data" in each record map, so the counts below depend on
  // the maps visited and not on which ones a test happens to fill.
  for_each_sheet_record_map(s.workbook, [](auto& map) { map["data"]; });
  s.workbook.merged_ranges["data"] = {{1, 1, 1, 2}};
  s.workbook.sheet_tables["data"] = {TableDef{.name = "Sales", .display_name = "Sales", .ref = {1, 1, 3, 2}}};
  // Data is hidden, which leaves Sheet1 as the only visible sheet. The delete tests rely on this.
  s.workbook.sheet_visibility["data"] = SheetState::Hidden;
  s.workbook.validation_edited_sheets.insert("data");
  s.workbook.autofilter_changed_sheets.insert("data");
  // Code names and SheetInfo are kept outside the record maps, so the counts do not cover them and
  // the tests check them separately.
  s.workbook.code_names["data"] = "shData";
  s.workbook.sheet_info["data"] = SheetInfo{"7", "rId7", "xl/worksheets/sheet7.xml", "Data"};
  return s;
}

// Visits every record map and counts those for which the predicate holds. The maps have different
// value types, so the predicate has to be generic.
template <class F>
size_t count_records(const WorkbookState& wb, const std::string& key, F&& has) {
  size_t n = 0;
  for_each_sheet_record_map(wb, [&](const auto& map) { n += has(map, key) ? 1 : 0; });
  return n;
}
size_t records_of(const WorkbookState& wb, const std::string& key) {
  return count_records(wb, key, [](const auto& map, const std::string& k) { return map.contains(k); });
}
// The number of maps that for_each_sheet_record_map visits. Adding a per-sheet map raises it, and
// the rename and copy tests fail until this constant matches.
constexpr size_t kRecordMaps = 27;

TEST(SheetEdits, RenameChecksInOrderAndChangesNothingWhenRefused) {
  struct Case {
    std::string old_name, new_name, message;
  };
  // The first case has both an unknown sheet and a blank name, and reports the unknown sheet: that
  // check comes first. A name made of spaces and tabs counts as empty, and names are compared
  // without regard to case.
  const std::vector<Case> cases = {
      {"Nope", "  ", "Sheet 'Nope' not found"},
      {"DATA", " \t ", "Sheet name must not be empty"},
      {"Sheet1", "SHEET1 x", "Cannot rename: sheet 'Sheet1' is protected"},
      {"data", "SHEET1", "Sheet 'SHEET1' already exists"},
  };
  for (const Case& c : cases) {
    VmState s = two_sheet_state();
    // Sheet1 is protected in every case, yet this matters only when Sheet1 is the sheet being
    // renamed.
    s.workbook.protected_sheets.insert("sheet1");
    auto out = rename_sheet(s, c.old_name, c.new_name);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
    EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"sheet1", "data"}));
    EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=data!A1*2");
    EXPECT_FALSE(s.flags.structure_changed);
    EXPECT_TRUE(s.workbook.sheet_renames.empty());
  }
}

TEST(SheetEdits, RenameRewritesFormulasAndNamesAndMovesEveryRecord) {
  VmState s = two_sheet_state();
  // The trailing "+" keeps the formula from parsing, so the rename cannot work through its
  // references and has to replace the name in the text.
  s.workbook.sheets.at("sheet1").set_formula(2, 1, "=Data!A1+", Value());  // does not parse: found in the text
  s.workbook.workbook_names["total"] = "Data!$A$1";
  s.workbook.workbook_names["plain"] = "=A1";
  s.workbook.sheet_names["data"]["own"] = "=Data!A2";
  s.workbook.sheet_names["sheet1"]["other"] = "=Data!A2";
  // Bindings: procedure variables, an object array, a class field, the With stack, a Collection item
  // follow the sheet; a module-level variable does not.
  auto& run = s.run;
  run.vars.local_objects[1] = WorksheetRef{"data"};
  run.vars.local_objects[2] = range_object_single_area("data", {1, 1, 2, 2});
  run.vars.local_objects[3] = WorksheetRef{"sheet1"};
  run.vars.object_arrays[4].elements = {WorksheetRef{"data"}, NothingRef{}};
  run.instances[1].objects[5] = WorksheetRef{"data"};
  run.with_stack.push_back(WithTarget{.object = range_object_single_area("data", {1, 1, 1, 1})});
  collection_insert(run.objects.collections[1], 0, CollectionElement{std::nullopt, ObjectRef{WorksheetRef{"data"}}});
  run.vars.module_objects.set(ScopedKey{kNoSymbol, 6}, WorksheetRef{"data"});
  dictionary_append(run.objects.dictionaries[1], DictionaryEntry{"s:k", ObjectRef{RangeRef{"data", {{1, 1, 1, 1}}}}});
  run.clipboard = std::make_shared<const Clipboard>(Clipboard{.address = "A1", .sheet_key = "data"});

  // The old name is matched in any case. The new one contains a space, so formulas must quote it,
  // while the key is simply "my data".
  ASSERT_TRUE(rename_sheet(s, "DATA", "My Data"));
  const WorkbookState& wb = s.workbook;
  EXPECT_EQ(wb.sheet_order, (std::vector<SheetKey>{"sheet1", "my data"}));
  EXPECT_EQ(wb.active_sheet, "sheet1");
  EXPECT_FALSE(wb.sheets.contains("data"));
  EXPECT_EQ(cell_text(s, "my data", 1, 1), "5");
  // Just the qualified reference changes; the bare A1 needs no rewrite because it belongs to
  // whichever sheet holds the formula.
  EXPECT_EQ(formula_at(s, "my data", 2, 1), "='My Data'!A1+A1");
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "='My Data'!A1*2");
  EXPECT_EQ(formula_at(s, "sheet1", 2, 1), "='My Data'!A1+");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "10");  // values stay until the next recalculation
  EXPECT_EQ(wb.workbook_names.at("total"), "'My Data'!$A$1");
  // A name that does not mention the sheet keeps its text, "=" included, whereas the rewritten
  // names are stored without it.
  EXPECT_EQ(wb.workbook_names.at("plain"), "=A1");
  EXPECT_EQ(wb.sheet_names.at("my data").at("own"), "'My Data'!A2");
  EXPECT_FALSE(wb.sheet_names.contains("data"));
  // Another sheet's own name that refers to the sheet follows it too.
  EXPECT_EQ(wb.sheet_names.at("sheet1").at("other"), "'My Data'!A2");

  EXPECT_EQ(records_of(wb, "data"), 0u);
  // Together with the zero before it, this shows that each record was moved: none was copied, left
  // behind or dropped.
  EXPECT_EQ(records_of(wb, "my data"), kRecordMaps);
  EXPECT_EQ(wb.merged_ranges.at("my data"), (std::vector<CellRect>{{1, 1, 1, 2}}));
  EXPECT_EQ(wb.sheet_tables.at("my data")[0].name, "Sales");  // table records keep their texts
  EXPECT_TRUE(wb.validation_edited_sheets.contains("my data"));
  EXPECT_TRUE(wb.autofilter_changed_sheets.contains("my data"));
  EXPECT_FALSE(wb.validation_edited_sheets.contains("data"));
  EXPECT_EQ(wb.code_names.at("my data"), "shData");
  // The id, the relationship id and the part path still identify the sheet as it was loaded; just
  // the display name changes.
  EXPECT_EQ(wb.sheet_info.at("my data"), (SheetInfo{"7", "rId7", "xl/worksheets/sheet7.xml", "My Data"}));
  EXPECT_FALSE(wb.sheet_info.contains("data"));
  // Maps the key the sheet had at first to its present display name.
  EXPECT_EQ(wb.sheet_renames, (TextMap<std::string>{{"data", "My Data"}}));
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_TRUE(s.flags.sheet_renamed);

  EXPECT_EQ(run.vars.local_objects.at(1), ObjectRef{WorksheetRef{"my data"}});
  EXPECT_EQ(std::get<RangeRef>(run.vars.local_objects.at(2)).sheet, "my data");
  EXPECT_EQ(run.vars.local_objects.at(3), ObjectRef{WorksheetRef{"sheet1"}});
  EXPECT_EQ(run.vars.object_arrays.at(4).elements[0], ObjectRef{WorksheetRef{"my data"}});
  EXPECT_EQ(run.instances.at(1).objects.at(5), ObjectRef{WorksheetRef{"my data"}});
  EXPECT_EQ(std::get<RangeRef>(run.with_stack[0].object).sheet, "my data");
  EXPECT_EQ(std::get<ObjectRef>(run.objects.collections.at(1).at(0).item), ObjectRef{WorksheetRef{"my data"}});
  EXPECT_EQ(*run.vars.module_objects.find(ScopedKey{kNoSymbol, 6}), ObjectRef{WorksheetRef{"my data"}});
  EXPECT_EQ(std::get<RangeRef>(std::get<ObjectRef>(run.objects.dictionaries.at(1).entry(0).item)).sheet, "my data");
  EXPECT_EQ(run.clipboard->sheet_key, "my data");

  // A chain of renames keeps one entry under the first key; a rename to the same key in another
  // case runs every step.
  ASSERT_TRUE(rename_sheet(s, "my data", "Final"));
  // The key is "final" before and after, so the move from old key to new key has the same source
  // and target and must not lose the sheet.
  ASSERT_TRUE(rename_sheet(s, "final", "FINAL"));
  EXPECT_EQ(wb.sheet_renames, (TextMap<std::string>{{"data", "FINAL"}}));
  // Without a space in the name the quotes are no longer needed and disappear again.
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=FINAL!A1*2");
  EXPECT_EQ(sheet_display_name(wb, "final"), "FINAL");
}

TEST(SheetEdits, RenameKeepsUndoAndRecalculationOnTheSheet) {
  VmState s = new_vm_state();
  s.workbook.sheet_info["sheet1"].display_name = "Sheet1";
  ASSERT_TRUE(write_cell_checked(s, "sheet1", 1, 1, Value::integer(2)));
  s.workbook.sheets.at("sheet1").set_formula(1, 2, "=A1*3", Value());
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_EQ(cell_text(s, "sheet1", 1, 2), "6");
  // The block write leaves B1 waiting under the key "sheet1", so the rename happens while
  // recalculation state is still outstanding.
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, {{Value::integer(4)}}));  // B1 pending in the plan
  ASSERT_TRUE(rename_sheet(s, "Sheet1", "Main"));
  const FormulaRecords& records = s.workbook.formula;
  // Plans, pending cells and changed cells are all keyed by sheet. If one stayed under the old
  // key, the next recalculation would miss B1.
  EXPECT_TRUE(records.recalc_plans.contains("main"));
  EXPECT_TRUE(records.pending_recalc.contains("main"));
  EXPECT_TRUE(records.changed_cells.contains("main"));
  EXPECT_FALSE(records.recalc_plans.contains("sheet1"));
  EXPECT_TRUE(s.flags.formulas_changed);
  ASSERT_TRUE(vm_recalculate(s));
  // 4 * 3 = 12, computed from the plan that moved with the sheet.
  EXPECT_EQ(cell_text(s, "main", 1, 2), "12");

  // Undo brings the content back under the sheet's present name, the active sheet included.
  ASSERT_TRUE(undo_edit(s));
  // One undo takes back the block write of 4. The rename has no undo step of its own, so the sheet
  // keeps its new name.
  EXPECT_EQ(cell_text(s, "main", 1, 1), "2");
  EXPECT_EQ(s.workbook.active_sheet, "main");
  // The undo point was taken under the key "sheet1"; restoring it under that key would have left a
  // second sheet beside "main".
  EXPECT_EQ(s.workbook.sheets.size(), 1u);
}

TEST(SheetEdits, ARenameAfterCellsMovedStillCountsAsMoved) {
  VmState s = two_sheet_state();
  ASSERT_TRUE(rename_sheet(s, "Data", "Facts"));
  ASSERT_TRUE(rename_sheet(s, "Facts", "Data"));
  EXPECT_TRUE(s.flags.sheet_renamed);  // renames alone move no cell
  ASSERT_TRUE(insert_rows(s, "data", 1, 1));
  // sheet_renamed stands for a structural change made of renames alone. After the insertion this
  // no longer holds, so a further rename must not set it again.
  ASSERT_TRUE(rename_sheet(s, "Data", "Facts"));
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_FALSE(s.flags.sheet_renamed);
}

TEST(SheetEdits, MoveSheetClampsItsPositionAndSetsTheFlags) {
  VmState s = two_sheet_state();
  add_sheet(s.workbook, "Third");
  EXPECT_EQ(move_sheet(s, "Nope", 0).error(), "Sheet 'Nope' not found");
  EXPECT_FALSE(s.flags.structure_changed);
  // Set beforehand to show that moving a sheet clears it, as a row insertion does.
  s.flags.sheet_renamed = true;
  // Position 99 lies past the end and is clamped, so the sheet becomes the last of three.
  ASSERT_TRUE(move_sheet(s, "SHEET1", 99));
  EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"data", "third", "sheet1"}));
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_TRUE(s.flags.sheet_order_changed);
  EXPECT_FALSE(s.flags.sheet_renamed);
  ASSERT_TRUE(move_sheet(s, "third", 0));
  EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"third", "data", "sheet1"}));
  // The active sheet is held by key and not by position, so reordering does not change it.
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");

  VmState one = new_vm_state();
  // With a single sheet the order cannot change, but the move still succeeds and sets its flag.
  ASSERT_TRUE(move_sheet(one, "sheet1", 3));
  EXPECT_EQ(one.workbook.sheet_order, (std::vector<SheetKey>{"sheet1"}));
  EXPECT_TRUE(one.flags.sheet_order_changed);
}

TEST(SheetEdits, DeleteRefusesProtectedAndLastVisibleSheetsAndHandsTheActiveOneOn) {
  VmState s = two_sheet_state();
  auto missing = delete_sheet_checked(s, "Nope");
  EXPECT_EQ(missing.error(), "Sheet 'Nope' not found");
  // The refusal also fills failure_details in the run state, besides the returned message.
  EXPECT_TRUE(s.run.failure_details.has_value());
  s.workbook.protected_sheets.insert("sheet1");
  EXPECT_EQ(delete_sheet_checked(s, "Sheet1").error(), "Cannot edit: sheet 'Sheet1' is protected");
  s.workbook.protected_sheets.clear();
  // Data is hidden: the active sheet is the last visible one and stays, and nothing changes.
  EXPECT_EQ(delete_sheet_checked(s, "Sheet1").error(), "Workbook must contain at least one visible worksheet");
  EXPECT_TRUE(s.workbook.sheets.contains("sheet1"));
  EXPECT_FALSE(s.flags.structure_changed);
  // A sheet without a visibility entry counts as visible, so Data can now take over and the same
  // delete goes through.
  s.workbook.sheet_visibility.erase("data");
  ASSERT_TRUE(delete_sheet_checked(s, "Sheet1"));
  EXPECT_EQ(s.workbook.sheet_order, (std::vector<SheetKey>{"data"}));
  // Sheet1 was active, so the active key has to pass to a sheet that still exists.
  EXPECT_EQ(s.workbook.active_sheet, "data");
  EXPECT_EQ(formula_at(s, "data", 2, 1), "=Data!A1+A1");  // its own sheet still exists

  VmState one = new_vm_state();
  // The rule also holds when the workbook has no other sheet at all.
  EXPECT_EQ(delete_sheet_checked(one, "sheet1").error(), "Workbook must contain at least one visible worksheet");
  EXPECT_EQ(one.workbook.sheet_order.size(), 1u);
}

TEST(SheetEdits, DeleteRemovesTheSheetsRecordsHistoryAndRecalculationState) {
  VmState s = two_sheet_state();
  s.workbook.sheet_names["data"]["own"] = "=Data!A1";
  s.workbook.sheet_names["sheet1"]["mine"] = "Data!$A$1:$B$2";
  s.workbook.workbook_names["shared"] = "Data!$A$1+Sheet1!A1";
  s.workbook.workbook_names["plain"] = "Sheet1!$A$1";
  // Leaves an undo point that refers to Data, so the delete meets history that already knows the
  // sheet.
  ASSERT_TRUE(write_cell_checked(s, "data", 1, 1, Value::integer(6)));  // an undo point knowing Data
  // Spill anchors and pending cells are stored apart from the record maps and need their own
  // removal, or they would outlive the sheet.
  s.workbook.formula.spill_anchors["data"] = Cow<SpillAnchorMap>::make(
      SpillAnchorMap{{cell_grid::cell_key(1, 1), SpillRect{2, 1, 1, 1}}});
  s.workbook.formula.pending_recalc["data"].insert(1, 1);
  s.flags.sheet_renamed = true;

  // Takes the sheet's key and its display name as separate arguments.
  ASSERT_TRUE(delete_sheet(s, "data", "Data"));
  const WorkbookState& wb = s.workbook;
  EXPECT_FALSE(wb.sheets.contains("data"));
  EXPECT_EQ(wb.sheet_order, (std::vector<SheetKey>{"sheet1"}));
  EXPECT_EQ(records_of(wb, "data"), 0u);
  EXPECT_FALSE(wb.code_names.contains("data"));
  EXPECT_FALSE(wb.validation_edited_sheets.contains("data"));
  EXPECT_FALSE(wb.autofilter_changed_sheets.contains("data"));
  EXPECT_FALSE(wb.formula.changed_cells.contains("data"));
  EXPECT_FALSE(wb.formula.pending_recalc.contains("data"));
  EXPECT_FALSE(wb.formula.spill_anchors.contains("data"));
  // The delete's own undo point holds the sheet, to make it again.
  ASSERT_TRUE(wb.undo_stack.back().layout);
  EXPECT_TRUE(wb.undo_stack.back().sheets.contains("data"));
  EXPECT_EQ(wb.undo_stack.back().layout->made_sheet, std::optional<SheetKey>("data"));
  // Kept: the SheetInfo (the writer's record of a deleted source sheet) and the sheet's own names.
  EXPECT_EQ(wb.sheet_info.at("data").sheet_id, std::optional<std::string>("7"));
  EXPECT_EQ(wb.sheet_names.at("data").at("own"), "=Data!A1");
  // References to it elsewhere are #REF!, in formulas and names; the rest stays as written.
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=#REF!*2");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "10");  // until the next recalculation
  // The sheet name goes as well, and a whole range collapses to one #REF!. Deleting rows differs
  // here: it keeps the qualifier, as in Sheet1!#REF!.
  EXPECT_EQ(wb.sheet_names.at("sheet1").at("mine"), "#REF!");
  // Just the part that referred to Data is replaced; the reference to Sheet1 beside it keeps its
  // text.
  EXPECT_EQ(wb.workbook_names.at("shared"), "#REF!+Sheet1!A1");
  EXPECT_EQ(wb.workbook_names.at("plain"), "Sheet1!$A$1");
  EXPECT_TRUE(s.flags.formulas_changed);
  EXPECT_TRUE(s.flags.structure_changed);
  EXPECT_FALSE(s.flags.sheet_renamed);

  // Undo brings it back at its place with its cells, records and identity, and the references to it;
  // redo deletes it again.
  ASSERT_TRUE(undo_edit(s));
  ASSERT_EQ(wb.sheet_order.size(), 2u);
  EXPECT_EQ(wb.sheet_order.back(), "data");
  // 6 is the value written before the delete, not the 5 the state was built with.
  EXPECT_EQ(cell_text(s, "data", 1, 1), "6");
  // Compared with a freshly built state, so the undo has to bring back an entry in every record
  // map, the empty ones included.
  EXPECT_EQ(records_of(wb, "data"), records_of(two_sheet_state().workbook, "data"));
  EXPECT_EQ(wb.code_names.at("data"), "shData");
  EXPECT_EQ(wb.sheet_info.at("data").sheet_id, std::optional<std::string>("7"));
  // The old text comes back exactly, lower-case sheet name included, so it is restored from the
  // history and not worked out from #REF!.
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=data!A1*2");
  EXPECT_EQ(wb.sheet_names.at("sheet1").at("mine"), "Data!$A$1:$B$2");
  EXPECT_EQ(wb.workbook_names.at("shared"), "Data!$A$1+Sheet1!A1");
  ASSERT_TRUE(redo_edit(s));
  EXPECT_EQ(wb.sheet_order, (std::vector<SheetKey>{"sheet1"}));
  EXPECT_FALSE(wb.sheets.contains("data"));
  // After the redo the SheetInfo and the sheet's own names are kept, just as after the first
  // delete.
  EXPECT_EQ(wb.sheet_info.at("data").sheet_id, std::optional<std::string>("7"));
  EXPECT_EQ(wb.sheet_names.at("data").at("own"), "=Data!A1");
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=#REF!*2");
}

TEST(SheetEdits, DeleteWithoutItsOwnUndoPointForgetsTheSheetInTheHistory) {
  VmState s = two_sheet_state();
  ASSERT_TRUE(write_cell_checked(s, "data", 1, 1, Value::integer(6)));  // an undo point knowing Data
  const WorkbookState& wb = s.workbook;
  {
    // While this outer point is open, the delete belongs to the surrounding edit, and settle(true)
    // closes that edit as done.
    LayoutUndoPoint outer(s);  // inside another edit's point the delete takes none of its own
    ASSERT_TRUE(delete_sheet(s, "data", "Data"));
    outer.settle(true);
  }
  // With no point of its own to bring the sheet back, the delete has to take Data out of every
  // older point too.
  for (const EditSnapshot& point : wb.undo_stack) EXPECT_FALSE(point.sheets.contains("data"));
  // Undo does not give the deleted sheet's cells to a new sheet of its name.
  ASSERT_TRUE(copy_sheet(s, "Sheet1", "data"));
  // The new sheet has the same key "data" as the deleted one, so any cells left in the history
  // would land in it here.
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "data", 1, 1), "absent");
  EXPECT_FALSE(wb.formula.spill_anchors.contains("data"));
}

TEST(SheetEdits, ATransactionsDeleteComesBackWithTheUndoOfTheTransaction) {
  VmState s = two_sheet_state();
  ASSERT_TRUE(write_cell_checked(s, "data", 1, 1, Value::integer(6)));
  ASSERT_TRUE(begin_transaction(s));  // inside a transaction the delete takes no point of its own
  ASSERT_TRUE(delete_sheet(s, "data", "Data"));
  const WorkbookState& wb = s.workbook;
  // An abort or the committed transaction's undo brings the sheet back: the history keeps it.
  EXPECT_TRUE(wb.undo_stack.back().sheets.contains("data"));
  // The snapshot taken at the start of the transaction keeps Data as well, since an abort restores
  // from it.
  EXPECT_TRUE(wb.open_transaction->snapshot.sheets.contains("data"));
  ASSERT_TRUE(commit_transaction(s));
  EXPECT_TRUE(wb.undo_stack.back().sheets.contains("data"));
  // A single undo takes back the whole transaction. The 6 was written before it began, so it
  // remains.
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(cell_text(s, "data", 1, 1), "6");
  ASSERT_EQ(wb.sheet_order.size(), 2u);
  EXPECT_EQ(wb.sheet_order.back(), "data");
  ASSERT_TRUE(redo_edit(s));
  EXPECT_FALSE(wb.sheets.contains("data"));
  EXPECT_EQ(wb.sheet_order.size(), 1u);
}

TEST(SheetEdits, CopyAppendsAnExactCloneThatIsNeitherActiveProtectedNorCodeNamed) {
  struct Case {
    std::string source, name, message;
  };
  // The checks run in the same order as for a rename: the source must exist, then the name must
  // not be blank, then it must be free. The full-width space U+3000 counts as blank, and a sheet
  // cannot be copied onto its own name.
  const std::vector<Case> failures = {
      {"Nope", " ", "Sheet 'Nope' not found"},
      {"Data", "\u3000", "Sheet name must not be empty"},
      {"Data", "DATA", "Sheet 'DATA' already exists"},
      {"Data", "sheet1", "Sheet 'sheet1' already exists"},
  };
  for (const Case& c : failures) {
    VmState s = two_sheet_state();
    auto out = copy_sheet(s, c.source, c.name);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
    EXPECT_EQ(s.workbook.sheets.size(), 2u);
  }

  VmState s = two_sheet_state();
  // Protecting the source does not prevent copying it, and the copy does not inherit the
  // protection.
  s.workbook.protected_sheets.insert("data");
  // The source's mark is cleared so that the one expected on the copy cannot have been copied from
  // it.
  s.workbook.validation_edited_sheets.clear();
  // The spaces around the name are kept, both in the display name and in the key.
  ASSERT_TRUE(copy_sheet(s, "data", " Data Copy "));
  const WorkbookState& wb = s.workbook;
  const SheetKey copy = " data copy ";
  EXPECT_EQ(wb.sheet_order, (std::vector<SheetKey>{"sheet1", "data", copy}));
  EXPECT_EQ(wb.active_sheet, "sheet1");
  EXPECT_EQ(cell_text(s, copy, 1, 1), "5");
  // After the copy the qualified reference still reads the source sheet, while the bare A1 means
  // the copy's own cell.
  EXPECT_EQ(formula_at(s, copy, 2, 1), "=Data!A1+A1");  // copied as it stands
  EXPECT_EQ(records_of(wb, copy), kRecordMaps);
  EXPECT_EQ(wb.merged_ranges.at(copy), wb.merged_ranges.at("data"));
  // The copy's tables are the source's under names of their own, as the saved file names them.
  std::vector<TableDef> copied = wb.sheet_tables.at(copy);
  ASSERT_EQ(copied.size(), 1u);
  // Table names have to be unique in the whole workbook, so the copied table gets a suffix.
  EXPECT_EQ(copied[0].name, "Sales_2");
  // Putting the source's names back lets one comparison show that nothing else in the table
  // differs.
  copied[0].name = wb.sheet_tables.at("data")[0].name;
  copied[0].display_name = wb.sheet_tables.at("data")[0].display_name;
  EXPECT_EQ(copied, wb.sheet_tables.at("data"));
  EXPECT_EQ(wb.sheet_visibility.at(copy), SheetState::Hidden);
  EXPECT_TRUE(wb.validation_edited_sheets.contains(copy));
  EXPECT_TRUE(wb.autofilter_changed_sheets.contains(copy));
  EXPECT_FALSE(wb.protected_sheets.contains(copy));
  EXPECT_FALSE(wb.code_names.contains(copy));
  // The copy has no counterpart in the loaded file, so the id, relationship id and path are empty
  // and just the display name is set.
  EXPECT_EQ(wb.sheet_info.at(copy), (SheetInfo{std::nullopt, std::nullopt, std::nullopt, " Data Copy "}));
  EXPECT_FALSE(s.flags.structure_changed);
  // Copying adds no undo point and, unlike rename, move and delete, does not set
  // structure_changed.
  EXPECT_FALSE(can_undo(s));

  // The clone shares nothing visible: writing the copy leaves the source as it was.
  ASSERT_TRUE(write_cell_checked(s, copy, 1, 1, Value::integer(9)));
  EXPECT_EQ(cell_text(s, "data", 1, 1), "5");
}

// A formula naming a sheet that is not there gives #REF!, finds the sheet once it is copied into
// place, and is #REF! again once the sheet is deleted (its text now says so too).
TEST(SheetEdits, RecalculationSeesCopiedAndDeletedSheets) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  s.workbook.sheets.at("data").set_value(1, 1, Value::integer(5));
  // The sheet Copy does not exist yet when this formula is stored; the text is kept and the name
  // is looked up when the formula is calculated.
  s.workbook.sheets.at("sheet1").set_formula(1, 1, "=Copy!A1*2", Value());
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(value_display(s.workbook.sheets.at("sheet1").value_at(1, 1)), "#REF!");
  ASSERT_TRUE(copy_sheet(s, "Data", "Copy"));
  // Nothing in the formula or its cell changed between the two runs, so the arrival of the sheet
  // alone must cause it to be calculated again: 5 * 2 = 10.
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "10");
  ASSERT_TRUE(move_sheet(s, "Copy", 0));
  ASSERT_TRUE(delete_sheet_checked(s, "Copy"));
  // The name is gone from the text itself, so making another sheet called Copy would not bring
  // this reference back.
  EXPECT_EQ(formula_at(s, "sheet1", 1, 1), "=#REF!*2");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(value_display(s.workbook.sheets.at("sheet1").value_at(1, 1)), "#REF!");
}

}  // namespace
}  // namespace vorpane
