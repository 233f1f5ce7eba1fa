/*
 * Exercises row hiding on a sheet in three ways: directly through interval flags, through criteria
 * on a sheet autofilter, and through criteria on a table's filter. Helpers build a small sheet
 * with its header in row 1, a test sets or clears criteria by column offset (0 is the filter's
 * first column), and the resulting hidden rows are compared. A sheet needs its autofilter before a
 * column criterion can be set. Sheet filters report a change in autofilter_changed_sheets, whereas
 * table filters log it in the table's pending_edits, so tests empty or read these to see which
 * call wrote.
 */
#include "vm/vm_state.h"
#include "vm/workbook_ops/autofilters.h"
#include "workbook/hidden_lines.h"
#include "workbook/sheet_registry.h"
#include "workbook/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Expands the sheet's row intervals into single row numbers. Overlapping intervals such as {3, 10}
// and {8, 20} collapse in the set, so comparisons through it check which rows are hidden, not how
// the intervals are cut or ordered. A sheet without an entry gives the same empty set as one with
// nothing hidden.
std::set<uint32_t> hidden_rows(const VmState& s) {
  std::set<uint32_t> out;
  auto it = s.workbook.hidden_intervals.find("sheet1");
  if (it == s.workbook.hidden_intervals.end()) return out;
  for (const AxisInterval& i : it->second.rows) {
    for (uint32_t r = i.first; r <= i.last; ++r) out.insert(r);
  }
  return out;
}

// A1 is the header; A2.. hold the values; the autofilter covers A1:B{n+1}.
VmState filtered_column(const std::vector<Value>& values) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::str("head"));
  for (uint32_t i = 0; i < values.size(); ++i) {
    // An Empty value is left unstored, yet its row still counts in the ref below, so the filter
    // meets an absent cell there.
    if (!values[i].is_empty()) cells.set_value(i + 2, 1, values[i]);
  }
  // Four values give the ref A1:B5. Column B stays blank, which lets a test put a second criterion
  // on a column without data.
  add_sheet_autofilter(s, "sheet1", CellRect{1, 1, static_cast<uint32_t>(values.size()) + 1, 2});
  return s;
}

// Compares the interval vectors themselves, so cuts and order count. Showing row 5 splits {3, 10}
// in place into {3, 4} and {6, 10} and drops {5, 5}. Hiding row 11 appends {11, 11} at the end
// without merging it with the neighbouring rows 10 and 12.
TEST(HiddenLines, ShowingSplitsEveryIntervalAndHidingAppendsOnlyUncoveredRows) {
  VmState s = new_vm_state();
  s.workbook.hidden_intervals["sheet1"].rows = {{3, 10}, {5, 5}, {12, 12}};
  set_row_hidden_flag(s.workbook, "sheet1", 5, false);
  EXPECT_EQ(s.workbook.hidden_intervals["sheet1"].rows,
            (std::vector<AxisInterval>{{3, 4}, {6, 10}, {12, 12}}));
  set_row_hidden_flag(s.workbook, "sheet1", 7, true);  // already covered
  set_row_hidden_flag(s.workbook, "sheet1", 11, true);
  EXPECT_EQ(s.workbook.hidden_intervals["sheet1"].rows,
            (std::vector<AxisInterval>{{3, 4}, {6, 10}, {12, 12}, {11, 11}}));

  // The batch form gives exactly what the single-row calls give, row by row.
  const std::vector<AxisInterval> start = {{3, 10}, {8, 20}, {30, 30}, {2, 2}};
  // flags[i] belongs to row 1 + i. Row 1 gets appended as {1, 1}, row 2 drops {2, 2}, and showing
  // row 8 cuts both overlapping intervals, {3, 10} and {8, 20}, so the batch form must treat
  // overlaps and appends just as twelve single calls do.
  const std::vector<bool> flags = {true, false, true, true, false, false, true, false, true, true, true, false};
  VmState one = new_vm_state();
  VmState batch = new_vm_state();
  one.workbook.hidden_intervals["sheet1"].rows = start;
  batch.workbook.hidden_intervals["sheet1"].rows = start;
  for (uint32_t i = 0; i < flags.size(); ++i) set_row_hidden_flag(one.workbook, "sheet1", 1 + i, flags[i]);
  set_row_hidden_flags(batch.workbook, "sheet1", 1, flags);
  EXPECT_EQ(batch.workbook.hidden_intervals["sheet1"].rows, one.workbook.hidden_intervals["sheet1"].rows);

  // Showing on a sheet without an entry creates none.
  set_row_hidden_flags(s.workbook, "other", 1, {false, false});
  EXPECT_FALSE(s.workbook.hidden_intervals.contains("other"));
}

