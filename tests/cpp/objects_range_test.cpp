// Range objects: addressing (address texts, Cells, Item, relative Range, Address text) and the
// values moved between VBA and the cells (read, write, formula write, clear) with the bookkeeping
// of every write.
#include "vba_test_util.h"
#include "workbook_test_util.h"

#include "types/vba_array.h"
#include "vm/engine/failure_records.h"
#include "vm/objects/clipboard_paste.h"
#include "vm/objects/index_args.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_registry.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::parse_expr;
using testing::sym;

// The corners stay in the order written, so rect("C3:A1") is {3, 3, 1, 1}. The tests rely on this
// to build reversed rectangles, which cover no cell; sorting the corners here would empty those
// cases of meaning.
CellRect rect(std::string_view a1) {
  auto corners = parse_range_a1(a1);
  EXPECT_TRUE(corners) << a1;
  return CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
}

// The sheet is stored exactly as given. The default is the lower-case key under which the state
// keeps its first sheet.
RangeRef range_of(std::string_view a1, std::string sheet = "sheet1") { return RangeRef{std::move(sheet), {rect(a1)}}; }

// The arguments of `f(args)` as expressions of one module.
struct Args {
  // Holds the parsed module that the expression ids belong to. ids() returns a span that owns
  // nothing, so an Args object must stay alive while its ids are in use; the tests keep it in a
  // local variable for that reason.
  testing::ParsedExpr call;
  std::span<const ExprId> ids() const { return call.code->expr_list(call.code->expr(call.id).args()); }
};
// Wrapping the text in a call lets the parser read any argument list, an empty one included. f
// itself is never run; only its arguments are handed on.
Args args_of(VmState& state, std::string_view args) { return Args{parse_expr(state, "f(" + std::string(args) + ")")}; }

// Folds success and failure into one text, so that a table can hold both kinds of result. The
// prefix keeps an error message from being taken for an address.
std::string area_text(const Result<RangeRef>& r) {
  if (!r) return "error: " + r.error();
  return format_areas_address(r->areas);
}

// ---------------------------------------------------------------------------------------------
// Addressing

