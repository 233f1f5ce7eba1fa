/*
 * Exercises the ways of writing cells: blocks of values, appended rows, single values and
 * formulas, plus the marking of dependent formulas. Each test runs on a fixture whose engine hooks
 * record change events, traces and protection errors instead of running handlers. After a write,
 * the tests look at the cell itself and at the records that must keep in step with it: undo
 * points, changed cells, spills, the append cursor, the recalculation plan and the flags. A plan
 * survives a write only if no formula was overwritten and the records can be relied on.
 */
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "workbook/cell_reads.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorpane {
namespace {

using testing::cell_text;
using testing::show;

// What the hooks saw during one test. Setting change_failure makes the change hook return that
// text as an error, which stands in for a handler that fails.
struct EngineLog {
  std::vector<CellRect> changes;
  std::vector<std::string> traces;
  std::vector<std::string> protected_details;
  std::optional<std::string> change_failure;
};
// The hook lambdas capture nothing, so this pointer is their way to the current test's log. It is
// valid only between SetUp and TearDown.
EngineLog* g_log = nullptr;

// GoogleTest builds a new fixture for each test, so the state and the log start fresh; the
// installed hooks and g_log are global and have to be reset by hand.
class CellWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    install_engine_hooks(EngineHooks{
        [](VmState&, std::string_view, const CellRect& r) -> Result<void> {
          // The change is recorded before the failure is returned, so a failing handler still
          // counts as having been raised.
          g_log->changes.push_back(r);
          if (g_log->change_failure) return fail(*g_log->change_failure);
          return {};
        },
        [](VmState&, std::string detail) { g_log->traces.push_back(std::move(detail)); },
        [](VmState&, std::string name) { g_log->protected_details.push_back(std::move(name)); }});
  }
  void TearDown() override {
    // The default hooks go back in before the pointer is cleared, because the recording hooks
    // dereference g_log without a check.
    install_engine_hooks(default_engine_hooks());
    g_log = nullptr;
  }

  // A spill of `rows` x `cols` anchored at (row, col) with its cells stored, as the spill writer
  // leaves it.
  void make_spill(uint32_t row, uint32_t col, uint64_t rows, uint64_t cols) {
    SheetCells& cells = s.workbook.sheets.at("sheet1");
    // Values show their offset from the anchor: a 3 by 2 spill holds 100, 101, then 110, 111, then
    // 120, 121.
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < cols; ++c) cells.set_value(row + r, col + c, Value::integer(100 + r * 10 + c));
    }
    // Set after the loop so that the anchor ends up with both the formula and its value of 100.
    cells.set_formula(row, col, "=SEQ()", Value::integer(100));
    s.workbook.formula.spill_anchors["sheet1"].mut().insert_or_assign(
        cell_grid::cell_key(row, col), SpillRect{rows, cols, row, col});
  }

  VmState s = new_vm_state();
  EngineLog log_;
};

TEST_F(CellWrites, BlockWriteStoresEveryValueAndKeepsTheRecords) {
  // A cursor and a fresh index flag are planted so that the write can be seen to drop the one and
  // mark the other stale.
  s.workbook.append_cursor["sheet1"] = 9;
  s.flags.occupancy_index_stale = false;
  std::vector<std::vector<Value>> rows;
  rows.push_back({Value::integer(1), Value(), Value::str("x")});
  rows.push_back({Value::number(2.5)});
  // The name is given in capitals and still reaches the sheet stored under "sheet1". The second
  // row is shorter than the first, so C3 is not touched and stays absent, unlike C2, which
  // receives an explicit Empty.
  ASSERT_TRUE(write_value_block(s, "SHEET1", 2, 2, std::move(rows)));
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "1");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 3), "empty");  // stored, holding Empty
  EXPECT_EQ(cell_text(s, "sheet1", 2, 4), "s:x");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 2), "2.5");
  EXPECT_EQ(cell_text(s, "sheet1", 3, 3), "absent");
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].sorted(),
            (std::vector<CellAddress>{{2, 2}, {2, 3}, {2, 4}, {3, 2}}));
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);
  EXPECT_TRUE(s.flags.occupancy_index_stale);
  EXPECT_TRUE(s.flags.recalc_maps_in_step);
  EXPECT_FALSE(s.workbook.append_cursor.contains("sheet1"));
  // A sheet without cells: the undo point is taken, nothing is written, no error.
  ASSERT_TRUE(write_value_block(s, "nope", 1, 1, {{Value::integer(1)}}));
  EXPECT_EQ(s.workbook.undo_stack.size(), 2u);
  EXPECT_FALSE(s.workbook.sheets.contains("nope"));
  EXPECT_TRUE(g_log->changes.empty());  // block writes raise no Worksheet_Change
}