TEST(Autofilter, AddKeepsHiddenRowsAndRemoveShowsTheWholeDataRange) {
  VmState s = filtered_column({Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4)});
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, ValuesCriteria{{"1", "4"}}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{3, 4}));
  // Emptied so that the check after the next call proves that adding a filter marks the sheet by
  // itself.
  s.workbook.autofilter_changed_sheets.clear();

  // Adding over an existing filter drops its criteria but evaluates nothing, so rows 3 and 4 stay
  // hidden although no criterion hides them any more.
  add_sheet_autofilter(s, "sheet1", CellRect{1, 1, 5, 3});
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{3, 4}));
  EXPECT_TRUE(sheet_autofilter(s, "sheet1")->columns.empty());
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.contains("sheet1"));

  // Row 5 passed the filter and is now hidden by hand. Removal shows it as well, because it shows
  // data rows 2 to 5 whatever hid them.
  set_row_hidden_flag(s.workbook, "sheet1", 5, true);
  set_row_hidden_flag(s.workbook, "sheet1", 9, true);  // outside the ref
  remove_sheet_autofilter(s, "sheet1");
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{9}));
  EXPECT_EQ(sheet_autofilter(s, "sheet1"), nullptr);
  remove_sheet_autofilter(s, "sheet1");  // nothing to remove: no effect
}

TEST(Autofilter, ChecksComeBeforeAnyChange) {
  VmState s = new_vm_state();
  auto none = set_autofilter_column_filter(s, "sheet1", 0, BlankCriteria{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "sheet 'sheet1' has no autofilter");
  EXPECT_EQ(clear_autofilter_column(s, "sheet1", 0).error(), "sheet 'sheet1' has no autofilter");

  add_sheet_autofilter(s, "sheet1", CellRect{1, 1, 9, 3});
  // Adding the filter marked the sheet; without this reset the check below could not tell that the
  // refused call marked nothing.
  s.workbook.autofilter_changed_sheets.clear();
  auto wide = set_autofilter_column_filter(s, "sheet1", 3, BlankCriteria{});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "col_offset 3 out of range (autofilter ref spans 3 column(s))");
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.empty());
  EXPECT_TRUE(sheet_autofilter(s, "sheet1")->columns.empty());
  // Offsets count from 0, so 2 is the last valid one in a ref of three columns.
  EXPECT_TRUE(set_autofilter_column_filter(s, "sheet1", 2, BlankCriteria{}));
}

TEST(Autofilter, SettingAColumnAgainReplacesItsCriteriaAndClearingReevaluates) {
  VmState s = filtered_column({Value::integer(1), Value::integer(2)});
  // The reference is held across the calls below, which works because setting and clearing columns
  // edit this map entry in place.
  AutoFilter& f = s.workbook.autofilters.at("sheet1");
  // Seeds a column with raw XML text and non-default flags. Setting it again must drop the text,
  // replace the criteria and reset the last flag, while the true, false pair survives; a newly
  // created column gets false, true instead, as column 1 shows below.
  f.columns.push_back(FilterColumn{"<filterColumn/>", BlankCriteria{}, 0, true, false, true});
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, ValuesCriteria{{"2"}}));
  ASSERT_EQ(f.columns.size(), 1u);
  EXPECT_EQ(f.columns[0], (FilterColumn{std::nullopt, ValuesCriteria{{"2"}}, 0, true, false, false}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{2}));

  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 1, BlankCriteria{}));
  EXPECT_EQ(f.columns[1], (FilterColumn{std::nullopt, BlankCriteria{}, 1, false, true, false}));
  // The blank criterion on column B remains and is evaluated again for both data rows. It passes
  // them, so row 2, hidden by the old criterion, comes back.
  ASSERT_TRUE(clear_autofilter_column(s, "sheet1", 0));
  EXPECT_TRUE(hidden_rows(s).empty());  // column B is blank everywhere
  ASSERT_TRUE(clear_autofilter_column(s, "sheet1", 7));  // no criterion there: still fine
}

// One criterion tried on a fresh sheet: cells[i] lands in row i + 2, and hidden must name the
// complete set of hidden rows.
struct CriterionCase {
  const char* name;
  std::vector<Value> cells;
  FilterCriteria criteria;
  std::set<uint32_t> hidden;  // sheet rows (data starts at row 2)
};

