// Recalculation in the VM: the workbook path and the active-sheet path with its plans, defined
// names, names resolved when a formula is entered, cancellation and calculation switching.
#include "formula/formula_ast.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

class VmRecalc : public ::testing::Test {
 public:
  VmState s = new_vm_state();

  void formula(uint32_t row, uint32_t col, const char* text) {
    ASSERT_TRUE(set_active_cell_formula(s, row, col, text)) << text;
  }
  void put(const char* sheet, uint32_t row, uint32_t col, int64_t v) {
    std::vector<std::vector<Value>> rows{{Value::integer(v)}};
    ASSERT_TRUE(write_value_block(s, sheet, row, col, std::move(rows)));
  }
  // Overwrites a stored value behind the recalculation's back, to see whether a run evaluates it.
  void plant(const char* sheet, uint32_t row, uint32_t col, int64_t v) {
    s.workbook.sheets.at(sheet).replace_value(row, col, Value::integer(v));
  }
  std::string at(const char* sheet, uint32_t row, uint32_t col) { return cell_text(s, sheet, row, col); }
};

TEST_F(VmRecalc, SingleCellValueWritesKeepThePlanAndRunOnlyTheirDependents) {
  ASSERT_TRUE(set_active_sheet_cell(s, 1, 3, Value::integer(1)));  // C1
  formula(1, 1, "=C1*2");                                          // A1
  formula(2, 1, "=SUM(C1:C5)+A1");                                 // A2: reads C1 twice
  formula(3, 1, "=1+1");                                           // A3: independent
  ASSERT_TRUE(vm_recalculate(s));
  const RecalcPlanPtr plan = s.workbook.formula.recalc_plans.at("sheet1");
  plant("sheet1", 3, 1, 99);
  ASSERT_TRUE(set_active_sheet_cell(s, 4, 3, Value::integer(10)));  // C4: inside A2's range only
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 2, 1), "13");
  ASSERT_TRUE(set_active_sheet_cell(s, 1, 3, Value::integer(2)));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "4");
  EXPECT_EQ(at("sheet1", 2, 1), "16");
  EXPECT_EQ(at("sheet1", 3, 1), "99");  // not a dependent: not evaluated
  EXPECT_EQ(s.workbook.formula.recalc_plans.at("sheet1"), plan);

  // With a formula whose reads are computed (INDIRECT), a value write rebuilds the plan and
  // every formula runs, as a full recalculation would.
  formula(5, 1, "=INDIRECT(\"C\"&2)");
  ASSERT_TRUE(vm_recalculate(s));
  ASSERT_TRUE(set_active_sheet_cell(s, 2, 3, Value::integer(7)));  // C2: named by no reference
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 5, 1), "7");
  EXPECT_EQ(at("sheet1", 3, 1), "2");
}

TEST_F(VmRecalc, ManyFormulasAreTakenInRowThenColumnOrder) {
  // Enough formulas that the cells are ordered the fast way, scattered over rows and columns far
  // apart (blocks keep no order of their own); the plan's nodes must come by row, then column.
  // Stored straight into the cells: the test is about the order, not the writes.
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  uint64_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto row = static_cast<uint32_t>(1 + (x >> 33) % 1048576);
    const auto col = static_cast<uint32_t>(1 + (x >> 13) % 16384);
    cells.set_formula(row, col, "=1", Value());
  }
  s.flags.formulas_changed = true;
  ASSERT_TRUE(vm_recalculate(s));
  const RecalcPlan& plan = *s.workbook.formula.recalc_plans.at("sheet1");
  ASSERT_EQ(plan.nodes.size(), s.workbook.sheets.at("sheet1").formula_count());
  for (size_t i = 1; i < plan.nodes.size(); ++i) {
    const RecalcNode& a = plan.nodes[i - 1];
    const RecalcNode& b = plan.nodes[i];
    ASSERT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col)) << i;
  }
}

