// Worksheet reads and range statements through VBA snippets, against a VM whose cells are set up
// directly: what each read gives, what each statement writes, and the order of their failures.
#include "vba_test_util.h"
#include "workbook_test_util.h"

#include "types/unicode_case.h"
#include "vm/objects/occupancy_search.h"
#include "vm/objects/range_values.h"
#include "vm/workbook_ops/autofilters.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/workbook_hooks.h"

#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;
using testing::eval_vba;
using testing::local_value;
using testing::main_sub;
using testing::run_vba;

// The active sheet is held by its key in the sheets map, and at() throws if no such sheet exists.
SheetCells& active_cells(VmState& state) { return state.workbook.sheets.at(state.workbook.active_sheet); }

// Stores the cell without running a statement, so the setup does not lean on the write code under
// test. Putting Value::empty() leaves a stored empty cell, which Find and End treat differently
// from text.
void put(VmState& state, uint32_t row, uint32_t col, Value v) { active_cells(state).set_value(row, col, std::move(v)); }

// A non-empty failure means that the read must fail with exactly that text; expected is then
// ignored and can be left as {}.
struct ReadCase {
  std::string_view expression;
  Value expected;
  std::string_view failure = {};
};

// Runs the cases in order against one state. An ASSERT in here returns from this helper only, so a
// wrong outcome skips the remaining cases while the calling test goes on.
void expect_reads(VmState& state, std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    auto r = eval_vba(state, c.expression);
    if (!c.failure.empty()) {
      ASSERT_FALSE(r) << c.expression << " gave " << value_debug_text(*r);
      EXPECT_EQ(r.error(), c.failure) << c.expression;
      continue;
    }
    ASSERT_TRUE(r) << c.expression << ": " << r.error();
    EXPECT_TRUE(value_eq(*r, c.expected))
        << c.expression << " gave " << value_display(*r) << ", expected " << value_display(c.expected);
  }
}

// A block's values as a read gives them: rows by columns, counted from 1.
Value block(uint64_t rows, uint64_t cols, std::vector<Value> items) {
  // Items run along each row before the next one starts: for B2:C3 they are B2, C2, B3, C3.
  return range_block_array(rows, cols, std::move(items));
}