TEST(RangeAddressing, AreaListsAndDefinedNames) {
  VmState state = new_vm_state();
  // The names are stored in lower case, and the lookups of "Totals" and "TOTALS" below show that
  // the text asked for is folded before the search.
  state.workbook.runtime_names.insert_or_assign("totals", "A1:B2");
  state.workbook.runtime_names.insert_or_assign("pair", "A1,C3:D4");
  state.workbook.runtime_names.insert_or_assign("broken", "nonsense");
  // The two expected columns differ only for defined names: parse_area_list reads addresses alone,
  // while parse_range_areas also tries the text as a name. An empty piece between commas spoils
  // the whole list in both.
  struct Case {
    std::string_view text;
    std::optional<std::string> list;   // parse_area_list, as Address text
    std::optional<std::string> areas;  // parse_range_areas
  };
  const Case cases[] = {
      {"A1:B2,D4", "$A$1:$B$2,$D$4", "$A$1:$B$2,$D$4"},
      {" b2 : c3 , e5", "$B$2:$C$3,$E$5", "$B$2:$C$3,$E$5"},
      {"C3:A1", "$C$3:$A$1", "$C$3:$A$1"},  // corners as written
      {"", std::nullopt, std::nullopt},
      {"A1,", std::nullopt, std::nullopt},
      {",A1", std::nullopt, std::nullopt},
      {"A1,,B2", std::nullopt, std::nullopt},
      {"Totals", std::nullopt, "$A$1:$B$2"},
      {"TOTALS", std::nullopt, "$A$1:$B$2"},
      {"pair", std::nullopt, "$A$1,$C$3:$D$4"},
      {"broken", std::nullopt, std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  // Keeps "no result" apart from an empty text, which is what an empty list of areas would give.
  auto text = [](const std::optional<std::vector<CellRect>>& areas) -> std::optional<std::string> {
    if (!areas) return std::nullopt;
    return format_areas_address(*areas);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(parse_area_list(c.text)), c.list) << c.text;
    EXPECT_EQ(text(parse_range_areas(state, c.text)), c.areas) << c.text;
  }
  // One rectangle, with the names' single-area texts.
  EXPECT_EQ(resolve_address_or_name(state, "totals"), rect("A1:B2"));
  // A name that covers two areas gives no rectangle at all, rather than its first one.
  EXPECT_EQ(resolve_address_or_name(state, "pair"), std::nullopt);
}

TEST(RangeAddressing, AddressText) {
  struct Case {
    std::vector<CellRect> areas;
    std::string_view text;
  };
  // A rectangle whose corners coincide is written as one cell. The column letters are tested where
  // they grow from one to two, Z to AA, and at the grid's last column: XFD is 24*676 + 6*26 + 4 =
  // 16384.
  const Case cases[] = {
      {{rect("A1:B2"), rect("D4")}, "$A$1:$B$2,$D$4"},
      {{rect("AA10")}, "$AA$10"},
      {{rect("C5:C5")}, "$C$5"},
      {{rect("Z1:AA1")}, "$Z$1:$AA$1"},
      {{rect("XFD1048576")}, "$XFD$1048576"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_areas_address(c.areas), c.text);
}

TEST(RangeAddressing, CellsAndItemCountFromTheFirstArea) {
  VmState state = new_vm_state();
  RangeRef b2d4 = range_of("B2:D4");
  b2d4.areas.push_back(rect("H8"));  // a second area plays no part
  struct Case {
    std::string_view args;
    std::string_view result;
  };
  // The area is three columns wide, so a single index n lands (n-1)/3 rows down and (n-1)%3
  // columns across: 4 gives B3 and 10 gives B5. Two indexes are added to the first cell less one:
  // "2, 3" gives row 3 and column 4, D3, and "0, 1" gives row 1, still on the grid, while -1 gives
  // row 0 and fails. True counts as -1.
  const Case cases[] = {
      {"2, 3", "$D$3"},
      {"5, 1", "$B$6"},  // beyond the area is no error
      {"1", "$B$2"},
      {"4", "$B$3"},
      {"9", "$D$4"},
      {"10", "$B$5"},  // one index counts on past the area's last row
      {"17179869184", "error: Application-defined or object-defined error"},
      {"3.0", "$D$2"},
      {"0", "error: Application-defined or object-defined error"},
      {"2.5", "$C$2"},
      {"0, 1", "$B$1"},  // two indexes count from the first cell, the lines before it included
      {"-1, 1", "error: Application-defined or object-defined error"},
      {"1, -1", "error: Application-defined or object-defined error"},
      {"1 / 0, 1", "error: Division by zero"},
      {"\"x\", 1 / 0", "error: Type mismatch"},  // the row fails before the column runs
      {"Null", "error: Invalid use of Null"},
      {"True", "error: Application-defined or object-defined error"},
      {"", "error: Range default member expects one or two arguments, got 0"},
      {"1, 2, 3", "error: Range default member expects one or two arguments, got 3"},
  };
  for (const Case& c : cases) {
    Args a = args_of(state, c.args);
    EXPECT_EQ(area_text(range_item(state, *a.call.code, b2d4, a.ids())), c.result) << c.args;
  }
  Args two = args_of(state, "2, 3");
  // range_cells takes the row and column as two separate expressions and must agree with
  // range_item for "2, 3", keeping the sheet of its base.
  auto cells = range_cells(state, *two.call.code, b2d4, two.ids()[0], two.ids()[1]);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->sheet, "sheet1");
  EXPECT_EQ(area_text(cells), "$D$3");
}

TEST(RangeAddressing, IndexArgumentValues) {
  struct Case {
    Value value;
    std::string_view result;
  };
  // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. A finite number too large
  // for 32 bits is held at 4294967295, but infinity and NaN are refused. Zero is refused here,
  // although the index pair "0, 1" is accepted above, so the two do not share a lower bound.
  const Case cases[] = {
      {Value::integer(3), "3"},
      {Value::number(3.0), "3"},
      {Value::str("7"), "7"},
      {Value::number(5e9), "4294967295"},
      {Value::number(0), "Application-defined or object-defined error"},
      {Value::integer(-1), "Application-defined or object-defined error"},
      {Value::number(2.5), "2"},
      {Value::number(3.5), "4"},
      {Value::number(std::numeric_limits<double>::infinity()), "Application-defined or object-defined error"},
      {Value::number(std::numeric_limits<double>::quiet_NaN()), "Application-defined or object-defined error"},
      {Value::null(), "Invalid use of Null"},
      {Value::str("x"), "Type mismatch"},
  };
  for (const Case& c : cases) {
    auto r = cell_index_arg(c.value, "row");
    EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.result) << value_debug_text(c.value);
  }
}