TEST_F(VmRecalc, TheWorkbookPathIsAskedAgainWhenFormulasOrNamesChange) {
  // Each change after an active-sheet run makes the next run take the workbook path.
  struct Case {
    const char* what;
    std::function<void(VmRecalc&)> change;
  };
  const Case cases[] = {
      {"qualified formula written", [](VmRecalc& t) { t.formula(3, 1, "=Sheet1!B1*10"); }},
      {"sheet-local name defined", [](VmRecalc& t) { ASSERT_TRUE(set_sheet_named_range(t.s, "sheet1", "nm", "B1")); }},
      {"workbook name assigned", [](VmRecalc& t) { t.s.workbook.workbook_names.insert_or_assign("nm", "Sheet1!B1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s = new_vm_state();
    put("sheet1", 1, 2, 3);      // B1
    formula(1, 1, "=B1+1");      // A1
    formula(2, 1, "=SUM(nm)");   // A2: no such name yet
    ASSERT_TRUE(vm_recalculate(s));
    ASSERT_TRUE(s.workbook.formula.recalc_plans.contains("sheet1"));  // the active-sheet path ran
    ASSERT_TRUE(vm_recalculate(s));                                     // and declines again
    c.change(*this);
    ASSERT_TRUE(vm_recalculate(s));
    EXPECT_TRUE(s.workbook.formula.recalc_plans.empty());  // the workbook path ran
    EXPECT_EQ(at("sheet1", 1, 1), "4");
  }
  EXPECT_EQ(at("sheet1", 2, 1), "3");  // the name now resolves
}

TEST_F(VmRecalc, ActiveSheetPlanThenIncrementalRuns) {
  put("sheet1", 1, 3, 1);        // C1
  formula(1, 1, "=C1*2");        // A1
  formula(1, 4, "=A1+1");        // D1
  formula(1, 2, "=D1+A1");       // B1: after both
  formula(1, 5, "=1+1");         // E1: independent
  plant("sheet1", 1, 2, 0);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 2), "5");
  ASSERT_TRUE(s.workbook.formula.recalc_plans.contains("sheet1"));
  EXPECT_EQ(s.workbook.formula.recalc_plans.at("sheet1")->nodes.size(), 4u);

  // A value write makes only its dependents pending.
  plant("sheet1", 1, 5, 99);
  put("sheet1", 1, 3, 5);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "10");
  EXPECT_EQ(at("sheet1", 1, 4), "11");
  EXPECT_EQ(at("sheet1", 1, 2), "21");
  EXPECT_EQ(at("sheet1", 1, 5), "99");

  // Nothing written since: nothing is evaluated.
  plant("sheet1", 1, 1, 0);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  EXPECT_TRUE(s.flags.occupancy_index_stale);
}

TEST_F(VmRecalc, PlanIsCheckedWhenTheRecordsMayBeOutOfStep) {
  formula(1, 1, "=2");
  formula(1, 2, "=A1*3");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 2), "6");
  // An untracked write access changes a formula: the plan no longer matches and is rebuilt.
  auto cells = active_sheet_cells_mut(s);
  ASSERT_TRUE(cells);
  (*cells)->set_formula(1, 1, "=4", Value());
  EXPECT_FALSE(s.flags.recalc_maps_in_step);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "4");
  EXPECT_EQ(at("sheet1", 1, 2), "12");
}

TEST_F(VmRecalc, CyclesAndUnparsableFormulasOnTheActiveSheet) {
  auto cells = active_sheet_cells_mut(s);
  ASSERT_TRUE(cells);
  (*cells)->set_formula(1, 1, "=A1+1", Value::integer(0));
  (*cells)->set_formula(2, 1, "=1+", Value::integer(7));
  (*cells)->set_formula(3, 1, "=A2*2", Value());
  (*cells)->set_formula(4, 1, "=A1+A3", Value());
  // A1 reads itself: it holds 0 on every run, and what reads it uses that 0. A2 does not parse:
  // it is #NAME?, and what reads it takes that error.
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  EXPECT_EQ(at("sheet1", 2, 1), "#NAME?");
  EXPECT_EQ(at("sheet1", 3, 1), "#NAME?");
  EXPECT_EQ(at("sheet1", 4, 1), "#NAME?");
  // The unparsable formula is in the plan as its error, so the plan is kept from run to run.
  const RecalcPlanPtr plan = s.workbook.formula.recalc_plans.at("sheet1");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(s.workbook.formula.recalc_plans.at("sheet1"), plan);
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  EXPECT_EQ(at("sheet1", 4, 1), "#NAME?");
}