TEST_F(CellWrites, BlockWriteIntoASpillBlocksIt) {
  make_spill(1, 1, 3, 2);  // A1:B3, anchor A1
  ASSERT_TRUE(write_value_block(s, "sheet1", 3, 2, {{Value::integer(7)}}));
  EXPECT_EQ(cell_text(s, "sheet1", 3, 2), "7");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "#SPILL!");  // the anchor keeps its formula and shows #SPILL!
  EXPECT_TRUE(s.workbook.sheets.at("sheet1").has_formula(1, 1));
  for (auto [r, c] : {std::pair{1u, 2u}, {2u, 1u}, {2u, 2u}, {3u, 1u}}) EXPECT_EQ(cell_text(s, "sheet1", r, c), "absent");
  EXPECT_TRUE(s.workbook.formula.spill_anchors["sheet1"]->empty());
  EXPECT_TRUE(s.workbook.formula.blocked_spills["sheet1"]->contains(cell_grid::cell_key(1, 1)));
  // The target, four cleared cells (the target is one of the block's five) and the anchor.
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].size(), 6u);
  // Overwriting the anchor itself replaces it too.
  make_spill(10, 1, 2, 2);
  // A plain value over the anchor removes the formula and the whole 2 by 2 spill, so B11 goes as
  // well.
  ASSERT_TRUE(write_value_block(s, "sheet1", 10, 1, {{Value::integer(8)}}));
  EXPECT_FALSE(s.workbook.sheets.at("sheet1").has_formula(10, 1));
  EXPECT_EQ(cell_text(s, "sheet1", 11, 2), "absent");
}

TEST_F(CellWrites, SingleCellWritesBlockASpillOrClearTheOneAnchoredAtTheCell) {
  make_spill(1, 1, 2, 2);
  ASSERT_TRUE(set_active_sheet_cell(s, 2, 2, Value()));  // emptied inside the block: the spill stays
  EXPECT_TRUE(s.workbook.formula.spill_anchors["sheet1"]->contains(cell_grid::cell_key(1, 1)));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "101");
  // The formula's own result, 7, stays in A2, while the other spilled cells are removed and A1
  // shows the error.
  ASSERT_TRUE(set_active_cell_formula(s, 2, 1, "=7"));  // a formula inside the block blocks it
  EXPECT_TRUE(s.workbook.formula.spill_anchors["sheet1"]->empty());
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "#SPILL!");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 2), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "7");
  make_spill(10, 1, 2, 2);
  ASSERT_TRUE(set_active_sheet_cell(s, 10, 1, Value::integer(9)));  // the anchor: the spill goes
  EXPECT_FALSE(s.workbook.formula.spill_anchors["sheet1"]->contains(cell_grid::cell_key(10, 1)));
  EXPECT_EQ(cell_text(s, "sheet1", 10, 2), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 11, 1), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 10, 1), "9");
}

