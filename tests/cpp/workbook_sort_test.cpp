#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/range_sort.h"
#include "workbook/cell_reads.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::show_row;

// Column A of a sheet as texts, rows first..last.
std::vector<std::string> column(const VmState& s, uint32_t col, uint32_t first, uint32_t last) {
  auto block = read_value_block(s.workbook, "sheet1", first, col, last, col);
  std::vector<std::string> out;
  for (const auto& row : *block) out.push_back(testing::show(row[0]));
  return out;
}

// Rows (key, tag): the tag shows where each row ended up.
VmState keyed_sheet(const std::vector<Value>& keys) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  for (uint32_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].is_empty()) cells.set_value(i + 1, 1, keys[i]);
    cells.set_value(i + 1, 2, Value::integer(i + 1));
  }
  return s;
}

TEST(RangeSort, OrdersRowsStablyWithEmptyKeysLastInBothDirections) {
  // Texts compare without case: "b" and "B" are equal keys and keep their order both ways.
  const std::vector<Value> keys = {Value::str("b"), Value::integer(3), Value(), Value::str("B"),
                                   Value::number(1.5), Value::str("a")};
  VmState up = keyed_sheet(keys);
  ASSERT_TRUE(sort_range_rows(up, "sheet1", CellRect{1, 1, 6, 2}, 1, false, false));
  EXPECT_EQ(column(up, 2, 1, 6), (std::vector<std::string>{"5", "2", "6", "1", "4", "3"}));

  VmState down = keyed_sheet(keys);
  ASSERT_TRUE(sort_range_rows(down, "sheet1", CellRect{1, 1, 6, 2}, 1, true, false));
  EXPECT_EQ(column(down, 2, 1, 6), (std::vector<std::string>{"1", "4", "6", "2", "5", "3"}));
}

TEST(RangeSort, LongRangesGiveTheSameStableOrderAsShortOnes) {
  // 45 rows (merge sort path) with keys 0..4 repeating: equal keys keep their input order.
  std::vector<Value> keys;
  for (int i = 0; i < 45; ++i) keys.push_back(Value::integer((i * 7) % 5));
  VmState s = keyed_sheet(keys);
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 1, 45, 2}, 1, true, false));
  auto rows = read_value_block(s.workbook, "sheet1", 1, 1, 45, 2);
  for (size_t i = 1; i < rows->size(); ++i) {
    const auto& a = (*rows)[i - 1];
    const auto& b = (*rows)[i];
    ASSERT_GE(a[0].as_integer(), b[0].as_integer()) << i;
    if (a[0].as_integer() == b[0].as_integer()) {
      ASSERT_LT(a[1].as_integer(), b[1].as_integer()) << i;
    }
  }
}

TEST(RangeSort, HeaderRowStaysAndFormulasMoveWithTheirRows) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_formula(1, 1, "=\"Key\"", Value::str("Key"));
  cells.set_value(2, 1, Value::integer(9));
  cells.set_formula(3, 1, "=1+1", Value::integer(2));
  cells.set_value(4, 1, Value::integer(5));
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 1, 4, 1}, 1, false, true));
  EXPECT_EQ(column(s, 1, 1, 4), (std::vector<std::string>{"s:Key", "2", "5", "9"}));
  EXPECT_TRUE(cells.has_formula(1, 1));   // the header is not written
  EXPECT_EQ(cells.formula_at(2, 1), std::optional<std::string_view>("=1+1"));  // moved up with its row
  EXPECT_FALSE(cells.has_formula(3, 1));
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);
}

TEST(RangeSort, KeyColumnOutsideTheRange) {
  // Range B1:C3, key column A: sorted by column B. Key column C: sorted by column C.
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  const int b[] = {3, 1, 2};
  const int c[] = {1, 3, 2};
  for (uint32_t r = 1; r <= 3; ++r) {
    cells.set_value(r, 1, Value::integer(100 - r));
    cells.set_value(r, 2, Value::integer(b[r - 1]));
    cells.set_value(r, 3, Value::integer(c[r - 1]));
  }
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 2, 3, 3}, 1, false, false));
  EXPECT_EQ(column(s, 2, 1, 3), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(column(s, 3, 1, 3), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(column(s, 1, 1, 3), (std::vector<std::string>{"99", "98", "97"}));  // outside the range
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 2, 3, 3}, 3, false, false));
  EXPECT_EQ(column(s, 3, 1, 3), (std::vector<std::string>{"1", "2", "3"}));
  // A key right of the range reads as Empty in every row: all keys are equal and nothing moves.
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 2, 3, 3}, 9, true, false));
  EXPECT_EQ(column(s, 3, 1, 3), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(RangeSort, OneRowWithHeaderReadsNothingButStillTakesAnUndoPoint) {
  VmState s = new_vm_state();
  s.workbook.sheets.at("sheet1").set_formula(1, 1, "=1", Value::integer(1));
  ASSERT_TRUE(sort_range_rows(s, "sheet1", CellRect{1, 1, 1, 3}, 1, false, true));
  EXPECT_TRUE(s.workbook.sheets.at("sheet1").has_formula(1, 1));
  EXPECT_EQ(s.workbook.sheets.at("sheet1").size(), 1u);
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);
}

}  // namespace
}  // namespace vorpane
