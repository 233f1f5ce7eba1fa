// The thread's column copies must never give an answer the sheet's own cells would not: each case
// warms the copy of a column (a scan asks for it twice), changes the sheet through one write path,
// and compares the fast answer with the answer read from the blocks (the copies dropped first).
#include "formula_test_util.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "workbook/column_cache.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr uint32_t kRows = 700;

// Formulas over A1:A700 (and B, C beside it) that read the column through every scan that uses
// the copies: exact lookups, criteria on numbers and texts, a target with an error, totals, and a
// window that starts and ends inside a block.
const std::vector<std::string> kFormulas = {
    "=MATCH(500, A1:A700, 0)",
    "=XMATCH(650, A1:A700, 0, -1)",
    "=XLOOKUP(300, A1:A700, C1:C700, \"none\")",
    "=VLOOKUP(450, A1:C700, 3, FALSE)",
    "=MATCH(\"key77\", B1:B700, 0)",
    "=COUNTIFS(A1:A700, \">350\", B1:B700, \"KEY7*\")",
    "=COUNTIF(B1:B700, \"key123\")",
    "=SUMIFS(C1:C700, A1:A700, \"<=600\")",
    "=SUMIF(A3:A611, \">100\", C3:C611)",
    "=SUM(A1:A700)",
    "=AVERAGE(A5:A699)",
    "=MAX(A1:A700)",
    "=COUNT(A1:A700)",
    "=MATCH(0, A1:A700, 0)",
    "=MATCH(200, A1:A700, 0)",
    "=XMATCH(260, A1:A700)",
    "=COUNTIF(B1:B700, \"KEY310 AND MORE TEXT\")",
    "=SUMIFS(C1:C700, B1:B700, \"<>key5\")",
};

void fill(SheetCells& cells, int64_t offset = 0) {
  for (uint32_t r = 1; r <= kRows; ++r) {
    if (r % 97 == 0) continue;  // absent cells among the keys
    cells.set_value(r, 1, Value::integer(static_cast<int64_t>(r) + offset));
    cells.set_value(r, 2, Value::str("Key" + std::to_string(r)));
    cells.set_value(r, 3, Value::number(r * 0.5));
  }
  // Keys of other kinds that equal whole numbers, and a text held outside the value.
  cells.set_value(200, 1, Value::number(200.0));
  cells.set_value(250, 1, Value::number(-0.0));
  cells.set_value(260, 1, Value::date(260));
  cells.set_value(310, 2, Value::str("Key310 and more text"));
}

// Every formula's answer with the copies in use, after warming them.
std::vector<std::string> warm_answers(const SheetCells& cells) {
  std::vector<std::string> out;
  for (const std::string& f : kFormulas) {
    eval_text(f, cells);
    eval_text(f, cells);
    out.push_back(eval_text(f, cells));
  }
  return out;
}

// Every formula's answer read from the blocks.
std::vector<std::string> cold_answers(const SheetCells& cells) {
  std::vector<std::string> out;
  for (const std::string& f : kFormulas) {
    column_cache_clear();
    out.push_back(eval_text(f, cells));
  }
  column_cache_clear();
  return out;
}

