// A value written into a cell that no formula, spill or protection concerns (on a sheet without a
// recalculation plan, or with one that the write keeps): when memory runs out at any allocation of
// the write, the cells, their records, the undo and redo history and the flags are as they were,
// and the state stays usable.
#include "failing_allocator.h"

#include "types/value.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_reads.h"
#include "workbook/sheet_registry.h"
#include "../workbook_test_util.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using alloc_failure::fail_each_allocation;
using testing::show;

// Checks that a cell write is all or nothing by comparing the workbook, rendered as text, before
// and after a write that ran out of memory. The fixture builds a fresh state for each run, the
// text is taken before the hook is armed, and the write then runs with its first, second and later
// allocation failing in turn. Cells, pending and changed sets, plans, cursors, history sizes and
// flags go into the text, so a difference in one of them fails the comparison.
std::string plain_state_text(const VmState& s) {
  const WorkbookState& wb = s.workbook;
  std::string out;
  for (const SheetKey& key : wb.sheet_order) {
    std::vector<std::string> cells;
    if (auto it = wb.sheets.find(key); it != wb.sheets.end()) {
      it->second.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view*) {
        cells.push_back(fmt::format("R{}C{}={}", r, c, show(v)));
      });
    }
    // Sorted as text, so the result does not depend on the order in which for_each visits the
    // blocks; R10C1 comes before R2C1, which is harmless for a comparison.
    std::sort(cells.begin(), cells.end());
    std::vector<std::string> pending_cells;
    auto pending = wb.formula.pending_recalc.find(key);
    if (pending != wb.formula.pending_recalc.end()) {
      for (const CellAddress& a : pending->second.sorted()) pending_cells.push_back(fmt::format("R{}C{}", a.row, a.col));
    }
    // An absent entry prints "none" and an empty set prints "entry", so a failed write that leaves
    // an empty set behind is noticed.
    out += fmt::format("{} pending {} {} plan={}\n", key, pending == wb.formula.pending_recalc.end() ? "none" : "entry",
                       fmt::join(pending_cells, " "), wb.formula.recalc_plans.contains(key));
    auto changed = wb.formula.changed_cells.find(key);
    std::vector<std::string> changed_cells;
    if (changed != wb.formula.changed_cells.end()) {
      for (const CellAddress& a : changed->second.sorted()) changed_cells.push_back(fmt::format("R{}C{}", a.row, a.col));
    }
    out += fmt::format("{}: {} | changed {} {}\n", key, fmt::join(cells, " "),
                       changed == wb.formula.changed_cells.end() ? "none" : "entry", fmt::join(changed_cells, " "));
  }
  std::vector<std::string> cursors;
  for (const auto& [key, row] : wb.append_cursor) cursors.push_back(fmt::format("{}:{}", key, row));
  std::sort(cursors.begin(), cursors.end());
  out += fmt::format("cursors={} undo={} redo={} points={} in_step={} formulas_changed={}\n", fmt::join(cursors, ","),
                     wb.undo_stack.size(), wb.redo_stack.size(), wb.undo_points_taken, s.flags.recalc_maps_in_step,
                     s.flags.formulas_changed);
  return out;
}

// The situation the write meets: the fixture as built, an open transaction, or an undo stack
// already holding kUndoLimit points.
enum class Place { Plain, InTransaction, FullUndoStack };

