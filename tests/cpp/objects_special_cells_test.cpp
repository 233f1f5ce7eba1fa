// SpecialCells on a hand-built sheet: every type code, the value filter, the scan budget, overlaps
// and the rectangle merge.
#include "vba_test_util.h"

#include "vm/objects/special_cells.h"
#include "workbook/cell_grid.h"

#include <string>
#include <vector>

namespace vorpane {
namespace {

CellRect a1_rect(std::string_view a1) {
  auto corners = parse_range_a1(a1);
  EXPECT_TRUE(corners) << a1;
  return CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
}

std::string texts(const std::vector<CellRect>& rects) {
  std::string out;
  for (const CellRect& r : rects) out += (out.empty() ? "" : " ") + range_a1_text(r);
  return out;
}

// The selection as "A1:B2 C3:C3", or the failure message.
std::string select(const VmState& state, std::vector<std::string_view> areas, int64_t type,
                   std::optional<int64_t> filter = std::nullopt) {
  RangeRef range{"sheet1", {}};
  for (auto a : areas) range.areas.push_back(a1_rect(a));
  auto out = special_cells(state, range, type, filter);
  return out ? texts(*out) : out.error();
}

// A1, A2, B1, B2 hold values (B2 a text), C1 a formula whose value is Empty, D1 a formula giving 3.
VmState sheet() {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets["sheet1"];
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(2, 1, Value::number(2.5));
  cells.set_value(1, 2, Value::boolean(true));
  cells.set_value(2, 2, Value::str("t"));
  cells.set_formula(5, 3, "=Z1", Value::empty());
  cells.set_formula(5, 4, "=1+2", Value::integer(3));
  return state;
}

TEST(ObjectsSpecialCells, ValuesFormulasAndBlanks) {
  VmState state = sheet();
  EXPECT_EQ(select(state, {"A1:C3"}, 2), "A1:B2");
  EXPECT_EQ(select(state, {"A1:C3"}, 4), "C1:C2 A3:C3");  // row 3's run differs from the one above
  EXPECT_EQ(select(state, {"A1:C3"}, 2, 2), "B2:B2");      // texts only
  EXPECT_EQ(select(state, {"A1:C3"}, 2, 5), "A1:B1 A2:A2");  // numbers and logicals
  EXPECT_EQ(select(state, {"A5:E5"}, -4123), "D5:D5");      // a formula whose value is Empty is skipped
  EXPECT_EQ(select(state, {"A5:E5"}, 2), "");              // a formula cell is never a constant
  EXPECT_EQ(select(state, {"A1:B2", "B2:C3"}, 2), "A1:B2");  // B2 selected once
  state.budgets.max_cells.reset();
  EXPECT_EQ(select(state, {"A1:XFD1048576"}, 2), "A1:B2");   // follows the stored cells
}

TEST(ObjectsSpecialCells, TypesBudgetAndLastCell) {
  VmState state = sheet();
  for (int64_t type : {3, 5, 13}) {
    EXPECT_EQ(select(state, {"A1"}, type), "SpecialCells: unsupported cell type " + std::to_string(type) + " (Error 1004)");
  }
  state.budgets.max_cells = 100;
  EXPECT_EQ(select(state, {"A1:J11"}, 2), "BUDGET: SpecialCells scan limit exceeded (110; maximum is 100, raise it with set_budgets(max_cells=...))");
  EXPECT_EQ(select(state, {"A1:J11"}, 12), "A1:J11");  // Visible visits no cell
  state.budgets.max_cells.reset();
  EXPECT_EQ(select(state, {"A1:XFD1048576", "A1:XFD1048576"}, 2), "A1:B2");
  EXPECT_EQ(select(state, {"A1:D5"}, 11), "D5:D5");
  EXPECT_EQ(select(state, {"A1:B2"}, 11), "");
}

TEST(ObjectsSpecialCells, VisibleCellsSkipHiddenLines) {
  VmState state = sheet();
  state.workbook.hidden_intervals["sheet1"].rows.push_back({2, 2});
  EXPECT_EQ(select(state, {"A1:B3"}, 12), "A1:B1 A3:B3");
  state.workbook.hidden_intervals["sheet1"].cols.push_back({1, 1});
  EXPECT_EQ(select(state, {"A1:C3"}, 12), "B1:C1 B3:C3");
  const std::pair<uint32_t, uint32_t> hidden[] = {{5, 9}, {1, 2}, {8, 12}};
  EXPECT_EQ(visible_runs(1, 10, hidden), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 4}}));
}

TEST(ObjectsSpecialCells, CommentsValidationAndFormatConditions) {
  VmState state = sheet();
  WorkbookState& wb = state.workbook;
  wb.comment_cells["sheet1"].insert(cell_grid::cell_key(2, 2));
  wb.comment_cells["sheet1"].insert(cell_grid::cell_key(3, 2));
  EXPECT_EQ(select(state, {"A1:C5"}, -4144), "B2:B3");

  DataValidationRule whole;
  whole.validation_type = "whole";
  whole.sqref = {a1_rect("A1:B2")};
  DataValidationRule list;
  list.validation_type = "list";
  list.sqref = {a1_rect("C1:C4")};
  DataValidationRule whole_again = whole;
  whole_again.sqref = {a1_rect("E1")};
  wb.sheet_validations["sheet1"] = {whole, list, whole_again};
  EXPECT_EQ(select(state, {"A1:E4"}, -4174), "A1:C2 E1:E1 C3:C4");
  EXPECT_EQ(select(state, {"A1:E4"}, -4175), "A1:B2 E1:E1");
  EXPECT_EQ(select(state, {"D1:E4"}, -4175), "");  // no rule at the anchor selects nothing

  wb.conditional_formats["sheet1"] = {ConditionalFormat{.sqref = {a1_rect("A1:B1")}},
                                      ConditionalFormat{.sqref = {a1_rect("B1:C1")}}};
  EXPECT_EQ(select(state, {"A1:D2"}, -4172), "A1:C1");
  EXPECT_EQ(select(state, {"A1:D2"}, -4173), "A1:A1");
  EXPECT_EQ(select(state, {"B1:D2"}, -4173), "B1:B1");
}

}  // namespace
}  // namespace vorpane