// Value lists compare text exactly: "5" passes 5 but not 5.5, and "True" passes the boolean but
// not the string "TRUE". A comparison pair without its value is ignored, even under AND, while an
// unknown operator or an empty list hides the row.
TEST(Autofilter, EveryCriterionKindHidesTheRowsThatFailIt) {
  auto custom = [](std::string op, std::string value) { return CustomCriteria{op, value, {}, {}, false}; };
  // Builds a date item in which an unset field matches anything; a cell passes the list if one
  // item matches. Month 1 alone passes 45296 and also 31, which is 31 January 1900, but not the
  // text "2024-01-05". For 1 March 1900 the serials 60 and 61 both pass, since 60, the leap day
  // that never existed, reads as that day too.
  auto day = [](std::optional<uint32_t> y, std::optional<uint32_t> m, std::optional<uint32_t> d) {
    DateGroupItem item;
    item.year = y;
    item.month = m;
    item.day = d;
    return item;
  };
  // For Top10Criteria the fields are the count, top or bottom, and percent. The count sets a
  // cutoff value and ties with it pass: the top 2 of 5, 9, 9, 1 has the cutoff 9 and hides rows 2
  // and 5. Fifty percent of four numbers is two, so 9 and 8 pass. A count of 0 acts as 1, and a
  // column without numbers hides its rows.
  const std::vector<CriterionCase> cases = {
      {"values by text", {Value::integer(5), Value::number(5.5), Value::boolean(true), Value::str("TRUE")},
       ValuesCriteria{{"5", "True"}}, {3, 5}},
      {"empty values list", {Value::integer(1), Value()}, ValuesCriteria{}, {2, 3}},
      {"blank", {Value(), Value::str(""), Value::integer(0)}, BlankCriteria{}, {4}},
      {"greaterThan a number passes numbers only",
       {Value::str("9"), Value::str("abc"), Value::integer(11), Value()}, custom("greaterThan", "10"), {2, 3, 5}},
      {"lessThan hides blanks", {Value(), Value::integer(7), Value::integer(3)}, custom("lessThan", "5"), {2, 3}},
      {"equal ignores case", {Value::str("ABC"), Value::str("abd")}, custom("equal", "abc"), {3}},
      {"equal takes wildcards", {Value::str("Apple"), Value::str("pear"), Value()}, custom("equal", "a*"), {3, 4}},
      {"notEqual of nothing hides blanks", {Value(), Value::integer(0), Value::str("x")}, custom("notEqual", ""), {2}},
      {"unknown operator", {Value::integer(1)}, custom("Equal", "1"), {2}},
      {"two comparisons with AND",
       {Value::integer(1), Value::integer(5), Value::integer(9)},
       CustomCriteria{"greaterThan", "2", "lessThan", "8", true}, {2, 4}},
      {"two comparisons with OR",
       {Value::integer(1), Value::integer(5), Value::integer(9)},
       CustomCriteria{"lessThan", "2", "greaterThan", "8", false}, {3}},
      {"second pair incomplete", {Value::integer(1), Value::integer(5)},
       CustomCriteria{"lessThan", "2", "greaterThan", std::nullopt, true}, {3}},
      {"top 2 keeps ties", {Value::integer(5), Value::integer(9), Value::integer(9), Value::integer(1)},
       Top10Criteria{2, true, false}, {2, 5}},
      {"bottom 1", {Value::integer(5), Value::integer(9), Value::integer(9), Value::integer(1)},
       Top10Criteria{1, false, false}, {2, 3, 4}},
      {"top 50 percent", {Value::integer(5), Value::integer(9), Value::integer(8), Value::integer(1)},
       Top10Criteria{50, true, true}, {2, 5}},
      {"top 0 keeps one", {Value::integer(5), Value::integer(9)}, Top10Criteria{0, true, false}, {2}},
      {"top without numbers", {Value::str("a"), Value::str("b")}, Top10Criteria{1, true, false}, {2, 3}},
      {"top skips texts", {Value::str("a"), Value::integer(3)}, Top10Criteria{5, true, false}, {2}},
      {"top ranks without NaN, which fails its row",
       {Value::number(std::nan("")), Value::integer(5), Value::integer(9), Value::integer(1)},
       Top10Criteria{2, true, false}, {2, 5}},
      // 45296 is 2024-01-05 (serials count 1900 as a leap year); 45327 is 2024-02-05.
      {"date month", {Value::integer(45296), Value::integer(45327), Value::str("2024-01-05"), Value::integer(31)},
       DateGroupCriteria{{day(std::nullopt, 1, std::nullopt)}}, {3, 4}},
      {"date item without fields", {Value::integer(45296), Value::str("x"), Value()},
       DateGroupCriteria{{DateGroupItem{}}}, {3}},
      {"empty date list", {Value::integer(45296)}, DateGroupCriteria{}, {2}},
      {"numbers that are no day pass only an item without fields",
       {Value::number(std::numeric_limits<double>::infinity()), Value::number(std::nan("")), Value::number(1e300),
        Value::integer(45296)},
       DateGroupCriteria{{day(std::nullopt, 1, std::nullopt), DateGroupItem{}}}, {}},
      {"numbers that are no day fail an item with a field",
       {Value::number(std::numeric_limits<double>::infinity()), Value::number(std::nan("")), Value::integer(45296)},
       DateGroupCriteria{{day(std::nullopt, 1, std::nullopt)}}, {2, 3}},
      {"1900 leap day", {Value::integer(59), Value::integer(60), Value::integer(61), Value::integer(62)},
       DateGroupCriteria{{day(1900, 3, 1)}}, {2, 5}},
  };
  for (const CriterionCase& c : cases) {
    VmState s = filtered_column(c.cells);
    ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, c.criteria)) << c.name;
    EXPECT_EQ(hidden_rows(s), c.hidden) << c.name;
    EXPECT_TRUE(s.workbook.autofilter_changed_sheets.contains("sheet1")) << c.name;
  }
}