TEST_F(CellWrites, AppendRowFollowsTheCursorAndTheUsedRange) {
  // The returned number is the row written. Rows 1 and 2 take values; the Empty row is written at
  // 3 twice, and the next real row lands on 3 too, which moves the cursor to 4.
  EXPECT_EQ(append_row_values(s, "sheet1", {Value::integer(1)}).value(), 1u);
  EXPECT_EQ(append_row_values(s, "sheet1", {Value::integer(2), Value::integer(3)}).value(), 2u);
  EXPECT_EQ(append_row_values(s, "sheet1", {Value(), Value()}).value(), 3u);
  EXPECT_EQ(append_row_values(s, "sheet1", {Value(), Value()}).value(), 3u);  // an Empty row keeps the cursor
  EXPECT_EQ(append_row_values(s, "sheet1", {Value::integer(4)}).value(), 3u);
  EXPECT_EQ(s.workbook.append_cursor["sheet1"], 4u);
  // A block write drops the cursor; the next append starts below the used range, which ignores
  // stored Empty values.
  ASSERT_TRUE(write_value_block(s, "sheet1", 10, 1, {{Value(), Value()}}));
  ASSERT_TRUE(write_value_block(s, "sheet1", 6, 1, {{Value::integer(6)}}));
  // Row 10 holds just Empty values and does not count, so the used range ends at row 6 and the
  // append goes to 7.
  EXPECT_EQ(append_row_values(s, "sheet1", {Value::integer(7)}).value(), 7u);
  // Six appends and two block writes, one undo point each, the appends of Empty rows included.
  EXPECT_EQ(s.workbook.undo_stack.size(), 8u);
}

TEST_F(CellWrites, SingleCellWriteChecksThenWritesTracesAndRaisesTheChange) {
  // Lowered so that the 19-byte text in the last case is over the limit.
  s.budgets.max_string_bytes = 10;
  struct Bad {
    uint32_t row, col;
    Value value;
    std::string message;
  };
  const Bad bad[] = {
      {0, 1, Value::integer(1), "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 0, column 1"},
      {1048577, 1, Value::integer(1), "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"},
      {1, 16385, Value::integer(1), "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1, column 16385"},
      {1, 1, Value::str("more than ten bytes"), "BUDGET: VBA string size limit exceeded (19 bytes; maximum is 10, raise it with set_budgets(max_string_bytes=...))"},
  };
  for (const Bad& b : bad) EXPECT_EQ(write_cell_checked(s, "sheet1", b.row, b.col, b.value).error(), b.message);
  // The checks run before the undo point is taken, so a refused write leaves no undo entry and no
  // cell.
  EXPECT_TRUE(s.workbook.undo_stack.empty());
  EXPECT_TRUE(s.workbook.sheets.at("sheet1").empty());

  // B4 gets a formula, a cached parse and a plan, all of which a plain value written there must
  // clear.
  s.workbook.sheets.at("sheet1").set_formula(4, 2, "=1", Value::integer(1));
  s.workbook.formula.parse_cache["sheet1"].insert_or_assign(4, 2, FormulaParseEntry{"=1", nullptr});
  s.workbook.formula.recalc_plans["sheet1"] = std::make_shared<RecalcPlan>();
  g_log->change_failure = "handler failed";
  EXPECT_EQ(write_cell_checked(s, "sheet1", 4, 2, Value::integer(5)).error(), "handler failed");
  // The value is stored although the handler failed.
  EXPECT_EQ(cell_text(s, "sheet1", 4, 2), "5");
  EXPECT_FALSE(s.workbook.sheets.at("sheet1").has_formula(4, 2));
  EXPECT_FALSE(s.workbook.formula.parse_cache["sheet1"].find(4, 2));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_TRUE(s.workbook.formula.changed_cells["sheet1"].contains(4, 2));
  EXPECT_TRUE(s.flags.formulas_changed && s.flags.recalc_maps_in_step);
  EXPECT_EQ(g_log->traces, std::vector<std::string>{"sheet1!R4C2"});
  ASSERT_EQ(g_log->changes.size(), 1u);
  EXPECT_EQ(g_log->changes[0], (CellRect{4, 2, 4, 2}));

  g_log->change_failure.reset();
  // The undo point is taken before a missing sheet is noticed.
  EXPECT_EQ(write_cell_checked(s, "gone", 1, 1, Value::integer(1)).error(), "sheet 'gone' not found");
  // The first is from the write whose handler failed, the second from the write to the missing
  // sheet.
  EXPECT_EQ(s.workbook.undo_stack.size(), 2u);

  // Protection is stored under the sheet's key, while the error text and the hook receive its
  // display name, "Sheet1".
  s.workbook.protected_sheets.insert("sheet1");
  EXPECT_EQ(set_active_sheet_cell(s, 1, 1, Value::integer(1)).error(), "Cannot edit: sheet 'Sheet1' is protected");
  EXPECT_EQ(g_log->protected_details, std::vector<std::string>{"Sheet1"});
}