TEST(RangeAddressing, AreasAndOverflow) {
  VmState state = new_vm_state();
  // A range without areas has no first cell to count from, so each of these ways to address into
  // it must report that before using areas[0].
  const RangeRef none{"sheet1", {}};
  Args one = args_of(state, "1");
  Args two = args_of(state, "1, 1");
  EXPECT_EQ(area_text(range_item(state, *one.call.code, none, one.ids())), "error: Range has no areas");
  EXPECT_EQ(area_text(range_item(state, *two.call.code, none, two.ids())), "error: Range has no areas");
  EXPECT_EQ(area_text(range_relative_range(none, "A1")), "error: Range has no areas");
  EXPECT_EQ(area_text(range_cell_at(none, 1, 1)), "error: Range has no areas");

  // These cases sit at the edge of 32-bit arithmetic, not of the worksheet: range_cell_at accepts
  // a row far below the grid's last one. Index 1 from kMax stays at kMax and must pass, so the sum
  // may not overflow on the way. Index 2 would wrap to 0 and is an error, with the row reported
  // first when both overflow.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  const RangeRef far{"sheet1", {CellRect{kMax, kMax, kMax, kMax}}};
  EXPECT_EQ(area_text(range_cell_at(far, 1, 1)), "$" + column_letters(kMax) + "$4294967295");
  EXPECT_EQ(area_text(range_cell_at(far, 2, 2)), "error: Range.Cells row is out of bounds");
  EXPECT_EQ(area_text(range_cell_at(range_of("A1"), kMax, kMax)), "$" + column_letters(kMax) + "$4294967295");
  EXPECT_EQ(area_text(range_cell_at(RangeRef{"s", {CellRect{1, kMax, 1, kMax}}}, 1, 2)),
            "error: Range.Cells column is out of bounds");

  // A reversed first area has no cell to count through.
  const RangeRef reversed{"sheet1", {rect("D4:B2")}};
  // From column D back to column B the width is not positive, so the index cannot be split into
  // rows and columns; the check has to come before that division.
  EXPECT_EQ(area_text(range_item(state, *one.call.code, reversed, one.ids())),
            "error: Range.Item index is out of bounds");
}

TEST(RangeAddressing, RelativeRange) {
  const RangeRef b2d4 = range_of("B2:D4", "data");
  struct Case {
    RangeRef base;
    std::string_view address;
    std::string_view result;
  };
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // A relative address counts from the base's first cell: C3 from B2 is row 2+3-1 = 4 and column
  // 2+3-1 = 4, D4. Names and lists are refused. In the last two cases both the last row and a
  // column would overflow, and the message shows which check ran first: with A1:B2 the first cell
  // still fits, with B1:A2 its column already fails.
  const Case cases[] = {
      {b2d4, "A1:B2", "$B$2:$C$3"},
      {b2d4, "C3", "$D$4"},
      {b2d4, "Totals", "error: Range.Range: invalid relative address 'Totals'"},
      {b2d4, "A1,B2", "error: Range.Range: invalid relative address 'A1,B2'"},
      {RangeRef{"s", {CellRect{kMax, 1, kMax, 1}}}, "A2", "error: Range.Range row is out of bounds"},
      {RangeRef{"s", {CellRect{1, kMax, 1, kMax}}}, "B1", "error: Range.Range column is out of bounds"},
      // first column is tested before the last row
      {RangeRef{"s", {CellRect{kMax, kMax, kMax, kMax}}}, "A1:B2", "error: Range.Range row is out of bounds"},
      {RangeRef{"s", {CellRect{kMax, kMax, kMax, kMax}}}, "B1:A2", "error: Range.Range column is out of bounds"},
  };
  for (const Case& c : cases) {
    auto r = range_relative_range(c.base, c.address);
    EXPECT_EQ(area_text(r), c.result) << c.address;
    if (r) {
      // The result must stay on the base's sheet, since the relative address names none.
      EXPECT_EQ(r->sheet, c.base.sheet);
    }
  }
}