TEST(Autofilter, DateGroupMatchesTimeFieldsRoundedToSeconds) {
  DateGroupItem noon;
  noon.hour = 12;
  noon.minute = 30;
  DateGroupItem end_of_day;
  end_of_day.hour = 24;
  // 0.5208333 is 12:30:00 after rounding; 0.9999999 rounds up to 86,400 seconds: hour 24.
  VmState s = filtered_column({Value::number(45296.5208333), Value::number(45296.75), Value::number(45296.9999999)});
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, DateGroupCriteria{{noon, end_of_day}}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{3}));
}

TEST(Autofilter, AllCriteriaMustPassAndTheHeaderRowIsNeverTouched) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  for (uint32_t r = 2; r <= 5; ++r) {
    cells.set_value(r, 1, Value::integer(r));
    cells.set_value(r, 2, Value::str(r % 2 == 0 ? "even" : "odd"));
  }
  // Hidden by hand before filtering, so a filter that wrongly showed its header row would be
  // noticed.
  set_row_hidden_flag(s.workbook, "sheet1", 1, true);
  add_sheet_autofilter(s, "sheet1", CellRect{1, 1, 5, 2});
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, CustomCriteria{"greaterThan", "2", {}, {}, false}));
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 1, ValuesCriteria{{"even"}}));
  // Row 2 fails the first criterion, rows 3 and 5 fail the second, and row 4 passes both. Row 1 is
  // still hidden from before.
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{1, 2, 3, 5}));

  // A ref of one row has no data rows.
  add_sheet_autofilter(s, "sheet1", CellRect{7, 1, 7, 2});
  // An empty list hides any data row, so row 7 staying visible shows that it counts as the header.
  // The earlier rows lie outside the new ref and keep their state.
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, ValuesCriteria{}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{1, 2, 3, 5}));
}

TEST(Autofilter, ARefReachingPastTheGridWalksOnlyTheGridsRows) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(2, 1, Value::str("a"));
  cells.set_value(3, 1, Value::str("b"));
  add_sheet_autofilter(s, "sheet1", CellRect{1, 1, 4294967295u, 1});
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, ValuesCriteria{{"a"}}));
  const std::vector<uint32_t> hidden = hidden_row_numbers(s.workbook, "sheet1");
  // Row 1 is the header and row 2 matches, so rows 3 to 1,048,576 are hidden; the ref's own last
  // row would give over four billion.
  ASSERT_EQ(hidden.size(), 1048576u - 2);
  EXPECT_EQ(hidden.front(), 3u);
  EXPECT_EQ(hidden.back(), 1048576u);
  ASSERT_TRUE(set_autofilter_column_filter(s, "sheet1", 0, Top10Criteria{1, true, false}));
  // The Empty cells rank as 0 and all tie at the top; the two texts fail.
  EXPECT_EQ(hidden_row_numbers(s.workbook, "sheet1"), (std::vector<uint32_t>{2, 3}));
  remove_sheet_autofilter(s, "sheet1");
  EXPECT_TRUE(hidden_row_numbers(s.workbook, "sheet1").empty());
}

