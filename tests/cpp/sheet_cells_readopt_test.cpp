// A map holding another sheet's cells at shifted rows, brought up to a later state of that sheet
// by sharing again only the blocks that changed.
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace vorpane {
namespace {

constexpr uint32_t kOffset = 2'000'000;

using Contents = std::map<std::pair<uint32_t, uint32_t>, std::pair<std::string, std::string>>;

// Every stored cell (rows moved up by `offset`) as its shown value and formula text.
Contents contents(const SheetCells& cells, uint32_t offset, uint32_t first_row, uint32_t last_row) {
  Contents out;
  cells.for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
    if (row < first_row || row > last_row) return;
    out[{row - offset, col}] = {value_debug_text(v), formula != nullptr ? std::string(*formula) : std::string("-")};
  });
  return out;
}

TEST(SheetCellsReadopt, FollowsEveryKindOfChangeAndLeavesOtherBandsAlone) {
  SheetCells sheet;
  for (uint32_t r = 1; r <= 300; ++r) sheet.set_value(r, 1, Value::integer(r));
  sheet.set_formula(5, 2, "=A5+1", Value::integer(6));
  sheet.set_value(9000, 40, Value::str("far"));  // a block of another group

  SheetCells view;
  SheetCells other;
  other.set_value(3, 3, Value::integer(-1));
  ASSERT_TRUE(view.adopt_shifted_rows(other, 0));
  ASSERT_TRUE(view.adopt_shifted_rows(sheet, kOffset));
  SheetCells taken = sheet;

  // Each round changes the sheet, brings the view up to it and compares.
  const std::tuple<const char*, void (*)(SheetCells&)> rounds[] = {
      {"value replaced", [](SheetCells& s) { s.set_value(7, 1, Value::integer(70)); }},
      {"formula value replaced", [](SheetCells& s) { s.replace_value(5, 2, Value::integer(99)); }},
      {"block emptied and removed", [](SheetCells& s) { s.erase(9000, 40); }},
      {"new block in a new group", [](SheetCells& s) { s.set_formula(40'000, 200, "=1", Value::integer(1)); }},
      {"formula dropped", [](SheetCells& s) { s.set_value(5, 2, Value::str("plain")); }},
      {"cells erased", [](SheetCells& s) {
         for (uint32_t r = 100; r <= 140; ++r) s.erase(r, 1);
       }},
      {"nothing", [](SheetCells&) {}},
  };
  for (const auto& [what, change] : rounds) {
    const uint64_t sheet_formula_stamp = sheet.formula_stamp();
    const uint64_t view_formula_stamp = view.formula_stamp();
    change(sheet);
    ASSERT_TRUE(view.readopt_shifted_rows(sheet, taken, kOffset)) << what;
    taken = sheet;
    EXPECT_EQ(contents(view, kOffset, kOffset, UINT32_MAX), contents(sheet, 0, 0, UINT32_MAX)) << what;
    EXPECT_EQ(contents(view, 0, 0, kOffset - 1), contents(other, 0, 0, UINT32_MAX)) << what;
    EXPECT_EQ(view.size(), sheet.size() + other.size()) << what;
    EXPECT_EQ(view.formula_count(), sheet.formula_count()) << what;
    // Anything derived from the view's formulas must see a change of the sheet's formulas.
    if (sheet.formula_stamp() != sheet_formula_stamp) EXPECT_NE(view.formula_stamp(), view_formula_stamp) << what;
  }
  // The view shares the sheet's blocks again: a write into the view leaves the sheet as it is.
  ASSERT_TRUE(view.replace_value(kOffset + 1, 1, Value::integer(1000)));
  EXPECT_EQ(sheet.value_at(1, 1).as_integer(), 1);
}

TEST(SheetCellsReadopt, AStateOfAnotherLineIsComparedBlockByBlock) {
  // `now` shares nothing with `before` (built apart): the result is the same, found the long way.
  SheetCells before;
  before.set_value(1, 1, Value::integer(1));
  before.set_value(500, 500, Value::integer(2));
  SheetCells now;
  now.set_value(1, 1, Value::integer(1));
  now.set_value(64, 64, Value::integer(3));
  SheetCells view;
  ASSERT_TRUE(view.adopt_shifted_rows(before, kOffset));
  ASSERT_TRUE(view.readopt_shifted_rows(now, before, kOffset));
  EXPECT_EQ(contents(view, kOffset, kOffset, UINT32_MAX), contents(now, 0, 0, UINT32_MAX));
  EXPECT_EQ(view.size(), 2u);
}

TEST(SheetCellsReadopt, RefusesWhatAdoptionRefuses) {
  SheetCells before;
  SheetCells now;
  now.set_value(1'048'576, 1, Value::integer(1));
  SheetCells view;
  ASSERT_TRUE(view.adopt_shifted_rows(before, 4'294'000'000u));
  // The new block would fall beyond the last row of the coordinate space; an offset off the blocks.
  EXPECT_FALSE(view.readopt_shifted_rows(now, before, 4'294'000'000u));
  EXPECT_FALSE(view.readopt_shifted_rows(now, before, 17));
  EXPECT_TRUE(view.empty());
}

}  // namespace
}  // namespace vorpane