TEST(CellWalks, RectangleValuesAndClippedIntervals) {
  SheetCells cells;
  cells.set_value(2, 3, Value::integer(7));
  // Values come row by row, so C2 of this two-by-three rectangle is at (2-1)*3 + (3-1) = 5, the
  // last place. A null sheet reads as empty cells, and a reversed rectangle gives an empty list;
  // neither is a failure.
  auto values = sheet_rect_values(&cells, rect("A1:C2"));
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE((*values)[i].is_empty()) << i;
  EXPECT_EQ(testing::show((*values)[5]), "7");
  auto missing = sheet_rect_values(nullptr, rect("A1:B2"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 4u);
  EXPECT_TRUE(sheet_rect_values(&cells, rect("C2:A1"))->empty());

  // Both ends of an interval and of the clipping window are inclusive. Clipping to 3..12 therefore
  // keeps the single position 3 of {1, 3} and all of {12, 12}, while 4..10 drops both.
  const std::vector<AxisInterval> spans = {{1, 3}, {5, 9}, {12, 12}};
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(clipped_intervals(spans, 4, 10), (Pairs{{5, 9}}));
  EXPECT_EQ(clipped_intervals(spans, 3, 12), (Pairs{{3, 3}, {5, 9}, {12, 12}}));
  EXPECT_EQ(clipped_intervals(spans, 13, 20), Pairs{});
}

// ---------------------------------------------------------------------------------------------
// Values

using testing::cell_text;
using testing::ints;
using testing::show;

// One call of the change hook. suppression is the state's counter at the moment of the call; above
// zero, the event counts as held back.
struct ChangeCall {
  std::string sheet;
  CellRect rect;
  uint32_t suppression = 0;
};
struct HookLog {
  std::vector<ChangeCall> changes;
  std::vector<std::string> traces;
};
// The hook lambdas capture nothing, so they reach the running test's log through this pointer. It
// is set only between SetUp and TearDown.
HookLog* g_hooks = nullptr;

class RangeValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the hooks are installed, so that no recording hook can run without a log.
    g_hooks = &log;
    // Two hooks are replaced by recorders. The third stays the default one, because the write test
    // reads the SheetProtected details that a refused write leaves in the state.
    install_engine_hooks(EngineHooks{
        [](VmState& state, std::string_view sheet, const CellRect& r) -> Result<void> {
          // The sheet name arrives as a view and is copied, since the log is read long after the
          // call has returned. The counter must be read now, as it is back at zero when the write
          // ends.
          g_hooks->changes.push_back({std::string(sheet), r, state.run.change_event_suppression});
          return {};
        },
        [](VmState&, std::string detail) { g_hooks->traces.push_back(std::move(detail)); },
        default_engine_hooks().record_sheet_protected});
    // The sheet is shown as "Data" but stored under the key "data", which lets the tests tell the
    // name in a message from the key in the maps.
    add_sheet(s.workbook, "Data");
  }
  void TearDown() override {
    // The installed hooks outlive the fixture, so the defaults go back in before the pointer is
    // cleared; otherwise a later test could call a recorder without a log.
    install_engine_hooks(default_engine_hooks());
    g_hooks = nullptr;
  }
  SheetCells& sheet1() { return s.workbook.sheets.at("sheet1"); }
  // The Worksheet_Change calls made outside the suppressed stretch.
  std::vector<std::string> raised() const {
    std::vector<std::string> out;
    for (const ChangeCall& c : log.changes) {
      if (c.suppression == 0) out.push_back(c.sheet + "!" + format_areas_address(std::span(&c.rect, 1)));
    }
    return out;
  }

  VmState s = new_vm_state();
  HookLog log;
};

// Lists an array's elements in stored order, row by row, and gives a single value as a list of
// one. It cannot tell a value from an array of one element, so the shape is tested separately with
// is_vba_array.
std::vector<std::string> shown(const Value& v) {
  if (!v.is_vba_array()) return {show(v)};
  std::vector<std::string> out;
  for (const Value& e : v.as_vba_array().elements) out.push_back(show(e));
  return out;
}
using Texts = std::vector<std::string>;

TEST_F(RangeValues, ReadShapes) {
  // A2 is left unwritten, so the read of A1:B2 must put "empty" in third place instead of closing
  // the gap.
  sheet1().set_value(1, 1, Value::integer(1));
  sheet1().set_value(1, 2, Value::integer(2));
  sheet1().set_value(2, 2, Value::str("d"));
  struct Case {
    RangeRef range;
    Texts values;
  };
  const Case cases[] = {
      {range_of("A1"), {"1"}},
      {range_of("C3"), {"empty"}},
      {range_of("A1:B2"), {"1", "2", "empty", "s:d"}},
      {range_of("A1:B1"), {"1", "2"}},
      {range_of("B2:A1"), {}},                      // reversed: no cells, an empty array
      {range_of("A1", "ghost"), {"empty"}},         // a missing sheet has no cells
      {range_of("A1:A2", "ghost"), {"empty", "empty"}},
      {range_of("A1", "SHEET1"), {"empty"}},        // the key is used as stored
  };
  for (const Case& c : cases) {
    auto v = range_value_read(s, c.range);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(shown(*v), c.values) << format_areas_address(c.range.areas);
  }
  // A block is a 2-D array counted from 1 in both dimensions; one cell is its value.
  const auto block = range_value_read(s, range_of("A1:B3"));
  ASSERT_TRUE(block && block->is_vba_array());
  EXPECT_EQ(block->as_vba_array().bounds, (std::vector<ArrayBound>{{1, 3}, {1, 2}}));
  EXPECT_FALSE(range_value_read(s, range_of("A1"))->is_vba_array());

  // Several areas read as the first; no area at all is no value.
  const std::string multi = "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead";
  RangeRef two = range_of("A1:B3");
  two.areas.push_back(rect("D2"));
  EXPECT_EQ(shown(range_value_read(s, two).value()), shown(range_value_read(s, range_of("A1:B3")).value()));
  EXPECT_EQ(range_value_read(s, RangeRef{"sheet1", {}}).error(), multi);

  // The read of a whole sheet would be one array beyond any budget: refused before it is built.
  EXPECT_EQ(range_value_read(s, range_of("A1:XFD1048576")).error(),
            "BUDGET: VBA array element limit exceeded (17179869184; maximum is 10000000, raise it with set_budgets(max_array_elements=...))");
}