TEST_F(CellWrites, FormulaWritesEvaluateStoreAndRecord) {
  ASSERT_TRUE(set_active_sheet_cell(s, 1, 1, Value::integer(4)));
  // The write to A1 already took an undo point, so the depth is compared with this count and not
  // with zero.
  const size_t undo_before = s.workbook.undo_stack.size();
  struct Bad {
    uint32_t row, col;
    const char* text;
    std::string message;
  };
  // Set after A1 was written; it is there for the REPT case, whose syntax is fine and which fails
  // only when its 100-byte result is evaluated.
  s.budgets.max_string_bytes = 10;
  const Bad bad[] = {
      {1048577, 1, "=1", "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"},
      {1, 0, "=1", "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1, column 0"},
      {2, 1, "=1+", "Unexpected end of formula"},
      {2, 1, "=LEN()", "LEN requires 1 argument"},
      {2, 1, "=REPT(\"x\",100)", "BUDGET: VBA string size limit exceeded (100 bytes; maximum is 10, raise it with set_budgets(max_string_bytes=...))"},
  };
  for (const Bad& b : bad) EXPECT_EQ(set_active_cell_formula(s, b.row, b.col, b.text).error(), b.message) << b.text;
  // A formula is parsed and evaluated before anything is stored, so coordinate, syntax, argument
  // and budget errors all leave the undo stack and A2 as they were.
  EXPECT_EQ(s.workbook.undo_stack.size(), undo_before);
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "absent");

  ASSERT_TRUE(set_active_cell_formula(s, 2, 1, "=A1+1"));
  // A1 holds 4, so the stored value is 4 + 1.
  EXPECT_EQ(cell_text(s, "sheet1", 2, 1), "5");
  EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(2, 1), std::optional<std::string_view>("=A1+1"));
  EXPECT_TRUE(s.workbook.formula.changed_cells["sheet1"].contains(2, 1));
  EXPECT_TRUE(s.flags.recalc_maps_in_step && s.flags.formulas_changed);
  EXPECT_EQ(g_log->changes.back(), (CellRect{2, 1, 2, 1}));

  // A sheet-qualified formula is stored with Empty and not evaluated.
  ASSERT_TRUE(set_active_cell_formula(s, 3, 1, "=other!A1"));
  EXPECT_EQ(cell_text(s, "sheet1", 3, 1), "empty");

  // Over a rectangle: row by row, the identical text, one undo point each.
  const size_t undo_mid = s.workbook.undo_stack.size();
  // Emptied so that the list below holds the events of the rectangle alone.
  g_log->changes.clear();
  ASSERT_TRUE(set_formula_over_rect(s, 5, 1, 6, 2, "=9"));
  EXPECT_EQ(g_log->changes, (std::vector<CellRect>{{5, 1, 5, 1}, {5, 2, 5, 2}, {6, 1, 6, 1}, {6, 2, 6, 2}}));
  EXPECT_EQ(s.workbook.undo_stack.size(), undo_mid + 4);
  EXPECT_EQ(s.workbook.sheets.at("sheet1").formula_at(6, 2), std::optional<std::string_view>("=9"));
  // The rectangle is not checked as a whole beforehand: its first row is written, then the second
  // row fails on its coordinates.
  EXPECT_EQ(set_formula_over_rect(s, 1048576, 1, 1048577, 1, "=9").error(),
            "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1");
  EXPECT_EQ(cell_text(s, "sheet1", 1048576, 1), "9");  // cells before the failure keep their formula
}