void expect_fast_equals_plain(const SheetCells& cells, const std::string& what) {
  const std::vector<std::string> fast = warm_answers(cells);
  const std::vector<std::string> plain = cold_answers(cells);
  for (size_t i = 0; i < kFormulas.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << what << ": " << kFormulas[i];
}

TEST(ColumnCache, ScansUseTheCopyAndAgreeWithTheBlocks) {
  column_cache_clear();
  SheetCells cells;
  fill(cells);
  warm_answers(cells);
  EXPECT_GT(column_cache_cells(), 0u);
  expect_fast_equals_plain(cells, "unchanged");
  EXPECT_EQ(eval_text("=MATCH(500, A1:A700, 0)", cells), "Integer(500)");
  EXPECT_EQ(eval_text("=MATCH(\"KEY77\", B1:B700, 0)", cells), "Integer(77)");
}

// Each write path of the cell store, applied after the copies were warmed.
TEST(ColumnCache, EveryWritePathIsSeen) {
  struct Case {
    const char* what;
    std::function<void(SheetCells&)> edit;
  };
  const std::vector<Case> cases = {
      {"set_value in the key column", [](SheetCells& c) { c.set_value(500, 1, Value::integer(-1)); }},
      {"set_value of another kind", [](SheetCells& c) { c.set_value(300, 1, Value::str("300")); }},
      {"an error in the target", [](SheetCells& c) { c.set_value(20, 3, Value::error(ErrorCode::DivZero)); }},
      {"set_formula", [](SheetCells& c) { c.set_formula(450, 1, "=1+1", Value::integer(2)); }},
      {"replace_value", [](SheetCells& c) { c.replace_value(650, 1, Value::number(650.5)); }},
      {"store_row across the columns",
       [](SheetCells& c) {
         std::vector<Value> row = {Value::integer(77), Value::str("KEY700"), Value::error(ErrorCode::NA)};
         c.store_row(600, 1, row);
       }},
      {"erase", [](SheetCells& c) { c.erase(500, 1); }},
      {"an absent cell written", [](SheetCells& c) { c.set_value(97, 1, Value::integer(500)); }},
      {"case of a text key", [](SheetCells& c) { c.set_value(123, 2, Value::str("KEY123")); }},
      {"an array value in the column", [](SheetCells& c) { c.set_value(40, 1, Value::array({Value::integer(1)})); }},
      {"clear", [](SheetCells& c) { c.clear(); }},
      {"clear and refill shifted",
       [](SheetCells& c) {
         c.clear();
         fill(c, 1);
       }},
      {"adopted rows",
       [](SheetCells& c) {
         SheetCells other;
         fill(other, 5);
         c.clear();
         c.adopt_shifted_rows(other, 0);
       }},
      {"copy assigned (an undo)",
       [](SheetCells& c) {
         SheetCells before;
         fill(before, 9);
         c = before;
       }},
      {"move assigned",
       [](SheetCells& c) {
         SheetCells other;
         fill(other, 3);
         c = std::move(other);
       }},
      {"sorted store into stored and new blocks",
       [](SheetCells& c) {
         std::vector<uint64_t> keys = {cell_grid::cell_key(510, 1), cell_grid::cell_key(511, 2),
                                       cell_grid::cell_key(9000, 1)};
         std::vector<Value> values = {Value::integer(-5), Value::str("key500"), Value::integer(500)};
         c.store_sorted(keys, values);
       }},
      {"a formula attached", [](SheetCells& c) { c.attach_formula(500, 1, "=2"); }},
      {"an edit in another block of the sheet", [](SheetCells& c) { c.set_value(5000, 1, Value::integer(500)); }},
  };
  for (const Case& k : cases) {
    column_cache_clear();
    SheetCells cells;
    fill(cells);
    warm_answers(cells);
    k.edit(cells);
    expect_fast_equals_plain(cells, k.what);
  }
}

// A copy of the sheet taken before the copies were warmed and edited afterwards diverges from the
// original under the same number of edits; a new sheet where an old one lived is a new sheet.
TEST(ColumnCache, DivergingCopiesAndReusedAddresses) {
  column_cache_clear();
  SheetCells cells;
  fill(cells);
  SheetCells snapshot = cells;
  cells.set_value(500, 1, Value::integer(1));
  warm_answers(cells);
  cells = snapshot;
  cells.set_value(500, 1, Value::integer(2));
  expect_fast_equals_plain(cells, "restored and edited");
  EXPECT_EQ(eval_text("=MATCH(500, A1:A700, 0)", cells), "Error(NA)");

  std::optional<SheetCells> slot;
  slot.emplace();
  fill(*slot);
  warm_answers(*slot);
  slot.reset();
  slot.emplace();
  fill(*slot, 2);
  expect_fast_equals_plain(*slot, "a new sheet in the same place");
  EXPECT_EQ(eval_text("=MATCH(500, A1:A700, 0)", *slot), "Integer(498)");
}

// The paths above the cell store: cell writes, undo and redo, inserted and deleted rows.
TEST(ColumnCache, WorkbookEditsAndUndoAreSeen) {
  column_cache_clear();
  VmState s = new_vm_state();
  // Filled in place, ahead of the edits, so that the undo stack holds only those.
  for (uint32_t r = 1; r <= kRows; ++r) s.workbook.sheets.find("sheet1")->second.set_value(r, 1, Value::integer(r));
  const auto sheet = [&]() -> const SheetCells& { return s.workbook.sheets.find("sheet1")->second; };
  const auto match = [&](int key) {
    const std::string f = "=MATCH(" + std::to_string(key) + ", A1:A700, 0)";
    eval_text(f, sheet());
    return eval_text(f, sheet());
  };
  EXPECT_EQ(match(400), "Integer(400)");
  ASSERT_TRUE(set_active_sheet_cell(s, 400, 1, Value::integer(-400)));
  EXPECT_EQ(match(400), "Error(NA)");
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(match(400), "Integer(400)");
  ASSERT_TRUE(redo_edit(s));
  EXPECT_EQ(match(400), "Error(NA)");
  ASSERT_TRUE(insert_rows(s, "sheet1", 1, 3));
  EXPECT_EQ(match(300), "Integer(303)");
  ASSERT_TRUE(delete_rows(s, "sheet1", 1, 40));
  EXPECT_EQ(match(300), "Integer(263)");
  column_cache_clear();
}

}  // namespace
}  // namespace vorpane