TEST_F(VmRecalc, SpillBlocksStandForTheirAnchorInThePlanOrder) {
  auto cells = active_sheet_cells_mut(s);
  ASSERT_TRUE(cells);
  (*cells)->set_formula(1, 1, "=B2+1", Value());      // reads a cell of B1's spill block
  (*cells)->set_formula(1, 2, "=MAKEARRAY(2, 1, LAMBDA(r, c, r * 5))", Value());  // the anchor
  (*cells)->set_value(2, 2, Value::integer(5));
  s.workbook.formula.spill_anchors["sheet1"].mut().emplace(cell_grid::cell_key(1, 2), SpillRect{2, 1, 1, 2});
  ASSERT_TRUE(vm_recalculate(s));
  const RecalcPlan& plan = *s.workbook.formula.recalc_plans.at("sheet1");
  ASSERT_EQ(plan.order.size(), 2u);
  EXPECT_EQ(plan.nodes[plan.order[0]].col, 2u);
  EXPECT_EQ(at("sheet1", 2, 2), "10");
  EXPECT_EQ(at("sheet1", 1, 1), "11");
}

TEST_F(VmRecalc, WorkbookPathAcrossSheets) {
  add_sheet(s.workbook, "Data");
  put("data", 1, 1, 4);
  formula(1, 1, "=Data!A1*2");
  EXPECT_EQ(at("sheet1", 1, 1), "empty");  // a qualified formula is not evaluated at entry
  formula(1, 2, "=A1+1");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "8");
  EXPECT_EQ(at("sheet1", 1, 2), "9");
  EXPECT_FALSE(s.flags.formulas_changed);
  EXPECT_TRUE(s.flags.recalc_maps_in_step);
  EXPECT_TRUE(s.workbook.formula.changed_cells.empty());

  // Incremental: only what the changed cell reaches.
  plant("sheet1", 1, 2, 0);
  put("data", 1, 1, 10);
  EXPECT_FALSE(s.flags.formulas_changed);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "20");
  EXPECT_EQ(at("sheet1", 1, 2), "21");

  // A formula naming a sheet that does not exist gives #REF!; the run goes on.
  formula(3, 1, "=Nowhere!A1");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(value_display(s.workbook.sheets.at("sheet1").value_at(3, 1)), "#REF!");
  EXPECT_EQ(at("sheet1", 1, 2), "21");
}

