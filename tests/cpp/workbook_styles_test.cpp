/*
 * Exercises the styling calls of the workbook: overrides on cells, defaults on rows and columns,
 * style copies, number formats, and the merging of loaded and edited line styles. The tests start
 * from a fresh VmState, and the setter tests pass StyleArgs with just the fields to change, then
 * read the maps in WorkbookState directly, so they pin down where a style is kept as well as its
 * value. A partial rectangle becomes cell records, while whole rows or columns become line
 * defaults, with records just for crossings and for cells already present.
 */
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_styles.h"
#include "workbook/line_styles.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include <string>

namespace vorpane {
namespace {

// Engages the font group whatever the arguments are. A nullopt field means "leave as it is", so
// setting bold in one call and the colour in the next keeps both.
StyleArgs font_args(std::optional<bool> bold, std::optional<std::string> color) {
  StyleArgs a;
  a.font.emplace();
  a.font->bold = bold;
  a.font->color = std::move(color);
  return a;
}

// Fills the top side alone, so the other sides keep what earlier calls stored. Inside the side
// nothing is merged: a nullopt style replaces an earlier "thin".
StyleArgs top_border(std::optional<std::string> style, std::optional<std::string> color) {
  StyleArgs a;
  a.border.emplace();
  a.border->top = BorderSide{std::move(style), std::move(color)};
  return a;
}

// Looks up with at(), so a missing sheet or cell throws and fails the test instead of adding an
// empty record. The reference points into s and is valid only while that record exists.
const StyleOverride& override_at(const VmState& s, uint32_t row, uint32_t col) {
  return s.workbook.cell_style_overrides.at("sheet1").at(cell_grid::cell_key(row, col));
}

TEST(CellStyles, CallsAccumulateFontFieldsMergeFillAndBorderSidesAreReplacedWhole) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  // The corners run first row, first column, last row, last column; CellRect{2, 1, 4, 1} is A2:A4.
  const CellRect a1{1, 1, 1, 1};
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, font_args(true, std::nullopt)));
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, font_args(std::nullopt, "FFFF0000")));
  StyleArgs fill;
  fill.fill_color = "FF00FF00";
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, fill));
  fill.fill_color = "FF0000FF";
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, fill));
  StyleArgs left;
  left.border.emplace().left = BorderSide{"thick", std::nullopt};
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, left));
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, top_border("thin", "FFFF0000")));
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", a1, top_border(std::nullopt, "FF0000FF")));

  const StyleOverride& o = override_at(s, 1, 1);
  EXPECT_EQ(o.font->bold, true);
  EXPECT_EQ(o.font->color, "FFFF0000");
  EXPECT_EQ(o.font->size, std::nullopt);
  EXPECT_EQ(o.fill_color, "FF0000FF");
  EXPECT_EQ(o.border->top, (BorderSide{std::nullopt, "FF0000FF"}));  // the line style went with the side
  EXPECT_EQ(o.border->left, (BorderSide{"thick", std::nullopt}));
  EXPECT_FALSE(o.alignment.has_value());
  // All seven calls above landed in the one record for A1.
  EXPECT_EQ(wb.cell_style_overrides.at("sheet1").size(), 1u);
}