// A plan with A1 = B1*2, C1 = A1+1 and D5 reading the range B1:B10.
std::shared_ptr<RecalcPlan> small_plan() {
  // Nodes are given as row, column and a null third field, and are referred to by position: 0 is
  // A1, 1 is C1 and 2 is D5. The order, the cell index and both dependent tables use these
  // positions, so adding or moving a node means changing all of them.
  auto plan = std::make_shared<RecalcPlan>();
  plan->nodes = {{1, 1, nullptr}, {1, 3, nullptr}, {5, 4, nullptr}};
  plan->order = {0, 1, 2};
  plan->node_by_cell = CellNodeIndex({cell_grid::cell_key(1, 1), cell_grid::cell_key(1, 3), cell_grid::cell_key(5, 4)});
  // Each pair is a cell that is read and the node reading it: B1 feeds node 0, and A1 feeds node
  // 1.
  std::vector<std::pair<uint64_t, uint32_t>> reads{{cell_grid::cell_key(1, 2), 0}, {cell_grid::cell_key(1, 1), 1}};
  plan->dependents_by_cell.build(reads);
  plan->range_dependents = {{CellRect{1, 2, 10, 2}, 2}};
  // Called after the range list is filled, since it works from the plan's own range_dependents.
  index_range_dependents(*plan);
  return plan;
}

TEST_F(CellWrites, MarkDependentsPendingFollowsThePlan) {
  // Addresses are row first, then column: B1, D1 and B7.
  const CellAddress b1[] = {{1, 2}};
  const CellAddress d1[] = {{1, 4}};
  const CellAddress b7[] = {{7, 2}};
  mark_dependents_pending(s.workbook, "sheet1", b1);  // no plan anywhere: nothing
  EXPECT_FALSE(s.workbook.formula.pending_recalc.contains("sheet1"));

  s.workbook.formula.recalc_plans["sheet1"] = small_plan();
  // D1 is read by no formula in the plan, so nothing becomes pending.
  mark_dependents_pending(s.workbook, "sheet1", d1);
  EXPECT_TRUE(s.workbook.formula.pending_recalc["sheet1"].empty());
  // B1 reaches A1 directly, C1 through A1, and D5 because B1 lies in B1:B10.
  mark_dependents_pending(s.workbook, "sheet1", b1);
  EXPECT_EQ(s.workbook.formula.pending_recalc["sheet1"].sorted(),
            (std::vector<CellAddress>{{1, 1}, {1, 3}, {5, 4}}));

  s.workbook.formula.pending_recalc["sheet1"].clear();
  mark_dependents_pending(s.workbook, "sheet1", b7);  // inside the range only
  EXPECT_EQ(s.workbook.formula.pending_recalc["sheet1"].sorted(), (std::vector<CellAddress>{{5, 4}}));

  // A1 already pending is not followed again: C1 stays out.
  s.workbook.formula.pending_recalc["sheet1"].clear();
  s.workbook.formula.pending_recalc["sheet1"].insert(1, 1);
  // The same address twice: a repeated cell must not add its dependents a second time.
  const CellAddress b1_only[] = {{1, 2}, {1, 2}};
  mark_dependents_pending(s.workbook, "sheet1", b1_only);
  EXPECT_EQ(s.workbook.formula.pending_recalc["sheet1"].sorted(),
            (std::vector<CellAddress>{{1, 1}, {5, 4}}));
}