TEST_F(VmRecalc, WorkbookPathValueWritesKeepTheGraphAndRunOnlyTheirDependents) {
  add_sheet(s.workbook, "Data");
  put("data", 1, 1, 4);
  formula(1, 1, "=Data!A1*2");             // A1
  formula(2, 1, "=SUM(Data!A1:A5)+A1");    // A2: reads Data!A1 twice
  formula(3, 1, "=1+1");                   // A3: independent
  ASSERT_TRUE(vm_recalculate(s));
  const auto graph = s.workbook.formula.workbook_graph;
  ASSERT_NE(graph, nullptr);
  plant("sheet1", 3, 1, 99);
  ASSERT_TRUE(write_cell_checked(s, "data", 4, 1, Value::integer(10)));  // Data!A4: inside A2's range only
  EXPECT_FALSE(s.flags.formulas_changed);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 2, 1), "22");
  ASSERT_TRUE(set_active_sheet_cell(s, 5, 2, Value::integer(1)));  // B5: read by no formula
  ASSERT_TRUE(write_cell_checked(s, "data", 1, 1, Value::integer(5)));
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "10");
  EXPECT_EQ(at("sheet1", 2, 1), "25");
  EXPECT_EQ(at("sheet1", 3, 1), "99");  // not a dependent: not evaluated
  EXPECT_EQ(s.workbook.formula.workbook_graph, graph);

  // A value over a formula, a write after an edit that bypassed the records, and any write once a
  // formula calls a volatile function still ask for a full recalculation.
  ASSERT_TRUE(write_cell_checked(s, "sheet1", 1, 1, Value::integer(1)));
  EXPECT_TRUE(s.flags.formulas_changed);
  formula(1, 1, "=Data!A1*2");
  ASSERT_TRUE(vm_recalculate(s));
  s.flags.recalc_maps_in_step = false;
  ASSERT_TRUE(write_cell_checked(s, "data", 2, 1, Value::integer(1)));
  EXPECT_TRUE(s.flags.formulas_changed);
  formula(4, 1, "=RAND()*0+Data!A1");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 3, 1), "2");
  plant("sheet1", 3, 1, 99);
  ASSERT_TRUE(write_cell_checked(s, "data", 2, 1, Value::integer(2)));
  EXPECT_TRUE(s.flags.formulas_changed);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 3, 1), "2");
}

TEST_F(VmRecalc, SheetQualifiersBeyondAscii) {
  add_sheet(s.workbook, "Лист2");
  add_sheet(s.workbook, "Übersicht");
  put("лист2", 1, 1, 2);
  put("übersicht", 3, 2, 40);
  formula(1, 1, "='Лист2'!A1+Übersicht!B3");
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "42");
}

TEST_F(VmRecalc, CancellationStopsBeforeAnythingChanges) {
  formula(1, 1, "=1+1");
  plant("sheet1", 1, 1, 0);
  s.run.cancellation = new_cancellation_flag();
  s.run.cancellation->cancel();
  auto r = vm_recalculate(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELED: workbook recalculation was canceled");
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
}

TEST_F(VmRecalc, AProblemOfOneFormulaIsItsErrorAndASizeLimitStopsTheRun) {
  formula(1, 1, "=2");
  auto cells = active_sheet_cells_mut(s);
  ASSERT_TRUE(cells);
  (*cells)->set_formula(2, 2, "=ABS(\"x\")", Value());  // a text that is no number
  (*cells)->set_formula(3, 2, "=A1*5", Value());
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 2, 2), "#VALUE!");
  EXPECT_EQ(at("sheet1", 3, 2), "10");
  (*cells)->set_formula(4, 2, "=SEQUENCE(5000, 5000)", Value());
  auto r = vm_recalculate(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SEQUENCE: result too large (25000000 values; maximum is 16,777,216)");
  // A recalculation that stops leaves every formula to the next one: the plan it stored goes.
  EXPECT_FALSE(s.workbook.formula.recalc_plans.contains("sheet1"));
  (*cells)->set_formula(4, 2, "=SEQUENCE(2, 2)", Value());
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 3, 2), "10");
  EXPECT_EQ(at("sheet1", 5, 3), "4");
}

TEST_F(VmRecalc, SwitchingCalculationBackOnRecalculates) {
  formula(1, 1, "=1+1");
  plant("sheet1", 1, 1, 0);
  ASSERT_TRUE(set_calculation_suspended(s, false));  // 0 -> 0
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  ASSERT_TRUE(set_calculation_suspended(s, true));  // 0 -> 1
  ASSERT_TRUE(set_calculation_suspended(s, true));  // 1 -> 1
  EXPECT_EQ(at("sheet1", 1, 1), "0");
  ASSERT_TRUE(set_calculation_suspended(s, false));  // 1 -> 0
  EXPECT_EQ(at("sheet1", 1, 1), "2");
  EXPECT_FALSE(s.flags.calculation_suspended);
}

// --- defined names