TEST_F(RangeValues, WriteScalarsArraysAndShapes) {
  // A1 starts with a formula and a cached parse, and the flags are lowered by hand, so that what
  // the write removes and raises can be seen afterwards.
  sheet1().set_formula(1, 1, "=1+1", Value::integer(2));
  s.workbook.formula.parse_cache["sheet1"].insert_or_assign(1, 1, FormulaParseEntry{"=1+1", nullptr});
  s.flags.formulas_changed = false;
  s.flags.recalc_maps_in_step = false;
  s.flags.occupancy_index_stale = false;

  ASSERT_TRUE(range_value_write(s, range_of("A1:B2"), false, Value::str("x")));
  for (auto [r, c] : {std::pair{1u, 1u}, {1u, 2u}, {2u, 1u}, {2u, 2u}}) EXPECT_EQ(cell_text(s, "sheet1", r, c), "s:x");
  EXPECT_FALSE(sheet1().has_formula(1, 1));
  // An entry left in the cache would belong to a formula that the cell no longer has.
  EXPECT_EQ(s.workbook.formula.parse_cache["sheet1"].size(), 0u);
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].size(), 4u);
  EXPECT_TRUE(s.flags.formulas_changed && s.flags.recalc_maps_in_step && s.flags.occupancy_index_stale);
  // A block of values takes one undo point, one trace and one change event, however many cells it
  // covers. The trace names the rectangle in R1C1 form, the event in A1 form.
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);
  EXPECT_EQ(log.traces, (Texts{"sheet1!R1C1:R2C2"}));
  EXPECT_EQ(raised(), (Texts{"sheet1!$A$1:$B$2"}));

  // A three-by-two array fills a three-by-two rectangle row by row.
  ASSERT_TRUE(range_write_array(s, "Data", rect("A1:B3"), range_block_array(3, 2, ints({1, 2, 3, 4, 5, 6}))));
  EXPECT_EQ(shown(range_value_read(s, range_of("A1:B3", "data")).value()), (Texts{"1", "2", "3", "4", "5", "6"}));

  // A 1-D array (or a flat list) is one row: down a column its first element repeats.
  ASSERT_TRUE(range_write_array(s, "data", rect("D1:D2"), Value::vba_array(vba_array_from_vec(ints({1, 2, 3})))));
  EXPECT_EQ(shown(range_value_read(s, range_of("D1:D2", "data")).value()), (Texts{"1", "1"}));
  // The fourth column has no element in the three-element row and is filled with #N/A. In the
  // column write above, the surplus elements 2 and 3 were simply left out.
  ASSERT_TRUE(range_write_array(s, "data", rect("E1:H1"), Value::array(ints({1, 2, 3}))));
  EXPECT_EQ(shown(range_value_read(s, range_of("E1:H1", "data")).value()), (Texts{"1", "2", "3", "#N/A"}));

  // Refusals leave everything as it was.
  const size_t undo = s.workbook.undo_stack.size();
  const size_t traces = log.traces.size();
  // The cube holds just one element, so the refusal can only come from its three dimensions, not
  // from its size.
  auto cube = vba_array_new({{1, 1}, {1, 1}, {1, 1}});
  ASSERT_TRUE(cube);
  EXPECT_EQ(range_write_array(s, "data", rect("A1:B3"), Value::vba_array(std::move(*cube))).error(),
            "Range.Value: only a 1-D or 2-D array can be written into a range");
  RangeRef two = range_of("A1", "data");
  two.areas.push_back(rect("B2"));
  EXPECT_EQ(range_value_write(s, two, true, Value::str("=1")).error(),
            "Range.Formula: a formula entered into several areas at once is not supported");
  // The limit applies to strings inside an array as well as to a single value: "abcd" has 4 bytes
  // against 3.
  s.budgets.max_string_bytes = 3;
  EXPECT_EQ(range_write_array(s, "data", rect("A1"), Value::array({Value::str("abcd")})).error(),
            "BUDGET: VBA string size limit exceeded (4 bytes; maximum is 3, raise it with set_budgets(max_string_bytes=...))");
  s.workbook.protected_sheets.insert("data");
  EXPECT_EQ(range_value_write(s, range_of("A1", "data"), false, Value::integer(9)).error(),
            "Cannot edit: sheet 'Data' is protected");
  // The details carry the shown name "Data", although the protection is recorded under the key
  // "data".
  EXPECT_EQ(std::get<SheetProtected>(*s.run.failure_details).sheet, "Data");
  EXPECT_EQ(s.workbook.undo_stack.size(), undo);
  EXPECT_EQ(log.traces.size(), traces);
  EXPECT_EQ(cell_text(s, "data", 1, 1), "1");

  // A reversed rectangle covers no cell.
  s.workbook.protected_sheets.clear();
  const size_t stored = sheet1().size();
  ASSERT_TRUE(range_write_array(s, "sheet1", rect("C3:A1"), Value::integer(5)));
  EXPECT_EQ(sheet1().size(), stored);
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "s:x");

  // A missing sheet fails after the undo point.
  auto missing = range_write_array(s, "Nope", rect("A1"), Value::integer(1));
  EXPECT_EQ(missing.error(), "sheet 'Nope' not found");
  // Two more than before: the reversed write, which succeeded without touching a cell, took one,
  // and the write to the missing sheet took the other before it failed.
  EXPECT_EQ(s.workbook.undo_stack.size(), undo + 2);
}