TEST_F(CellWrites, BlockWritesMarkDependentsOrDropThePlan) {
  s.workbook.formula.recalc_plans["sheet1"] = small_plan();
  // Cleared first, so the checks below show what each write does to the flag by itself.
  s.flags.formulas_changed = false;
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 2, {{Value::integer(3)}}));  // B1: a precedent
  EXPECT_EQ(s.workbook.formula.pending_recalc["sheet1"].size(), 3u);
  // A value written to a cell that formulas read changes no formula, so the plan is kept and its
  // three nodes are marked pending.
  EXPECT_FALSE(s.flags.formulas_changed);
  EXPECT_TRUE(s.workbook.formula.recalc_plans.contains("sheet1"));
  // Writing over a node's cell drops the plan and pending cells and marks formulas changed.
  ASSERT_TRUE(write_value_block(s, "sheet1", 5, 4, {{Value::integer(3)}}));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_FALSE(s.workbook.formula.pending_recalc.contains("sheet1"));
  EXPECT_TRUE(s.flags.formulas_changed);
  // So does writing over a stored formula.
  s.flags.formulas_changed = false;
  s.workbook.sheets.at("sheet1").set_formula(9, 9, "=1", Value::integer(1));
  ASSERT_TRUE(write_value_block(s, "sheet1", 9, 9, {{Value::integer(2)}}));
  EXPECT_TRUE(s.flags.formulas_changed);
  EXPECT_FALSE(s.workbook.sheets.at("sheet1").has_formula(9, 9));
}

TEST_F(CellWrites, SingleCellWritesMarkDependentsOrDropThePlan) {
  s.workbook.formula.recalc_plans["sheet1"] = small_plan();
  // The plan is kept only while this flag holds; the out-of-step case further down shows it
  // dropped for the very same cell, B1.
  s.flags.recalc_maps_in_step = true;
  s.flags.formulas_changed = false;
  ASSERT_TRUE(set_active_sheet_cell(s, 1, 2, Value::integer(3)));  // B1: a precedent
  EXPECT_EQ(s.workbook.formula.pending_recalc["sheet1"].sorted(), (std::vector<CellAddress>{{1, 1}, {1, 3}, {5, 4}}));
  EXPECT_FALSE(s.flags.formulas_changed);
  EXPECT_TRUE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_TRUE(s.workbook.formula.changed_cells["sheet1"].contains(1, 2));
  // Over a node's cell, or over a stored formula, the plan goes and formulas count as changed.
  ASSERT_TRUE(set_active_sheet_cell(s, 5, 4, Value::integer(3)));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_FALSE(s.workbook.formula.pending_recalc.contains("sheet1"));
  EXPECT_TRUE(s.flags.formulas_changed);
  // The write above dropped the plan, so a new one is needed to show that overwriting a stored
  // formula drops it too. I9 is not a node of this plan, so the formula in the cell is the cause.
  s.workbook.formula.recalc_plans["sheet1"] = small_plan();
  s.flags.formulas_changed = false;
  s.workbook.sheets.at("sheet1").set_formula(9, 9, "=1", Value::integer(1));
  ASSERT_TRUE(set_active_sheet_cell(s, 9, 9, Value::integer(2)));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_TRUE(s.flags.formulas_changed);
  // Records out of step with the cells (a paste went past them): the plan is not trusted.
  s.workbook.formula.recalc_plans["sheet1"] = small_plan();
  s.flags.recalc_maps_in_step = false;
  ASSERT_TRUE(set_active_sheet_cell(s, 1, 2, Value::integer(4)));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  // The write dropped the plan and put the records back in step, so later writes can rely on them
  // again.
  EXPECT_TRUE(s.flags.recalc_maps_in_step);
  // A plan with a volatile formula is rebuilt after any value write, so that it runs again.
  auto plan = small_plan();
  // Set before the plan is stored with the sheet, as the state is meant to see the finished plan.
  plan->has_volatile = true;
  s.workbook.formula.recalc_plans["sheet1"] = plan;
  s.flags.formulas_changed = false;
  // T20 is neither a node nor read by one, so the volatile mark alone accounts for the plan being
  // dropped.
  ASSERT_TRUE(set_active_sheet_cell(s, 20, 20, Value::integer(2)));
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_TRUE(s.flags.formulas_changed);
}

}  // namespace
}  // namespace vorpane