TEST_F(VmRecalc, SourceNamesAreAcceptedOrSkipped) {
  add_sheet(s.workbook, "Data");
  const std::vector<DefinedNameEntry> entries{
      {"MyRange", std::nullopt, " =Sheet1!$A$1:$A$3 "},
      {"Total", std::nullopt, "SUM(Sheet1!A1:A3)"},
      {"Bad", std::nullopt, "#REF!"},
      {"Label", std::nullopt, "\"text\""},
      {"Rate", std::nullopt, "0.07"},
      {"Rate", 1, "Data!B2"},
      {"Far", 2, "A1"},
      {"Near", 0, "B1:B2"},
      {"Empty", std::nullopt, "  = "},
  };
  rebuild_defined_names(s, entries);
  EXPECT_EQ(s.workbook.workbook_names.size(), 3u);
  EXPECT_EQ(s.workbook.workbook_names.at("myrange"), "Sheet1!$A$1:$A$3");
  EXPECT_EQ(s.workbook.workbook_names.at("total"), "SUM(Sheet1!A1:A3)");  // follows row and column edits too
  EXPECT_EQ(s.workbook.workbook_names.at("rate"), "0.07");
  EXPECT_EQ(s.workbook.sheet_names.at("data").at("rate"), "Data!B2");
  EXPECT_EQ(s.workbook.sheet_names.at("sheet1").at("near"), "B1:B2");
  EXPECT_EQ(s.workbook.sheet_names.size(), 2u);
}

TEST_F(VmRecalc, SetSheetNamedRangeChecksThenStores) {
  s.flags.formulas_changed = false;
  struct Case {
    const char* sheet;
    const char* name;
    const char* address;
    const char* message;
  };
  for (const Case& c : {Case{"Nope", "Rate", "B2", "Sheet 'Nope' not found"},
                        Case{"Sheet1", "  ", "B2", "named range name must not be empty"},
                        Case{"Sheet1", "Rate", "B2:", "invalid named range address: B2:"}}) {
    auto r = set_sheet_named_range(s, c.sheet, c.name, c.address);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_FALSE(s.flags.formulas_changed);
  ASSERT_TRUE(set_sheet_named_range(s, "sheet1", "Rate", "B2"));
  ASSERT_TRUE(set_sheet_named_range(s, "SHEET1", "RATE", "C3"));
  EXPECT_EQ(s.workbook.sheet_names.at("sheet1").size(), 1u);
  EXPECT_EQ(s.workbook.sheet_names.at("sheet1").at("rate"), "C3");
  EXPECT_TRUE(s.flags.formulas_changed);
}

TEST_F(VmRecalc, NamesResolveAtEntryAndOnRecalculation) {
  for (uint32_t r = 1; r <= 3; ++r) put("sheet1", r, 2, r);  // B1:B3 = 1, 2, 3
  ASSERT_TRUE(set_sheet_named_range(s, "Sheet1", "Qty", "B1:B3"));
  s.workbook.workbook_names["rate"] = "B1";
  s.workbook.runtime_names["bonus"] = "Sheet1!B3";
  s.workbook.workbook_names["bonus"] = "B2";  // hidden by the macro's name
  formula(1, 1, "=SUM(Qty)");
  EXPECT_EQ(at("sheet1", 1, 1), "6");
  formula(2, 1, "=Rate*2");
  EXPECT_EQ(at("sheet1", 2, 1), "2");
  formula(3, 1, "=Bonus");
  EXPECT_EQ(at("sheet1", 3, 1), "empty");  // the name points at a qualified cell: evaluated later

  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 3, 1), "3");
  // The parse cache keeps the formula as written.
  EXPECT_EQ(s.workbook.formula.parse_cache.at("sheet1").find(1, 1)->expr->args()[0].name(), "QTY");
  put("sheet1", 1, 2, 10);
  ASSERT_TRUE(vm_recalculate(s));
  EXPECT_EQ(at("sheet1", 1, 1), "15");
  EXPECT_EQ(at("sheet1", 2, 1), "20");
}

}  // namespace
}  // namespace vorpane