TEST(CellStyles, RowAndColumnDefaultsAndStyleCopiesLeaveCellOverridesAlone) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  StyleArgs wrap;
  wrap.alignment.emplace().wrap_text = true;
  set_row_default_style(wb, "sheet1", 3, wrap);
  StyleArgs locked;
  locked.protection.emplace().locked = false;
  set_row_default_style(wb, "sheet1", 3, locked);
  // Two row defaults have been set by now and neither made a cell record, since no styled column
  // crosses row 3 yet.
  EXPECT_FALSE(wb.cell_style_overrides.contains("sheet1"));
  // A column styled over the styled row: the one cell where they cross takes both, the row's first.
  StyleArgs center;
  center.alignment.emplace().horizontal = "center";
  set_column_default_style(wb, "sheet1", 2, center);
  const auto& crossing = wb.cell_style_overrides.at("sheet1");
  ASSERT_EQ(crossing.size(), 1u);
  const StyleOverride& b3 = crossing.at(cell_grid::cell_key(3, 2));
  EXPECT_EQ(b3.alignment->wrap_text, true);
  EXPECT_EQ(b3.alignment->horizontal, "center");
  EXPECT_EQ(b3.protection->locked, false);
  // This destroys the records that crossing and b3 refer to, so neither may be read below. The
  // line defaults sit in maps of their own and must survive.
  wb.cell_style_overrides.clear();
  EXPECT_EQ(wb.row_default_styles.at("sheet1").at(3).alignment->wrap_text, true);
  EXPECT_EQ(wb.row_default_styles.at("sheet1").at(3).protection->locked, false);
  EXPECT_TRUE(wb.column_default_styles.at("sheet1").contains(2));

  // Each target key maps to its source key. A2:A4 first point at A1, then the second copy repoints
  // A3 to C1, and the override set on A3 afterwards must not remove that entry, so three copies
  // remain.
  ASSERT_TRUE(copy_cell_style(wb, "sheet1", {1, 1}, CellRect{2, 1, 4, 1}));
  ASSERT_TRUE(copy_cell_style(wb, "sheet1", {1, 3}, CellRect{3, 1, 3, 1}));
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", CellRect{3, 1, 3, 1}, wrap));
  const auto& copies = wb.style_copies.at("sheet1");
  EXPECT_EQ(copies.at(cell_grid::cell_key(2, 1)), cell_grid::cell_key(1, 1));
  EXPECT_EQ(copies.at(cell_grid::cell_key(3, 1)), cell_grid::cell_key(1, 3));
  EXPECT_EQ(copies.at(cell_grid::cell_key(4, 1)), cell_grid::cell_key(1, 1));
  EXPECT_EQ(copies.size(), 3u);
}

TEST(NumberFormats, BothMapsAndTheActiveSheetRead) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  ASSERT_TRUE(set_number_format_codes(wb, "sheet1", CellRect{2, 2, 3, 3}, "0.00%"));
  EXPECT_EQ(cell_number_format(wb, 2, 2), "0.00%");
  EXPECT_EQ(cell_number_format(wb, 3, 3), "0.00%");
  EXPECT_EQ(cell_number_format(wb, 1, 1), std::nullopt);
  // B2:C3 is two rows by two columns, one entry for each of its four cells.
  EXPECT_EQ(wb.number_format_edits.at("sheet1").size(), 4u);
  ASSERT_TRUE(set_number_format_codes(wb, "other", CellRect{1, 1, 1, 1}, "@"));
  EXPECT_EQ(cell_number_format(wb, 1, 1), std::nullopt);  // only the active sheet is read
}

TEST(CellStyles, RectanglesBeyondTheGridOrTooLargeAreRefusedBeforeAnyChange) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  StyleArgs fill;
  fill.fill_color = "FF000000";
  // 1000000 rows by 26 columns fit in the grid but make 26000000 cells. The range stops short of
  // row 1048576, so it is not a set of whole columns and cannot be kept as line defaults, which is
  // why the cell limit applies.
  EXPECT_EQ(set_cell_style_overrides(wb, "sheet1", CellRect{1, 1, 1000000, 26}, fill).error(),
            "range A1:Z1000000 covers 26000000 cells; at most 10000000 cells can be formatted in one call");
  EXPECT_EQ(set_number_format_codes(wb, "sheet1", CellRect{1, 1, 1048577, 1}, "0").error(),
            "range exceeds sheet bounds (max row 1048576, max col 16384), got row 1048577, col 1");
  EXPECT_FALSE(copy_cell_style(wb, "sheet1", {1, 1}, CellRect{1, 1, 1, 16385}));
  EXPECT_TRUE(wb.cell_style_overrides.empty());
  EXPECT_TRUE(wb.number_format_edits.empty());
  EXPECT_TRUE(wb.style_copies.empty());
}

