// Range objects: addressing (address texts, Cells, Item, relative Range, Address text) and the
// values moved between VBA and the cells (read, write, formula write, clear) with the bookkeeping
// of every write.
#include "vba_test_util.h"
#include "workbook_test_util.h"

#include "vm/engine/failure_records.h"
#include "vm/objects/index_args.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/workbook/cell_walks.h"

#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::parse_expr;
using testing::sym;

CellRect rect(std::string_view a1) {
  auto corners = parse_range_a1(a1);
  EXPECT_TRUE(corners) << a1;
  return CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
}

RangeRef range_of(std::string_view a1, std::string sheet = "sheet1") { return RangeRef{std::move(sheet), {rect(a1)}}; }

// The arguments of `f(args)` as expressions of one module.
struct Args {
  testing::ParsedExpr call;
  std::span<const ExprId> ids() const { return call.code->expr_list(call.code->expr(call.id).args()); }
};
Args args_of(VmState& state, std::string_view args) { return Args{parse_expr(state, "f(" + std::string(args) + ")")}; }

std::string area_text(const Result<RangeRef>& r) {
  if (!r) return "error: " + r.error();
  return format_areas_address(r->areas);
}

// ---------------------------------------------------------------------------------------------
// Addressing

TEST(RangeAddressing, AreaListsAndDefinedNames) {
  VmState state = new_vm_state();
  state.workbook.runtime_names.insert_or_assign("totals", "A1:B2");
  state.workbook.runtime_names.insert_or_assign("pair", "A1,C3:D4");
  state.workbook.runtime_names.insert_or_assign("broken", "nonsense");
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
  EXPECT_EQ(resolve_address_or_name(state, "pair"), std::nullopt);
}

TEST(RangeAddressing, AddressText) {
  struct Case {
    std::vector<CellRect> areas;
    std::string_view text;
  };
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
  const Case cases[] = {
      {"2, 3", "$D$3"},
      {"5, 1", "$B$6"},  // beyond the area is no error
      {"1", "$B$2"},
      {"4", "$B$3"},
      {"9", "$D$4"},
      {"10", "error: Range.Item index is out of bounds"},
      {"3.0", "$D$2"},
      {"0", "error: Cell Range.Item index must be a positive integer, got 0"},
      {"2.5", "error: Cell Range.Item index must be a positive integer, got 2.5"},
      {"0, 1", "error: Cell row must be a positive integer, got 0"},
      {"1, -1", "error: Cell col must be a positive integer, got -1"},
      {"1 / 0, 1", "error: Division by zero"},
      {"\"x\", 1 / 0", "error: Cannot convert 'x' to number"},  // the row fails before the column runs
      {"Null", "error: Invalid use of Null"},
      {"True", "error: Cell Range.Item index must be a positive integer, got -1"},
      {"", "error: Range default member expects one or two arguments, got 0"},
      {"1, 2, 3", "error: Range default member expects one or two arguments, got 3"},
  };
  for (const Case& c : cases) {
    Args a = args_of(state, c.args);
    EXPECT_EQ(area_text(range_item(state, *a.call.code, b2d4, a.ids())), c.result) << c.args;
  }
  Args two = args_of(state, "2, 3");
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
  const Case cases[] = {
      {Value::integer(3), "3"},
      {Value::number(3.0), "3"},
      {Value::str("7"), "7"},
      {Value::number(5e9), "4294967295"},
      {Value::number(0), "Cell row must be a positive integer, got 0"},
      {Value::integer(-1), "Cell row must be a positive integer, got -1"},
      {Value::number(2.5), "Cell row must be a positive integer, got 2.5"},
      {Value::number(std::numeric_limits<double>::infinity()), "Cell row must be a positive integer, got inf"},
      {Value::number(std::numeric_limits<double>::quiet_NaN()), "Cell row must be a positive integer, got NaN"},
      {Value::null(), "Invalid use of Null"},
      {Value::str("x"), "Cannot convert 'x' to number"},
  };
  for (const Case& c : cases) {
    auto r = cell_index_arg(c.value, "row");
    EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.result) << value_debug_text(c.value);
  }
}

TEST(RangeAddressing, AreasAndOverflow) {
  VmState state = new_vm_state();
  const RangeRef none{"sheet1", {}};
  Args one = args_of(state, "1");
  Args two = args_of(state, "1, 1");
  EXPECT_EQ(area_text(range_item(state, *one.call.code, none, one.ids())), "error: Range has no areas");
  EXPECT_EQ(area_text(range_item(state, *two.call.code, none, two.ids())), "error: Range has no areas");
  EXPECT_EQ(area_text(range_relative_range(none, "A1")), "error: Range has no areas");
  EXPECT_EQ(area_text(range_cell_at(none, 1, 1)), "error: Range has no areas");

  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  const RangeRef far{"sheet1", {CellRect{kMax, kMax, kMax, kMax}}};
  EXPECT_EQ(area_text(range_cell_at(far, 1, 1)), "$" + column_letters(kMax) + "$4294967295");
  EXPECT_EQ(area_text(range_cell_at(far, 2, 2)), "error: Range.Cells row is out of bounds");
  EXPECT_EQ(area_text(range_cell_at(range_of("A1"), kMax, kMax)), "$" + column_letters(kMax) + "$4294967295");
  EXPECT_EQ(area_text(range_cell_at(RangeRef{"s", {CellRect{1, kMax, 1, kMax}}}, 1, 2)),
            "error: Range.Cells column is out of bounds");

  // A reversed first area has no cell to count through.
  const RangeRef reversed{"sheet1", {rect("D4:B2")}};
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
    if (r) EXPECT_EQ(r->sheet, c.base.sheet);
  }
}

TEST(CellWalks, RectangleValuesAndClippedIntervals) {
  SheetCells cells;
  cells.set_value(2, 3, Value::integer(7));
  auto values = sheet_rect_values(&cells, rect("A1:C2"));
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE((*values)[i].is_empty()) << i;
  EXPECT_EQ(testing::show((*values)[5]), "7");
  auto missing = sheet_rect_values(nullptr, rect("A1:B2"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 4u);
  EXPECT_TRUE(sheet_rect_values(&cells, rect("C2:A1"))->empty());

  const std::vector<AxisInterval> spans = {{1, 3}, {5, 9}, {12, 12}};
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(clipped_intervals(spans, 4, 10), (Pairs{{5, 9}}));
  EXPECT_EQ(clipped_intervals(spans, 3, 12), (Pairs{{3, 3}, {5, 9}, {12, 12}}));
  EXPECT_EQ(clipped_intervals(spans, 13, 20), Pairs{});
}

}  // namespace
}  // namespace vorpane