// Values in a dense and a sparse block, a sheet never written, an append cursor, an undo and a redo
// point, and cached tiles; with `formulas`, two formulas reading the dense block, a recalculation
// plan and one of them pending.
VmState values_fixture(Place place, bool formulas) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  add_sheet(s.workbook, "Untouched");
  EXPECT_TRUE(activate_sheet(s, "Data"));
  // The indices count from 0 and the cells from 1, so row 3, column 3 holds 2 * 100 + 2 = 202.
  std::vector<std::vector<Value>> rows(32, std::vector<Value>(32));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) rows[r][c] = Value::integer(static_cast<int64_t>(r * 100 + c));
  }
  EXPECT_TRUE(write_value_block(s, "data", 1, 1, rows));
  EXPECT_TRUE(append_row_values(s, "data", {Value::integer(1)}));
  if (formulas) {
    EXPECT_TRUE(set_active_cell_formula(s, 100, 1, "=SUM(A1:A5)"));
    EXPECT_TRUE(set_active_cell_formula(s, 100, 2, "=C3*2"));
    EXPECT_TRUE(vm_recalculate(s));
    // A1 goes from 0 to -1 after the recalculation, so the sum in row 100, column 1 is out of date
    // while the plan exists. Writing it before vm_recalculate() would not leave that formula
    // pending.
    EXPECT_TRUE(set_active_sheet_cell(s, 1, 1, Value::integer(-1)));  // SUM(A1:A5) pending
  }
  EXPECT_TRUE(set_active_sheet_cell(s, 200, 200, Value::str("a text longer than the inline storage")));
  EXPECT_TRUE(set_active_sheet_cell(s, 201, 201, Value::integer(5)));
  // Takes back the write to row 201, which leaves a redo point for the failure check to look for.
  EXPECT_TRUE(undo_edit(s));
  if (place == Place::InTransaction) EXPECT_TRUE(begin_transaction(s));
  while (place == Place::FullUndoStack && s.workbook.undo_stack.size() < kUndoLimit) {
    s.workbook.undo_stack.push_back(capture_edit_snapshot(s));
  }
  EXPECT_TRUE(read_value_block(s.workbook, "data", 1, 1, 64, 64));  // fills the tile cache
  // Checks the setup in both directions: without formulas there must be neither a plan nor a
  // pending entry, or the two halves of the test would not differ as intended.
  EXPECT_EQ(s.workbook.formula.recalc_plans.contains("data"), formulas);
  EXPECT_EQ(s.workbook.formula.pending_recalc.contains("data"), formulas);
  if (formulas) EXPECT_TRUE(s.workbook.formula.pending_recalc.find("data")->second.contains(100, 1));
  return s;
}

TEST(AllocationFailure, PlainValueWritesAreAllOrNothing) {
  struct Case {
    const char* name;
    std::function<Result<void>(VmState&)> write;
  };
  // The first five write to the active sheet Data, the last names its sheet because Untouched is
  // not active. Row 2, column 1 lies in A1:A5, so with formulas that write touches a precedent of
  // the sum.
  const std::vector<Case> cases = {
      {"over a value of a dense block", [](VmState& s) { return set_active_sheet_cell(s, 3, 3, Value::str("new text, long enough")); }},
      {"over a text of a sparse block", [](VmState& s) { return set_active_sheet_cell(s, 200, 200, Value::str("another text, long enough")); }},
      {"a new cell of a sparse block", [](VmState& s) { return set_active_sheet_cell(s, 202, 200, Value::number(2.5)); }},
      {"a cell of a new block", [](VmState& s) { return set_active_sheet_cell(s, 5000, 900, Value::str("a text in a new block")); }},
      {"a cell a range reads", [](VmState& s) { return set_active_sheet_cell(s, 2, 1, Value::number(0.25)); }},
      {"a sheet never written", [](VmState& s) { return write_cell_checked(s, "untouched", 9, 9, Value::str("first text of the sheet")); }},
  };
  for (const bool formulas : {false, true}) {
  for (const Place place : {Place::Plain, Place::InTransaction, Place::FullUndoStack}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(static_cast<int>(place));
      SCOPED_TRACE(formulas);
      std::optional<VmState> state;
      std::string before;
      const long allocations = fail_each_allocation(
          [&] {
            // Runs before arm(), so the allocations of the fixture and of the text are not
            // counted; only those of the write are.
            state.emplace(values_fixture(place, formulas));
            before = plain_state_text(*state);
          },
          [&] { return bool(c.write(*state)); },
          [&](long n) {
            // Must come before the write below, which changes the state. A failed ASSERT leaves
            // only this lambda, so the loop still goes on to the next allocation.
            ASSERT_EQ(plain_state_text(*state), before) << "allocation " << n;
            ASSERT_TRUE(can_redo(*state));
            ASSERT_TRUE(set_active_sheet_cell(*state, 3, 4, Value::integer(42)));
            // The fixture has already read this area, so the result must show the new 42 and not
            // an earlier 203. Row 3, column 4 is element [2][3].
            auto rows = read_value_block(state->workbook, "data", 1, 1, 40, 40);
            ASSERT_TRUE(rows);
            EXPECT_EQ(show((*rows)[2][3]), "42");
          });
      // Zero would mean the write finished without allocating, so no failure was ever tried and
      // the checks above never ran.
      EXPECT_GT(allocations, 0);
    }
  }
  }
}

}  // namespace
}  // namespace vorpane