TEST_F(RangeValues, WriteClearsSpillsAnchoredInsideTheRectangle) {
  // A1:B2 spilled from A1; the write covers the anchor only.
  for (uint32_t r = 1; r <= 2; ++r) {
    // The values spell out their place, 11, 12, 21 and 22, and are set directly to stand for the
    // spilled results.
    for (uint32_t c = 1; c <= 2; ++c) sheet1().set_value(r, c, Value::integer(10 * r + c));
  }
  sheet1().set_formula(1, 1, "=SEQ()", Value::integer(11));
  s.workbook.formula.spill_anchors["sheet1"].mut().insert_or_assign(cell_grid::cell_key(1, 1), SpillRect{2, 2, 1, 1});
  ASSERT_TRUE(range_write_array(s, "sheet1", rect("A1"), Value::integer(0)));
  EXPECT_EQ(cell_text(s, "sheet1", 1, 1), "0");
  // B2 lies outside the written rectangle, yet it goes: without its anchor the spilled value has
  // nothing that would keep it up to date.
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "absent");
  EXPECT_TRUE(s.workbook.formula.spill_anchors["sheet1"]->empty());
  // The three cells that vanished are marked as changed along with A1, although the write named
  // only A1. sorted() gives an order that can be compared.
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].sorted(),
            (std::vector<CellAddress>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST_F(RangeValues, CellBudgetIsCheckedBeforeAnyCellIsWritten) {
  s.budgets.max_cells = 10;
  // One stored cell lies inside A1:C3 and the other, E5, outside it. The counts below depend on
  // that difference.
  sheet1().set_value(1, 1, Value::integer(1));
  sheet1().set_value(5, 5, Value::integer(1));

  // The whole grid at once: refused at once, nothing stored, no undo point, no trace.
  auto huge = range_write_array(s, "sheet1", rect("A1:XFD1048576"), Value::integer(1));
  ASSERT_FALSE(huge);
  // The message gives the total after the write. Both stored cells lie inside the grid, so that is
  // the grid's 17179869184 cells and not two more.
  EXPECT_EQ(huge.error(), "BUDGET: VBA cell count limit exceeded (17179869184; maximum is 10, raise it with set_budgets(max_cells=...))");
  auto huge_formula = range_value_write(s, range_of("A1:XFD1048576"), true, Value::str("=1"));
  EXPECT_EQ(huge_formula.error(), "BUDGET: VBA cell count limit exceeded (17179869184; maximum is 10, raise it with set_budgets(max_cells=...))");
  EXPECT_EQ(total_stored_cells(s.workbook), 2u);
  EXPECT_TRUE(s.workbook.undo_stack.empty());
  EXPECT_TRUE(log.traces.empty());
  EXPECT_TRUE(log.changes.empty());
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");

  // A1:C3 adds eight cells to the two stored: exactly the budget.
  ASSERT_TRUE(range_write_array(s, "sheet1", rect("A1:C3"), Value::integer(2)));
  EXPECT_EQ(total_stored_cells(s.workbook), 10u);
  // Overwriting stored cells adds none; one more cell is one too many.
  ASSERT_TRUE(range_write_array(s, "sheet1", rect("A1:C3"), Value::integer(3)));
  // The new cell is on the other sheet: the budget covers the whole workbook, so sheet1's ten
  // cells leave no room in "data".
  auto over = range_value_write(s, range_of("D1:D1", "data"), true, Value::str("=1"));
  EXPECT_EQ(over.error(), "BUDGET: VBA cell count limit exceeded (11; maximum is 10, raise it with set_budgets(max_cells=...))");
  EXPECT_EQ(cell_text(s, "data", 1, 4), "absent");

  // Without a budget nothing is refused; the count itself never walks the positions.
  s.budgets.max_cells.reset();
  const RectWriteCount count = count_rect_write(s, "sheet1", rect("A1:XFD1048576"));
  // The ten stored cells all lie inside the grid and are not added again. A reversed rectangle
  // adds nothing, and a missing sheet counts as having no cells, so A1:B2 there gives 10 + 4 = 14.
  EXPECT_EQ(count.added, 17179869184u - 10u);
  EXPECT_EQ(count.total_after, 17179869184u);
  EXPECT_EQ(count_rect_write(s, "sheet1", rect("B2:A1")).added, 0u);
  EXPECT_EQ(count_rect_write(s, "ghost", rect("A1:B2")).total_after, 14u);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The second test
// is nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
#define VORPANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORPANE_ASAN 1
#endif
#endif

TEST_F(RangeValues, WithoutACellBudgetAWriteBeyondMemoryFails) {
#ifdef VORPANE_ASAN
  GTEST_SKIP() << "the sanitizer's allocator aborts on an allocation it cannot make";
#else
  // Only where the kernel refuses an allocation larger than all memory (the default heuristic, or
  // strict accounting); with unlimited overcommit the write would really be attempted.
  std::FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "r");
  // Mode 1 is Linux's unlimited overcommit, and it is also the fallback here: if the file cannot
  // be opened or read, the test is skipped rather than run into a huge allocation.
  int mode = 1;
  if (f != nullptr) {
    if (std::fscanf(f, "%d", &mode) != 1) mode = 1;
    std::fclose(f);
  }
  if (mode == 1) GTEST_SKIP() << "unlimited overcommit";
  // With a cell limit in place the write would be refused by the budget and never reach the
  // allocation under test.
  s.budgets.max_cells.reset();
  auto huge = range_write_array(s, "sheet1", rect("A1:XFD1048576"), Value::integer(1));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Out of memory");
  auto formula = range_value_write(s, range_of("A1:XFD1048576"), true, Value::str("=1"));
  EXPECT_EQ(formula.error(), "Out of memory");
  // The failed allocation has to come before the first change to the state, so that there is
  // neither a stored cell nor an undo point to take back.
  EXPECT_TRUE(sheet1().empty());
  EXPECT_TRUE(s.workbook.undo_stack.empty());
  // A write that fits goes through.
  ASSERT_TRUE(range_write_array(s, "sheet1", rect("A1:B2"), Value::integer(1)));
  EXPECT_EQ(sheet1().size(), 4u);
#endif
}

TEST_F(RangeValues, FormulaOverARangeRaisesOneChange) {
  ASSERT_TRUE(range_value_write(s, range_of("B1:B3", "data"), true, Value::str("=A1")));
  const SheetCells& data = s.workbook.sheets.at("data");
  // Each cell's relative reference moves with it, as Excel fills the block.
  EXPECT_EQ(data.formula_at(1, 2), "=A1");
  EXPECT_EQ(data.formula_at(2, 2), "=A2");
  EXPECT_EQ(data.formula_at(3, 2), "=A3");
  EXPECT_EQ(raised(), (Texts{"data!$B$1:$B$3"}));
  // Each formula write calls the hook with the suppression counter raised, and the range write
  // calls it once more after lowering it. raised() leaves out the first three.
  EXPECT_EQ(log.changes.size(), 4u);  // three held back, one for the rectangle
  EXPECT_EQ(s.run.change_event_suppression, 0u);
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_EQ(s.workbook.undo_stack.size(), 3u);  // one per cell, as each formula write takes

  // A non-text value is written as its text.
  ASSERT_TRUE(range_value_write(s, range_of("C1"), true, Value::integer(5)));
  EXPECT_EQ(sheet1().formula_at(1, 3), "5");

  // The first failing cell ends the write; cells before it keep their formulas.
  log.changes.clear();
  sheet1().set_value(2, 1, Value::integer(1));
  // The text does not parse as a formula, so the write ends at a cell. The checks below cover the
  // way out on failure: the suppression must be lowered and the active sheet must be as before, or
  // later writes would raise no events or go to the wrong sheet.
  auto bad = range_value_write(s, range_of("A1:A3", "data"), true, Value::str("=("));
  ASSERT_FALSE(bad);
  EXPECT_EQ(s.run.change_event_suppression, 0u);
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_TRUE(raised().empty());
}

TEST_F(RangeValues, ClearRemovesCellsAndOptionallyFormats) {
  // Gives nine cells a value and an entry in each of five per-cell maps, 45 entries in all, and
  // makes B2 a formula so that the clear meets one. It is called again before the second clear to
  // restore what the first removed.
  auto fill = [&] {
    for (uint32_t r = 1; r <= 3; ++r) {
      for (uint32_t c = 1; c <= 3; ++c) {
        sheet1().set_value(r, c, Value::integer(r * 10 + c));
        const uint64_t k = cell_grid::cell_key(r, c);
        s.workbook.resolved_number_formats["sheet1"][k] = "0.00";
        s.workbook.number_format_edits["sheet1"][k] = "0%";
        s.workbook.cell_style_indexes["sheet1"][k] = 3;
        s.workbook.style_copies["sheet1"][k] = k;
        s.workbook.comment_cells["sheet1"].insert(k);
      }
    }
    sheet1().set_formula(2, 2, "=1", Value::integer(1));
  };
  auto formats_left = [&] {
    return s.workbook.resolved_number_formats["sheet1"].size() + s.workbook.number_format_edits["sheet1"].size() +
           s.workbook.cell_style_indexes["sheet1"].size() + s.workbook.style_copies["sheet1"].size() +
           s.workbook.comment_cells["sheet1"].size();
  };

  fill();
  // True clears the contents only. Four of the nine cells go and five stay, while the 45 format
  // entries are untouched. The sheet is found although its name is written with a capital.
  ASSERT_TRUE(range_clear(s, "Sheet1", rect("B2:C3"), true));
  EXPECT_EQ(sheet1().size(), 5u);
  EXPECT_EQ(cell_text(s, "sheet1", 2, 2), "absent");
  EXPECT_EQ(cell_text(s, "sheet1", 1, 3), "13");
  EXPECT_EQ(formats_left(), 45u);  // contents only
  EXPECT_EQ(s.workbook.formula.changed_cells["sheet1"].size(), 4u);
  EXPECT_EQ(raised(), (Texts{"sheet1!$B$2:$C$3"}));
  // Unlike a write of values, a clear leaves no trace; it still raises one change event and takes
  // one undo point.
  EXPECT_TRUE(log.traces.empty());
  EXPECT_EQ(s.workbook.undo_stack.size(), 1u);

  fill();
  // False removes the formats too: four cells in each of five maps, so 45 - 20 = 25 remain. C1,
  // outside the rectangle, keeps its comment entry and C3 loses it.
  ASSERT_TRUE(range_clear(s, "sheet1", rect("B2:C3"), false));
  EXPECT_EQ(formats_left(), 25u);  // five cells of each of the five maps stay
  EXPECT_TRUE(s.workbook.comment_cells["sheet1"].contains(cell_grid::cell_key(1, 3)));
  EXPECT_FALSE(s.workbook.comment_cells["sheet1"].contains(cell_grid::cell_key(3, 3)));

  // The whole grid: only the stored cells are visited.
  ASSERT_TRUE(range_clear(s, "sheet1", rect("A1:XFD1048576"), false));
  EXPECT_TRUE(sheet1().empty());
  EXPECT_EQ(formats_left(), 0u);

  s.workbook.protected_sheets.insert("sheet1");
  // A protected sheet is reported by its shown name, "Sheet1", while a sheet that does not exist
  // can only be reported as the caller wrote it.
  EXPECT_EQ(range_clear(s, "sheet1", rect("A1"), true).error(), "Cannot edit: sheet 'Sheet1' is protected");
  EXPECT_EQ(range_clear(s, "nope", rect("A1"), true).error(), "sheet 'nope' not found");
}

// The snapshot lists each area's stored cells by row, then column, whether the area is dense (put
// in order by counting) or a tall sparse one (sorted by comparison), across the storage blocks.
TEST(Clipboard, SnapshotCellsComeInRowThenColumnOrder) {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets.at("sheet1");
  std::vector<std::pair<uint32_t, uint32_t>> placed;
  for (uint32_t r = 1; r <= 70; ++r) {
    for (uint32_t c = 1; c <= 70; ++c) {
      // Leaves out one cell in five, so that the area is dense but has gaps: each row of 70 loses
      // 14, and 4900 - 980 = 3920 cells remain.
      if ((r * 7 + c * 3) % 5 != 0) placed.emplace_back(r, c);
    }
  }
  // A single cell far below the block, in column B. It falls outside the first area and makes the
  // second one tall and sparse, with 57 stored cells in a million rows.
  placed.emplace_back(900000, 2);
  // The value encodes the place as row * 100 + column, so a cell can be recognised by its value
  // alone.
  for (auto [r, c] : placed) cells.set_value(r, c, Value::integer(int64_t{r} * 100 + c));
  range_copy_to_clipboard(state, "sheet1", {CellRect{1, 1, 70, 70}, CellRect{1, 2, 1000000, 2}}, "src");
  ASSERT_TRUE(state.run.clipboard);
  for (const auto& block : state.run.clipboard->area_cells) {
    // An empty block would pass the order check below without comparing anything.
    ASSERT_FALSE(block.empty());
    for (size_t k = 1; k < block.size(); ++k) {
      const auto& a = block[k - 1];
      const auto& b = block[k];
      // The comparison is strict, so a cell listed twice fails as well as one out of order.
      EXPECT_TRUE(a.row_offset < b.row_offset || (a.row_offset == b.row_offset && a.col_offset < b.col_offset)) << k;
    }
  }
  const auto& dense = state.run.clipboard->area_cells[0];
  // All placed cells but the one in row 900000, which the first area does not reach.
  EXPECT_EQ(dense.size(), placed.size() - 1);
  EXPECT_EQ(dense.back().value.as_integer(), 7069);  // (70, 70) is one of the gaps
  // Offsets count from 0 at the area's first row, so row 900000 has offset 899999.
  EXPECT_EQ(state.run.clipboard->area_cells[1].back().row_offset, 899999u);
}

}  // namespace
}  // namespace vorpane