// The cells are chosen so that a wrong conversion lands on a different value: C2 holds "t" and C3
// holds 4.
TEST(SheetReads, CellsRangeAndOffsetReads) {
  VmState state = new_vm_state();
  put(state, 2, 2, Value::integer(1));
  put(state, 3, 3, Value::integer(4));
  put(state, 2, 3, Value::str("t"));
  // An index is rounded but an offset is cut. Cells(2.5, 3) goes to row 2 and gives "t", where row
  // 3 would give 4. Offset(-1.9, -0.5) from C3 becomes -1 and 0, which is C2. Corners given in
  // reverse, as in C3:B2, read the same block as B2:C3.
  const ReadCase cases[] = {
      {"Cells(2, 3).Value", Value::str("t")},
      {"Cells(\"2\", \"3\").Value", Value::str("t")},
      {"Cells(2000000, 99999).Value", {}, "Application-defined or object-defined error"},
      {"Cells(0, 1).Value", {}, "Application-defined or object-defined error"},
      {"Cells(2.5, 3).Value", Value::str("t")},
      {"Cells(1, -2).Value", {}, "Application-defined or object-defined error"},
      {"Cells(\"a\", Undefined).Value", {}, "Type mismatch"},  // row fails first
      {"Range(\"B2\").Value", Value::integer(1)},
      {"Range(\"B2:C3\").Value", block(2, 2, {Value::integer(1), Value::str("t"), Value::empty(), Value::integer(4)})},
      {"Range(\"C3:B2\").Value", block(2, 2, {Value::integer(1), Value::str("t"), Value::empty(), Value::integer(4)})},
      {"Range(\"nowhere\").Value", {}, "RangeRead: invalid address 'NOWHERE'"},
      {"Range(\"B2\").Offset(1, 1).Value", Value::integer(4)},
      {"Range(\"C3\").Offset(-1.9, -0.5).Value", Value::str("t")},  // offsets truncate toward zero
      {"Range(\"A1\").Offset(-1, 0).Value", {}, "Application-defined or object-defined error"},
      {"Range(\"A1:B2\").Offset(1, 1).Value",
       block(2, 2, {Value::integer(1), Value::str("t"), Value::empty(), Value::integer(4)})},
      {"Range(\"B2\").Offset(\"x\", 0).Value", {}, "Type mismatch"},
      {"Rows.Count", Value::integer(1'048'576)},
      {"Columns.Count", Value::integer(16'384)},
  };
  expect_reads(state, cases);
}

TEST(SheetReads, DefinedNamesResolveForRangeReads) {
  VmState state = new_vm_state();
  put(state, 2, 2, Value::integer(7));
  // The name is stored as "Total" and read as "total", so the lookup has to ignore case. Both
  // statements are in one run, which shows that a name is usable as soon as it is set.
  ASSERT_TRUE(run_vba(state, main_sub("Range(\"B2\").Name = \"Total\"\nx = Range(\"total\").Value")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(7)));
  // A name whose address is not A1 text is stored; its use fails with the reader's own message.
  auto bad = run_vba(state, main_sub("Range(\"Oops!!\").Name = \"Bad\"\nx = Range(\"bad\").Value"));
  ASSERT_FALSE(bad);
  // The message gives the name as the reader upper-cased it, not the address stored behind it.
  EXPECT_EQ(bad.error(), "RangeRead: invalid address 'BAD'");
}

// Past A1 in row order, the first cell holding the text in any case, or with MatchCase in its own.
TEST(SheetReads, FindReportsTheFirstMatchingCellInRowOrder) {
  // B2 and G2 share a row and A5 lies below them, so a search by columns would find A5 first and
  // give row 5 in place of 2.
  VmState state = new_vm_state();
  put(state, 5, 1, Value::str("ABC"));
  put(state, 2, 2, Value::str("abc"));
  put(state, 2, 7, Value::str("abc"));
  put(state, 9, 9, Value::empty());
  // With MatchCase the two "abc" cells drop out and A5 is the first match. When nothing matches,
  // reading .Row fails as it does on an unset object, and a failing What argument keeps its own
  // error.
  const ReadCase cases[] = {
      {"Cells.Find(What:=\"ABC\").Row", Value::integer(2)},
      {"Cells.Find(What:=\"ABC\").Column", Value::integer(2)},
      {"Cells.Find(What:=\"ABC\", MatchCase:=True).Row", Value::integer(5)},
      {"Cells.Find(What:=\"zzz\").Row", {}, "Object variable or With block variable not set"},
      {"Cells.Find(What:=\"\").Row", Value::integer(9)},  // only a stored empty cell is found
      {"Cells.Find(What:=1 / 0).Row", {}, "Division by zero"},
  };
  expect_reads(state, cases);
}

// Column A is occupied in rows 1 to 5 and 9, with a stored Empty in row 7, and row 4 is occupied
// from A to C. This gives blocks, gaps and bare edges in both directions.
TEST(SheetReads, EndFollowsTheOccupiedCellsOfTheActiveSheet) {
  VmState state = new_vm_state();
  for (uint32_t r = 1; r <= 5; ++r) put(state, r, 1, Value::integer(r));
  put(state, 9, 1, Value::str(""));  // an empty text is occupied
  put(state, 7, 1, Value::empty());  // a stored Empty is not
  put(state, 4, 2, Value::integer(1));
  put(state, 4, 3, Value::integer(1));
  // Going up from A8 passes the stored Empty in A7 and stops at A5. From A9 the cell above is
  // empty, so the search jumps the gap to A5, while from A5 it runs to the top of its block, A1.
  // Column D has nothing in it, so D10 ends at row 1.
  const ReadCase cases[] = {
      {"Cells(Rows.Count, 1).End(xlUp).Row", Value::integer(9)},
      {"Cells(8, 1).End(xlUp).Row", Value::integer(5)},
      {"Cells(5, 1).End(xlUp).Row", Value::integer(1)},  // inside a block: its first cell
      {"Cells(9, 1).End(xlUp).Row", Value::integer(5)},  // beside a gap: the next occupied cell
      {"Cells(1, 1).End(xlUp).Row", Value::integer(1)},
      {"Cells(10, 4).End(xlUp).Row", Value::integer(1)},
      {"Cells(1, 1).End(xlDown).Row", Value::integer(5)},
      {"Cells(6, 1).End(xlDown).Row", Value::integer(9)},  // empty start: the next occupied cell
      {"Cells(9, 1).End(xlDown).Row", Value::integer(1048576)},  // none below: the sheet's edge
      {"Cells(1, 5).End(xlDown).Row", Value::integer(1048576)},
      {"Cells(4, 1).End(xlToRight).Column", Value::integer(3)},
      {"Cells(4, 9).End(xlToLeft).Column", Value::integer(3)},
      {"Cells(4, 1).End(xlToLeft).Column", Value::integer(1)},
      {"Cells(7, 3).End(xlUp).Value", Value::integer(1)},        // the landing cell's value (C4)
      {"Cells(7, 3).End(xlUp).Address", Value::str("$C$4")},
      {"Cells(7, 3).End(xlToRight).Row", Value::integer(7)},     // the row, unchanged
      {"Cells(0, 3).End(xlUp).Row", {}, "Application-defined or object-defined error"},
  };
  expect_reads(state, cases);
  // A write in between is seen by the next search.
  ASSERT_TRUE(run_vba(state, main_sub("Cells(6, 1) = 1\nx = Cells(1, 1).End(xlDown).Row")));
  EXPECT_TRUE(value_eq(*local_value(state, "x"), Value::integer(6)));
}

// Calls the search directly with starts on the last row and column, where one step further would
// leave the grid. The last argument is true for down or right and false for up or left.
TEST(SheetReads, OccupancySearchesAtTheEdgesOfTheCoordinateSpace) {
  VmState state = new_vm_state();
  constexpr uint32_t kLast = kGridLastRow;
  put(state, kLast - 1, 3, Value::integer(1));
  put(state, kLast, 3, Value::integer(1));
  put(state, kLast, kGridLastColumn, Value::integer(1));
  // Takes the axis, the number of the line searched along, the start on it and the direction: here
  // column C, from the row before the last one downwards.
  EXPECT_EQ(*range_end(state, LineAxis::Column, 3, kLast - 1, true), kLast);
  EXPECT_EQ(*range_end(state, LineAxis::Column, 3, kLast, true), kLast);  // already at the edge
  EXPECT_EQ(*range_end(state, LineAxis::Column, 3, kLast, false), kLast - 1);
  // Column 4 of the last row is empty, so going left stops at the first occupied cell, column 3.
  EXPECT_EQ(*range_end(state, LineAxis::Row, kLast, 4, false), 3u);
  // Nothing is occupied to the left of column 3, so the search ends at the sheet's first column.
  EXPECT_EQ(*range_end(state, LineAxis::Row, kLast, 3, false), 1u);
  // Column 4 is empty, so the search leaves the block at once and runs across the gap to the value
  // in the last column.
  EXPECT_EQ(*range_end(state, LineAxis::Row, kLast, 3, true), kGridLastColumn);
  EXPECT_EQ(*range_end(state, LineAxis::Row, kLast, 1, false), 1u);
}

// Evaluates just the sheet part of a parsed read, not the read itself, to see which key each way
// of naming a sheet gives.
TEST(SheetReads, ActiveSheetNameAndWorksheetVariables) {
  VmState state = new_vm_state();
  add_sheet(state.workbook, "Data");
  ASSERT_TRUE(activate_sheet(state, "Data"));
  // The active sheet's name is its key.
  auto parsed = testing::parse_expr(state, "ActiveSheet.Cells(1, 1).Value");
  const ExprNode& read = parsed.code->expr(parsed.id);
  ASSERT_EQ(read.kind, ExprKind::SheetCellsRead);
  // The result is the lower-cased key "data" and not the name "Data", since the key is what the
  // sheets map is looked up with.
  auto key = vm_eval_expr(state, *parsed.code, read.sheet());
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(value_eq(*key, Value::str("data")));

  // A worksheet variable gives its sheet's key; anything else is refused with its name.
  ASSERT_TRUE(run_vba(state, main_sub("Set ws = ActiveSheet")));
  auto ws = testing::parse_expr(state, "ws.Cells(1, 1).Value");
  auto sheet = vm_eval_expr(state, *ws.code, ws.code->expr(ws.id).sheet());
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_TRUE(value_eq(*sheet, Value::str("data")));
  auto other = testing::parse_expr(state, "nope.Cells(1, 1).Value");
  // The name was never set. The failure comes from evaluating the sheet part and quotes the
  // variable, so no cell lookup is needed to produce it.
  auto refused = vm_eval_expr(state, *other.code, other.code->expr(other.id).sheet());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "'nope' is not a Worksheet object variable");

  // A sheet qualified by its workbook has no value of its own; it has to be handled by the access
  // that contains it.
  auto wb = testing::parse_expr(state, "Workbooks(1).Worksheets(2).Cells(1, 1).Value");
  auto alone = vm_eval_expr(state, *wb.code, wb.code->expr(wb.id).sheet());
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access");
}

// The order shows in which error wins. Cells(0, 1 / 0) fails on the row, Cells(1.5, 1 / 0) has a
// good row and so fails on the column's division, and Cells(1, 0) = 1 / 0 fails on the column
// before the value is reached.
TEST(RangeStatements, CellsWriteEvaluatesRowThenColumnThenValue) {
  VmState state = new_vm_state();
  // A text index such as "3" is converted to a number. In the result cell_text marks text with
  // "s:", so 5 and "x" can be told apart by type as well.
  ASSERT_TRUE(run_vba(state, main_sub("Cells(2, 3) = 5\nCells(\"3\", 1).Value = \"x\"")));
  EXPECT_EQ(cell_text(state, "sheet1", 2, 3), "5");
  EXPECT_EQ(cell_text(state, "sheet1", 3, 1), "s:x");
  // A failing row stops before the column (which would fail otherwise) and the value.
  for (auto [body, message] : {std::pair{"Cells(0, 1 / 0) = 5", "Application-defined or object-defined error"},
                               std::pair{"Cells(1.5, 1 / 0) = 5", "Division by zero"},
                               std::pair{"Cells(1, 0) = 1 / 0", "Application-defined or object-defined error"},
                               std::pair{"Cells(2000000, 1) = 1",
                                         "Application-defined or object-defined error"}}) {
    auto r = run_vba(state, main_sub(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), message) << body;
  }
}

// Follows the checks of an offset write from the outside in: protection, then the value, then the
// address and the target's bounds.
TEST(RangeStatements, OffsetWriteChecksProtectionValueAddressAndBounds) {
  VmState state = new_vm_state();
  // The offset 2.9 is cut to 2, not rounded to 3, so from B2 the write lands in row 3, column 4.
  ASSERT_TRUE(run_vba(state, main_sub("Range(\"B2\").Offset(1, 2.9).Value = 7")));
  EXPECT_EQ(cell_text(state, "sheet1", 3, 4), "7");
  struct Case {
    const char* body;
    const char* message;
  };
  // The targets fail at different distances: one row above the sheet, a column offset of 2^32 - 1,
  // a number far too large for an integer, and a row that is a plain number but past the last
  // line. VBA code sees the same message for each.
  const Case cases[] = {
      {"Range(\"A1\").Offset(-1, 0).Value = 1", "Application-defined or object-defined error"},
      {"Range(\"A1\").Offset(0, 4294967295).Value = 1",
       "Application-defined or object-defined error"},
      {"Range(\"A1\").Offset(10 ^ 300, 0).Value = 1", "Application-defined or object-defined error"},
      // The value is evaluated before the address is parsed.
      {"Range(\"A1:B2\").Offset(1, 1).Value = 1 / 0", "Division by zero"},
      // Inside 32 bits but beyond the grid: the single-cell write refuses it.
      {"Range(\"A1\").Offset(2000000, 0).Value = 1",
       "Application-defined or object-defined error"},
  };
  for (const Case& c : cases) {
    auto r = run_vba(state, main_sub(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  // Protection is added after the other cases because it is checked first and would hide their
  // messages. The set holds the key, while the message shows the name as written.
  state.workbook.protected_sheets.insert("sheet1");
  auto r = run_vba(state, main_sub("Range(\"A1\").Offset(1, 1).Value = 1 / 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot edit: sheet 'Sheet1' is protected");  // before the value
}

// Several of the bodies contain 1 / 0. Had the argument been evaluated first, the error would be
// "Division by zero" and not the protection message.
TEST(RangeStatements, ProtectionComesBeforeEvaluationWhereTheStatementsSaySo) {
  VmState state = new_vm_state();
  state.workbook.protected_sheets.insert("sheet1");
  const char* bodies[] = {
      "Range(\"A1\").Value = 1 / 0",  "Range(\"A1\").Delete",         "Range(\"A1\").EntireColumn.Insert",
      "Rows(1 / 0).Delete",          "Columns(1 / 0).Insert",        "Range(\"A1:B2\").Sort Key1:=Range(\"A1\")",
      "Range(\"A1:B2\").AutoFilter Field:=1 / 0, Criteria1:=\"x\"",
  };
  for (const char* body : bodies) {
    auto r = run_vba(state, main_sub(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), "Cannot edit: sheet 'Sheet1' is protected") << body;
  }
  // Naming a range is no edit of the sheet.
  EXPECT_TRUE(run_vba(state, main_sub("Range(\"A1\").Name = \"n\"")));
}

// The sheet is unprotected, so each statement gets as far as its address. Value and Formula share
// the prefix RangeWrite, and the address is quoted as written, unlike in the read messages, which
// upper-case it.
TEST(RangeStatements, AddressFailuresNameTheStatement) {
  VmState state = new_vm_state();
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"Range(\"Nope\").Value = 1", "RangeWrite: invalid address 'Nope'"},
      {"Range(\"Nope\").Formula = \"=1\"", "RangeWrite: invalid address 'Nope'"},
      {"Range(\"Nope\").Clear", "RangeClear: invalid address 'Nope'"},
      {"Range(\"Nope\").Delete", "RangeDelete: invalid address 'Nope'"},
      {"Range(\"Nope\").Insert", "RangeInsert: invalid address 'Nope'"},
      {"Range(\"Nope\").Sort Key1:=Range(\"A1\")", "RangeSort: invalid address 'Nope'"},
      {"Range(\"Nope\").AutoFilter", "RangeAutoFilter: invalid address 'Nope'"},
  };
  for (const Case& c : cases) {
    auto r = run_vba(state, main_sub(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
}

// The two spellings make the same key, so the second statement replaces the first and one entry is
// left.
TEST(RangeStatements, NamesAreStoredLowerCasedAndAsWritten) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_vba(state, main_sub("Range(\"b2:c3\").Name = \"MyName\"\nRange(\"A1\").Name = \"myname\"")));
  const auto& names = state.workbook.runtime_names;
  ASSERT_EQ(names.size(), 1u);
  // The address is kept as text, which is why a name can be given to something that is not a valid
  // address and fails only when used.
  EXPECT_EQ(names.at("myname"), "A1");
}

// Covers both ends of the row range; 1048577 is the first row past the last one, 1048576.
TEST(RangeStatements, RowAndColumnIndexesOutsideTheSheetFail) {
  VmState state = new_vm_state();
  // A line before the first or past the last is error 1004; an index is rounded; a text names lines.
  for (const char* body : {"Rows(-3).Delete", "Rows(0).Insert", "Columns(0).Delete", "Rows(1048577).Delete"}) {
    auto r = run_vba(state, main_sub(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), "Application-defined or object-defined error") << body;
  }
  for (const char* body : {"Rows(2.9).Delete", "Columns(\"B\").Insert", "Rows(\"2:3\").Delete"}) {
    // Rows(2.9) counts as row 3. Columns takes a letter, and a text such as "2:3" stands for a
    // span of rows.
    EXPECT_TRUE(run_vba(state, main_sub(body))) << body;
  }
  // B1 is a cell address and not a column, so the text names no line. The error is a type mismatch
  // and not the one for an index out of range.
  auto r = run_vba(state, main_sub("Columns(\"B1\").Insert"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Type mismatch");
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

using testing::cell_text;
using testing::eval_vba;
using testing::main_sub;
using testing::run_vba;

// A1 differs between the sheets, 5 on Data and 100 on sheet1, so a read or formula that goes to
// the wrong sheet gives a visibly wrong number. The active sheet stays sheet1.
VmState two_sheets() {
  VmState state = new_vm_state();
  add_sheet(state.workbook, "Data");
  state.workbook.sheets.at("data").set_value(1, 1, Value::integer(5));
  state.workbook.sheets.at("data").set_value(1, 2, Value::str("b"));
  state.workbook.sheets.at("sheet1").set_value(1, 1, Value::integer(100));
  return state;
}

// Sheets are found by name in any case or by position. The address failure has its own prefix,
// SheetRangeRead, which tells it apart from a read of the active sheet.
TEST(SheetReads, SheetQualifiedCellsAndRanges) {
  VmState state = two_sheets();
  const ReadCase cases[] = {
      {"Worksheets(\"DATA\").Cells(1, 2).Value", Value::str("b")},
      {"Worksheets(1).Range(\"A1\").Value", Value::integer(100)},  // by position in tab order: sheet1, Data
      {"Worksheets(2).Range(\"A1\").Value", Value::integer(5)},
      {"Worksheets(\"Data\").Range(\"B1:A1\").Value", block(1, 2, {Value::integer(5), Value::str("b")})},
      {"Worksheets(\"Missing\").Cells(1, 1).Value", {}, "Sheet 'Missing' not found"},
      {"Worksheets(\"Missing\").Range(\"A1:A2\").Value", {}, "Sheet 'Missing' not found"},
      {"Worksheets(\"Data\").Range(\"total\").Value", {}, "SheetRangeRead: invalid address 'TOTAL'"},
      {"Worksheets(\"Data\").Cells(1, 0).Value", {}, "Application-defined or object-defined error"},
  };
  expect_reads(state, cases);
  ASSERT_TRUE(activate_sheet(state, "Data"));
  // With Data active the sum is 5 + 5 = 10; an access that went to sheet1 would bring in 100.
  ASSERT_TRUE(run_vba(state, main_sub("Set ws = ActiveSheet\nx = ws.Range(\"A1\").Value + ws.Cells(1, 1).Value")));
  EXPECT_TRUE(value_eq(*testing::local_value(state, "x"), Value::integer(10)));

  // Turning this flag on must not change the results: a missing sheet fails with the same text,
  // and a present one is still read.
  state.flags.strict_resolution = true;
  const ReadCase strict[] = {
      {"Worksheets(\"Missing\").Cells(1, 1).Value", {}, "Sheet 'Missing' not found"},
      {"Worksheets(\"Missing\").Range(\"A1\").Value", {}, "Sheet 'Missing' not found"},
      {"Worksheets(\"Data\").Cells(1, 1).Value", Value::integer(5)},
  };
  expect_reads(state, strict);
}

// The variable covers B2:D4 on Data while sheet1 is active. Cells(2, 2) is row 2 + 2 - 1 = 3 and
// column 3, so C3 with 33. Cells(0, 0) is A1, outside the range but still on the sheet, and
// Cells(-1, 1) would be row 0, so it fails.
TEST(SheetReads, RangeVariablesReadRelativeToTheirFirstArea) {
  VmState state = two_sheets();
  state.workbook.sheets.at("data").set_value(3, 3, Value::integer(33));
  ASSERT_TRUE(set_object_variable(state, testing::sym(state, "r"), range_object_single_area("data", {2, 2, 4, 4})));
  const ReadCase cases[] = {
      {"r.Cells(2, 2).Value", Value::integer(33)},
      {"r.Range(\"B2\").Value", Value::integer(33)},
      {"r.Range(\"A1:B1\").Value", block(1, 2, {Value::empty(), Value::empty()})},
      {"r.Cells(0, 0).Value", Value::integer(5)},  // A1: Cells counts from the first cell, 0 before it
      {"r.Cells(-1, 1).Value", {}, "Application-defined or object-defined error"},
  };
  // The variable was put into this state directly, so the cases go through eval_in_state here and
  // not through expect_reads, which uses eval_vba.
  for (const ReadCase& c : cases) {
    auto got = testing::eval_in_state(state, c.expression);
    if (!c.failure.empty()) {
      ASSERT_FALSE(got) << c.expression;
      EXPECT_EQ(got.error(), c.failure) << c.expression;
    } else {
      ASSERT_TRUE(got) << c.expression << ": " << got.error();
      EXPECT_TRUE(value_eq(*got, c.expected)) << c.expression << " gave " << value_display(*got);
    }
  }
}

// The size is worked out from the corners: 1048576 x 16384 = 17179869184 elements, far above the
// limit of 10000000. Building the array before the check would use up the memory that the limit
// protects.
TEST(SheetReads, HugeRangeReadsAreRefusedBeforeBuildingAnything) {
  VmState state = new_vm_state();
  auto r = eval_vba(state, "Range(\"A1:XFD1048576\").Value");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA array element limit exceeded (17179869184; maximum is 10000000, raise it with set_budgets(max_array_elements=...))");
}

// Tries a missing sheet through Cells, Range and a With block, then shows where the protection
// check stands in the order.
TEST(RangeStatements, SheetRoadOfCellsNeedsTheSheet) {
  VmState state = two_sheets();
  // A write to a sheet the workbook does not have makes no sheet: it fails as VBA's error 9 does.
  for (const char* write : {"Worksheets(\"Other\").Cells(1, 1) = 1", "Worksheets(\"Other\").Range(\"A1:B2\").Value = 1",
                            "With Worksheets(\"Other\")\n.Range(\"A1\").Value = 1\nEnd With"}) {
    auto r = run_vba(state, main_sub(write));
    ASSERT_FALSE(r) << write;
    // Compared in lower case, so the test does not depend on how the message spells the sheet's
    // name.
    EXPECT_EQ(unicode_to_lower(r.error()), "sheet 'other' not found") << write;
    // A lookup that adds missing keys to the map would leave an empty sheet behind after the
    // failure.
    EXPECT_FALSE(state.workbook.sheets.contains("other")) << write;
  }

  // The target's protection is checked before the row, column and value are evaluated.
  state.workbook.protected_sheets.insert("data");
  auto r = run_vba(state, main_sub("Worksheets(\"Data\").Cells(1 / 0, 1) = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot edit: sheet 'Data' is protected");
  // Sheet1 is not protected, so this write gets past that check and fails on row 0, before the
  // column's division.
  r = run_vba(state, main_sub("Worksheets(\"Sheet1\").Cells(0, 1 / 0) = 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Application-defined or object-defined error");
}

TEST(RangeStatements, SheetRoadOfRangeWritesEveryCell) {
  VmState state = two_sheets();
  // Dim a(1) has the elements 0 and 1, and the single cell C1 takes a(0), which is 1. The array is
  // longer than the range, and the rest of it is dropped.
  ASSERT_TRUE(run_vba(state, main_sub("Dim a(1)\na(0) = 1\nWorksheets(\"Data\").Range(\"A2:B3\").Value = 7\n"
                                      "Worksheets(\"Data\").Range(\"C1\").Value = a")));
  for (uint32_t r = 2; r <= 3; ++r) {
    for (uint32_t c = 1; c <= 2; ++c) EXPECT_EQ(cell_text(state, "data", r, c), "7");
  }
  // An array spreads over the cells: one cell takes its first element.
  EXPECT_EQ(cell_text(state, "data", 1, 3), "1");
  // The address is valid here, so the value is evaluated and its division fails. The next write
  // has a bad address as well and must report that one.
  auto r = run_vba(state, main_sub("Worksheets(\"Data\").Range(\"A1:B2\").Value = 1 / 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Division by zero");
  r = run_vba(state, main_sub("Worksheets(\"Data\").Range(\"Nope\").Value = 1 / 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SheetRangeWrite: invalid address 'Nope'");  // the address before the value

  // A block that would take the stored cells past the cell budget writes nothing.
  state.budgets.max_cells = 20;
  r = run_vba(state, main_sub("Worksheets(\"Data\").Range(\"A1:E5\").Value = 0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "BUDGET: VBA cell count limit exceeded (26; maximum is 20, raise it with set_budgets(max_cells=...))");
  // E5 is the block's last cell and was never stored. Together with the error it shows that the
  // limit is checked before the writing starts.
  EXPECT_EQ(cell_text(state, "data", 5, 5), "absent");
}

// A formula write to another sheet makes that sheet active for a while and holds change events
// back. Both have to be undone however the statement ends.
TEST(RangeStatements, SheetRoadFormulasLandOnTheTargetAndTheActiveSheetComesBack) {
  VmState state = two_sheets();
  ASSERT_TRUE(run_vba(state, main_sub("Worksheets(\"Data\").Range(\"C1:C2\").Formula = \"=A1*2\"")));
  const SheetCells& data = state.workbook.sheets.at("data");
  EXPECT_EQ(data.formula_at(1, 3), std::optional<std::string_view>("=A1*2"));
  EXPECT_EQ(data.formula_at(2, 3), std::optional<std::string_view>("=A2*2"));  // moved as Excel fills
  // A1 is 5 on Data, so the formula gives 10; against sheet1, where A1 is 100, it would give 200.
  EXPECT_EQ(cell_text(state, "data", 1, 3), "10");  // evaluated against Data, not sheet1
  EXPECT_EQ(state.workbook.active_sheet, "sheet1");
  EXPECT_EQ(state.run.change_event_suppression, 0u);

  // A formula that does not parse makes the statement fail partway. If the failure path skipped
  // the restore, later statements would work on Data and the change events would stay held back.
  auto r = run_vba(state, main_sub("Worksheets(\"Data\").Range(\"D1\").Formula = \"=(\""));
  ASSERT_FALSE(r);
  EXPECT_EQ(state.workbook.active_sheet, "sheet1");
  EXPECT_EQ(state.run.change_event_suppression, 0u);
}

// The column in $A1 is fixed, so the formula reads A1 from both B1 and C1, and each gives 3 + 1 =
// 4. A relative A1 would have moved to B1 for the second cell.
TEST(RangeStatements, FormulaOverTheActiveRangeAndItsFailure) {
  VmState state = new_vm_state();
  state.workbook.sheets.at("sheet1").set_value(1, 1, Value::integer(3));
  ASSERT_TRUE(run_vba(state, main_sub("Range(\"B1:C1\").Formula = \"=$A1+1\"")));
  EXPECT_EQ(cell_text(state, "sheet1", 1, 2), "4");
  EXPECT_EQ(cell_text(state, "sheet1", 1, 3), "4");
  auto r = run_vba(state, main_sub("Range(\"D1:E1\").Formula = \"=(\""));
  ASSERT_FALSE(r);
  // The count must return to 0 on failure too, or the changes of later statements would go unseen.
  EXPECT_EQ(state.run.change_event_suppression, 0u);
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

// The active sheet is recorded with each change because a formula write to another sheet switches
// it for a time, and it is back by the time the test can look.
struct ChangeSeen {
  std::string sheet;
  std::string active;
  CellRect rect;
};
// The hook is a plain function with no way to reach the fixture, so the list is passed through
// this global. It points to a list only while a ChangeEvents test runs.
std::vector<ChangeSeen>* g_changes = nullptr;

// Records the changes that reach Worksheet_Change: those handed over while no block write holds
// the events back.
Result<void> record_change(VmState& state, std::string_view sheet, const CellRect& rect) {
  // While the count is above 0 a block write is under way and its single cells are passed over,
  // which leaves the one change for the whole block.
  if (state.run.change_event_suppression == 0) {
    g_changes->push_back({std::string(sheet), state.workbook.active_sheet, rect});
  }
  return {};
}

// Puts a recording hook in place for the length of one test. The test framework builds a new
// fixture for each test, so changes_ starts empty.
class ChangeEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    g_changes = &changes_;
    // Starts from the default hooks and replaces one, so the rest of the engine behaves as usual
    // during the test.
    EngineHooks hooks = default_engine_hooks();
    hooks.queue_worksheet_change = record_change;
    install_engine_hooks(hooks);
  }
  void TearDown() override {
    // The hooks are global and would otherwise carry over into later tests. They go back before
    // the pointer is cleared, since record_change uses it without a null check.
    install_engine_hooks(default_engine_hooks());
    g_changes = nullptr;
  }
  std::vector<ChangeSeen> changes_;
};

// The two statements fill 4 and 2 cells but must give 2 changes, not 6.
TEST_F(ChangeEvents, FormulaBlocksRaiseOneChangeForTheWholeRectangle) {
  VmState state = new_vm_state();
  add_sheet(state.workbook, "Data");
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"A1:B2\").Formula = \"=1+1\"\n"
                                                        "Worksheets(\"Data\").Range(\"C3:C4\").Formula = \"=2\"")));
  // Stops the test on a wrong count, as the lines below index into the list.
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_[0].sheet, "sheet1");
  EXPECT_EQ(changes_[0].rect, (CellRect{1, 1, 2, 2}));
  // The other sheet's change is handed over while that sheet is still the active one.
  EXPECT_EQ(changes_[1].sheet, "data");
  EXPECT_EQ(changes_[1].active, "data");
  EXPECT_EQ(changes_[1].rect, (CellRect{3, 3, 4, 3}));
  EXPECT_EQ(state.workbook.active_sheet, "sheet1");
}

// A value block goes through the same bracket as formulas: three cells in A1:A3 give one change,
// and the single cell E5 gives a rectangle with equal corners.
TEST_F(ChangeEvents, ABlockWriteRaisesOneChangeAndACellWriteOne) {
  VmState state = new_vm_state();
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Worksheets(\"Sheet1\").Range(\"A1:A3\").Value = 7\n"
                                                        "Cells(5, 5) = 1")));
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_[0].rect, (CellRect{1, 1, 3, 1}));
  EXPECT_EQ(changes_[1].rect, (CellRect{5, 5, 5, 5}));
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

// Row 1 holds the headers. Rows 2 to 4 hold 0, 1, 2 under Name and a, b, a under Kind, so a filter
// on either column hides a different row.
VmState filter_sheet() {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::str("Name"));
  cells.set_value(1, 2, Value::str("Kind"));
  const char* kinds[] = {"a", "b", "a"};
  for (uint32_t r = 0; r < 3; ++r) {
    cells.set_value(r + 2, 1, Value::integer(r));
    cells.set_value(r + 2, 2, Value::str(kinds[r]));
  }
  return state;
}

// A sheet without hidden lines may have no entry in the map, which counts as an empty list. The
// intervals come back in stored order, not sorted.
std::vector<AxisInterval> hidden_rows(const VmState& state) {
  auto it = state.workbook.hidden_intervals.find("sheet1");
  return it == state.workbook.hidden_intervals.end() ? std::vector<AxisInterval>{} : it->second.rows;
}

// Takes one filter through its whole life: set, narrowed by one field and then two, widened again
// and switched off. Each step depends on the state the previous one left.
TEST(RangeStatements, AutoFilterSetsTheFilterAndFiltersOneColumn) {
  VmState state = filter_sheet();
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"A1:B4\").AutoFilter")));
  const AutoFilter* filter = sheet_autofilter(state, "sheet1");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->ref, (CellRect{1, 1, 4, 2}));
  EXPECT_TRUE(filter->columns.empty());

  // A cell inside the filter filters it; the criterion compares as written.
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"B2\").AutoFilter Field:=2, Criteria1:=\"a\"")));
  // Fetched again after the statement and not reused, because the filter may have been replaced
  // while it ran.
  filter = sheet_autofilter(state, "sheet1");
  EXPECT_EQ(filter->ref, (CellRect{1, 1, 4, 2}));
  ASSERT_EQ(filter->columns.size(), 1u);
  // Field counts columns from 1 and the offset from 0, so Field 2 is stored as 1.
  EXPECT_EQ(filter->columns[0].col_offset, 1u);
  EXPECT_EQ(filter->columns[0].criteria, FilterCriteria(CustomCriteria{"equal", "a", std::nullopt, std::nullopt, true}));
  // Row 3 is the one with "b" under Kind.
  EXPECT_EQ(hidden_rows(state), (std::vector<AxisInterval>{{3, 3}}));

  // A second field joins the first; a Field alone shows its column again.
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"A1:B4\").AutoFilter Field:=1, Criteria1:=\">0\"")));
  // Row 2 holds 0 under Name and fails ">0", while 1 and 2 pass. Row 3 comes first in the list
  // because it belongs to the other column's filter, so this comparison depends on the order.
  EXPECT_EQ(hidden_rows(state), (std::vector<AxisInterval>{{3, 3}, {2, 2}}));
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"A1:B4\").AutoFilter Field:=2")));
  EXPECT_EQ(hidden_rows(state), (std::vector<AxisInterval>{{2, 2}}));

  // No arguments turn the filter off, showing every row.
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Range(\"A1\").AutoFilter")));
  EXPECT_EQ(sheet_autofilter(state, "sheet1"), nullptr);
  EXPECT_TRUE(hidden_rows(state).empty());

  // The filter was switched off above, so A1:A4 stands by itself with a single column, and Field 3
  // lies outside it.
  auto r = testing::run_vba(state, testing::main_sub("Range(\"A1:A4\").AutoFilter Field:=3, Criteria1:=\"x\""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AutoFilter method of Range class failed");
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

// The variable covers B2:D4 on Data. Cells(2, 3) is row 2 + 2 - 1 = 3 and column 2 + 3 - 1 = 4,
// and Range("A3:B3") is B4:C4.
TEST(RangeStatements, RangeVariableRoadsWriteRelativeToTheFirstArea) {
  VmState state = new_vm_state();
  add_sheet(state.workbook, "Data");
  ASSERT_TRUE(set_object_variable(state, testing::sym(state, "r"), range_object_single_area("data", {2, 2, 4, 4})));
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("r.Cells(2, 3) = 5\nr.Range(\"A3:B3\").Value = 6\n"
                                                        "r.Range(\"A1\").Formula = \"=1+2\"")));
  EXPECT_EQ(testing::cell_text(state, "data", 3, 4), "5");
  EXPECT_EQ(testing::cell_text(state, "data", 4, 2), "6");
  EXPECT_EQ(testing::cell_text(state, "data", 4, 3), "6");
  EXPECT_EQ(state.workbook.sheets.at("data").formula_at(2, 2), std::optional<std::string_view>("=1+2"));
  // The formula written through the variable goes to Data, so the active sheet has to be put back
  // here as well.
  EXPECT_EQ(state.workbook.active_sheet, "sheet1");

  struct Case {
    const char* body;
    const char* message;
  };
  // Cells(0, 1) is row 1 of the sheet and valid, so the statement goes on to the value and fails
  // on its division. Cells(-1, 1) would be row 0, and Cells(1048576, 1) row 1048577, one past the
  // end. With the broken address "A1:" the address error wins over the value's.
  const Case cases[] = {
      {"r.Cells(0, 1) = 1 / 0", "Division by zero"},
      {"r.Cells(-1, 1) = 1", "Application-defined or object-defined error"},
      {"r.Cells(1, 1) = 1 / 0", "Division by zero"},
      {"r.Cells(1048576, 1) = 1",
       "Application-defined or object-defined error"},
      {"r.Range(\"A1:\").Value = 1 / 0", "Range.Range: invalid relative address 'A1:'"},
  };
  for (const Case& c : cases) {
    auto r = testing::run_vba(state, testing::main_sub(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace vorpane