TEST(CellStyles, WholeLinesAreKeptAsTheirDefaultStylesAndTheirCellsTakeThem) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  wb.cell_style_indexes["sheet1"] = {{cell_grid::cell_key(7, 3), 4}};  // a styled blank is present
  StyleArgs fill;
  fill.fill_color = "FF000000";
  // The whole sheet is its columns: no cell record is made beyond the one present.
  ASSERT_TRUE(set_cell_style_overrides(wb, "sheet1", CellRect{1, 1, 1048576, 16384}, fill));
  // One default per column stands for the whole sheet. The cell limit cannot apply to whole lines,
  // or this call would have been refused.
  EXPECT_EQ(wb.column_default_styles.at("sheet1").size(), 16384u);
  EXPECT_EQ(wb.cell_style_overrides.at("sheet1").size(), 1u);
  EXPECT_EQ(wb.cell_style_overrides.at("sheet1").at(cell_grid::cell_key(7, 3)).fill_color, "FF000000");
  // A whole row: the row's default and the cell present, whose other style stays its own.
  ASSERT_TRUE(set_number_format_codes(wb, "sheet1", CellRect{7, 1, 7, 16384}, "0"));
  EXPECT_EQ(wb.row_default_styles.at("sheet1").at(7).number_format, "0");
  // C7 was the one cell present in row 7, so it alone gets a resolved format; the rest of the row
  // relies on the default.
  EXPECT_EQ(wb.resolved_number_formats.at("sheet1"), (CellKeyed<std::string>{{cell_grid::cell_key(7, 3), "0"}}));
  EXPECT_EQ(cell_number_format(wb, 7, 9000), "0");    // a cell made later takes its row's
  EXPECT_EQ(cell_number_format(wb, 8, 9000), std::nullopt);  // the columns' style has no format
  // Column 2 already has a default from the fill above, so a refused format code must leave that
  // default without a format.
  EXPECT_FALSE(set_number_format_codes(wb, "sheet1", CellRect{1, 2, 1048576, 2}, "[abc]0"));
  EXPECT_FALSE(wb.column_default_styles.at("sheet1").at(2).number_format.has_value());
}

TEST(LineStyles, ColumnRunsAreCutAroundTheSpanGiven) {
  // Each run is first column, last column, style index. Setting 3 to 8 trims the run 1-5 to 1-2,
  // drops the run at 8 and inserts 3-8 with style 7.
  std::vector<ColumnStyleRun> runs = {{1, 5, 3}, {8, 8, 4}};
  set_column_style_runs(runs, 3, 8, 7);  // the run of column 8 goes whole
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ((std::tuple{runs[0].first_col, runs[0].last_col, runs[0].style_index}), (std::tuple{1u, 2u, 3u}));
  EXPECT_EQ((std::tuple{runs[1].first_col, runs[1].last_col, runs[1].style_index}), (std::tuple{3u, 8u, 7u}));
  // Clearing 2 to 4 trims 1-2 to 1-1 and 3-8 to 5-8, leaving a gap where no style applies.
  set_column_style_runs(runs, 2, 4, 0);  // the default style: no run
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ((std::tuple{runs[0].first_col, runs[0].last_col}), (std::tuple{1u, 1u}));
  EXPECT_EQ((std::tuple{runs[1].first_col, runs[1].last_col}), (std::tuple{5u, 8u}));
}

TEST(LineStyles, ARowsStyleShowsOverAColumnsWhetherLoadedOrEdited) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  // Rows map to a style index, while columns are held as runs: columns 2 to 3 carry index 6. The
  // edit below touches column 3 alone, so column 2 shows the loaded style without an edit.
  wb.row_style_indexes["sheet1"] = {{4, 2}, {5, 0}};  // row 5 written with the default style
  wb.column_style_indexes["sheet1"] = {{2, 3, 6}};
  wb.column_default_styles["sheet1"][3].number_format = "0%";
  const SheetLineStyles lines(wb, "sheet1");
  // Reduces a LineStyle to its loaded index and whether an edit is attached, which is enough to
  // tell which line won.
  const auto shown = [&](uint32_t row, uint32_t col) {
    const LineStyle line = lines.of_cell(row, col);
    return std::tuple{line.loaded, line.edit != nullptr};
  };
  EXPECT_EQ(shown(4, 3), (std::tuple{2u, false}));  // the loaded row over the edited column
  EXPECT_EQ(shown(5, 3), (std::tuple{6u, true}));   // a row of the default style carries none
  EXPECT_EQ(shown(9, 2), (std::tuple{6u, false}));
  EXPECT_EQ(shown(9, 4), (std::tuple{0u, false}));
  EXPECT_EQ(lines.styled_rows(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(lines.styled_column_spans(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}}));
}

}  // namespace
}  // namespace vorpane