// A table Sales on A1:B5 (Item, Qty) with its autofilter; rows 2..5 hold items 1..4.
VmState table_sheet() {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::str("Item"));
  cells.set_value(1, 2, Value::str("Qty"));
  for (uint32_t r = 2; r <= 5; ++r) {
    cells.set_value(r, 1, Value::str("item" + std::to_string(r - 1)));
    cells.set_value(r, 2, Value::integer(r - 1));
  }
  // A non-fatal EXPECT is needed here, because gtest's ASSERT macros can't be used in a function
  // that returns a value. Either string, "Sales" or "Q1", finds the table later.
  EXPECT_TRUE(create_table_on_sheet(s.workbook, "sheet1", CellRect{1, 1, 5, 2}, "Sales", "Q1", std::nullopt));
  return s;
}

TEST(TableFilter, SetAndClearLogPendingEditsAndHideRowsWithoutTouchingTheChangedSet) {
  VmState s = table_sheet();
  // Quantities 1 to 4 sit in rows 2 to 5, so "greater than 2" hides rows 2 and 3.
  ASSERT_TRUE(set_table_filter_column(s, "sheet1", "Q1", 1, CustomCriteria{"greaterThan", "2", {}, {}, false}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{2, 3}));
  ASSERT_TRUE(set_table_filter_column(s, "sheet1", "Sales", 0, ValuesCriteria{{"item4"}}));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{2, 3, 4}));
  // The item criterion still hides rows 2 to 4 by itself, so clearing the quantity column changes
  // nothing visible.
  ASSERT_TRUE(clear_table_filter_column(s, "sheet1", "Sales", 1));
  EXPECT_EQ(hidden_rows(s), (std::set<uint32_t>{2, 3, 4}));
  ASSERT_TRUE(clear_table_filter_column(s, "sheet1", "Sales", 0));
  EXPECT_TRUE(hidden_rows(s).empty());

  const TableDef& t = s.workbook.sheet_tables.at("sheet1").at(0);
  EXPECT_TRUE(t.autofilter_columns.empty());
  // Edits are kept in call order, and a clear is logged as its own entry instead of cancelling the
  // earlier set.
  EXPECT_EQ(t.pending_edits, (std::vector<TableEdit>{
                                 SetFilterColumn{1, CustomCriteria{"greaterThan", "2", {}, {}, false}},
                                 SetFilterColumn{0, ValuesCriteria{{"item4"}}}, ClearFilterColumn{1},
                                 ClearFilterColumn{0}}));
  EXPECT_TRUE(s.workbook.autofilter_changed_sheets.empty());
}

TEST(TableFilter, ChecksComeBeforeAnyChange) {
  VmState s = table_sheet();
  add_sheet(s.workbook, "Data");
  // Appended after Sales, which therefore stays at index 0 for the final checks. The reference t
  // is taken later, since push_back may move the elements.
  s.workbook.sheet_tables.at("sheet1").push_back(TableDef{});
  s.workbook.sheet_tables.at("sheet1").back().name = "Bare";  // no autofilter
  struct Case {
    std::string sheet, table;
    uint32_t offset;
    std::string message;
  };
  // Table names match by exact case, so "sales" isn't found.
  const Case cases[] = {
      {"data", "Sales", 0, "Sheet 'data' has no tables"},
      {"sheet1", "sales", 0, "Table 'sales' not found on sheet 'sheet1'"},
      {"sheet1", "Bare", 0, "Table 'Bare' has no autoFilter"},
      {"sheet1", "Sales", 2, "col_offset 2 out of range (table autoFilter spans 2 column(s))"},
  };
  for (const Case& c : cases) {
    auto set = set_table_filter_column(s, c.sheet, c.table, c.offset, BlankCriteria{});
    ASSERT_FALSE(set) << c.message;
    EXPECT_EQ(set.error(), c.message);
    // Clearing ignores the offset, so running it for the offset 2 case would succeed and log an
    // edit that the last checks don't expect.
    if (c.offset == 0) {
      EXPECT_EQ(clear_table_filter_column(s, c.sheet, c.table, c.offset).error(), c.message);
    }
  }
  EXPECT_TRUE(clear_table_filter_column(s, "sheet1", "Sales", 9));  // clearing checks no offset
  const TableDef& t = s.workbook.sheet_tables.at("sheet1").at(0);
  // The single entry comes from the clear just above, which proves that the refused calls in the
  // loop logged nothing.
  EXPECT_EQ(t.pending_edits, (std::vector<TableEdit>{ClearFilterColumn{9}}));
  EXPECT_TRUE(hidden_rows(s).empty());
}

}  // namespace
}  // namespace vorpane
