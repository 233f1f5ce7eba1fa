// The styles passes on small stylesheets: number formats, cell overrides, style copies and row and
// column default styles, with the index maps they hand to the worksheet writer.
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "writer/styles/number_format_styles.h"
#include "writer/styles/style_passes.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

uint64_t at(uint32_t row, uint32_t col) { return cell_grid::cell_key(row, col); }

std::string between(const std::string& text, std::string_view open, std::string_view close) {
  const size_t from = text.find(open);
  if (from == std::string::npos) return "";
  return text.substr(from, text.find(close, from) + close.size() - from);
}

class StylePasses : public ::testing::Test {
 protected:
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
};

TEST_F(StylePasses, NoEditsKeepTheSourcePart) {
  EXPECT_EQ(kDefaultStylesheet.size(), 428u);
  StylePassesResult kept = run_style_passes(wb, std::string_view("<styleSheet/>")).value();
  EXPECT_FALSE(kept.styles);
  EXPECT_FALSE(kept.cells || kept.rows || kept.columns);
  EXPECT_EQ(run_style_passes(wb, std::nullopt).value().styles, std::string(kDefaultStylesheet));
}

TEST_F(StylePasses, BoldOnTheDefaultStylesheet) {
  wb.cell_style_overrides["sheet1"][at(2, 2)] = StyleArgs{.font = FontStyle{.bold = true}};
  wb.cell_style_overrides["sheet1"][at(3, 3)] = StyleArgs{.font = FontStyle{.bold = true}};
  StylePassesResult r = run_style_passes(wb, std::nullopt).value();
  EXPECT_EQ(between(*r.styles, "<fonts", "</fonts>"), "<fonts count=\"2\"><font/><font><b val=\"1\"/></font></fonts>");
  EXPECT_EQ(between(*r.styles, "<cellXfs", "</cellXfs>"),
            "<cellXfs count=\"2\"><xf/><xf fontId=\"1\" applyFont=\"1\"/></cellXfs>");
  EXPECT_EQ(r.cells->at("sheet1"), (CellKeyed<uint32_t>{{at(2, 2), 1}, {at(3, 3), 1}}));
}

TEST_F(StylePasses, OverridesComposeOnTheCellsRecord) {
  const std::string styles =
      "<styleSheet><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill/></fills>"
      "<borders count=\"1\"><border/></borders>"
      "<cellStyleXfs count=\"2\"><xf/><xf fontId=\"0\" numFmtId=\"9\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"2\" fontId=\"0\"><protection locked=\"0\"/></xf></cellXfs>"
      "<cellStyles><cellStyle name=\"Percent\" xfId=\"1\"/><cellStyle name=\"Far\" xfId=\"9\"/></cellStyles>"
      "</styleSheet>";
  wb.cell_style_indexes["sheet1"] = {{at(1, 1), 1}, {at(1, 2), 1}, {at(1, 4), 7}};
  auto& overrides = wb.cell_style_overrides["sheet1"];
  overrides[at(1, 1)] = StyleArgs{.alignment = AlignmentStyle{.horizontal = "center"}};
  overrides[at(1, 3)] = StyleArgs{.named_style = "Far"};
  overrides[at(1, 4)] = StyleArgs{.protection = ProtectionStyle{.hidden = true}};
  // Alignment, protection and named styles alone rewrite only cellXfs.
  CellStylesResult narrow = write_cell_style_overrides(wb, styles, wb.cell_style_indexes).value().value();
  EXPECT_EQ(narrow.styles.substr(0, narrow.styles.find("<cellXfs")), styles.substr(0, styles.find("<cellXfs")));
  EXPECT_EQ(between(narrow.styles, "<cellXfs", "</cellXfs>"),
            "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"2\" fontId=\"0\"><protection locked=\"0\"/></xf>"
            "<xf numFmtId=\"2\" fontId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\"/><protection "
            "locked=\"0\"/></xf><xf xfId=\"9\"/><xf applyProtection=\"1\"><protection hidden=\"1\"/></xf></cellXfs>");
  // B1 shares record 1 with the edited A1 and keeps it; a cell without an entry starts from 0,
  // one past the end of cellXfs from "<xf/>".
  EXPECT_EQ(narrow.cells.at("sheet1"), (CellKeyed<uint32_t>{{at(1, 1), 2}, {at(1, 2), 1}, {at(1, 3), 3}, {at(1, 4), 4}}));

  // A named style with a font: the font change lands on the style's font.
  overrides.clear();
  overrides[at(1, 1)] = StyleArgs{.font = FontStyle{.size = 14.0}, .named_style = "Percent"};
  CellStylesResult wide = write_cell_style_overrides(wb, styles, wb.cell_style_indexes).value().value();
  EXPECT_NE(wide.styles.find("<fonts count=\"2\"><font><sz val=\"11\"/></font><font><sz val=\"14\"/></font></fonts>"),
            std::string::npos);
  EXPECT_NE(wide.styles.find("<xf numFmtId=\"9\" xfId=\"1\" fontId=\"1\" applyFont=\"1\"/></cellXfs>"),
            std::string::npos);

  overrides[at(1, 1)] = StyleArgs{.named_style = "Missing"};
  EXPECT_EQ(write_cell_style_overrides(wb, styles, wb.cell_style_indexes).error(),
            "named style 'Missing' not found in this file's <cellStyles>");
  EXPECT_EQ(run_style_passes(wb, styles).error(), "named style 'Missing' not found in this file's <cellStyles>");
}

TEST_F(StylePasses, FillAndBorderRecords) {
  wb.cell_style_overrides["sheet1"][at(1, 1)] =
      StyleArgs{.fill_color = "FF00FF00", .border = BorderStyle{.top = BorderSide{"thin", std::nullopt}}};
  const std::string styles = write_cell_style_overrides(wb, kDefaultStylesheet, {}).value()->styles;
  EXPECT_EQ(between(styles, "<fills", "</fills>"),
            "<fills count=\"3\"><fill><patternFill/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
            "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/><bgColor indexed=\"64\"/>"
            "</patternFill></fill></fills>");
  EXPECT_EQ(between(styles, "<borders", "</borders>"),
            "<borders count=\"2\"><border/><border><top style=\"thin\"/></border></borders>");
  EXPECT_NE(styles.find("<xf fillId=\"2\" applyFill=\"1\" borderId=\"1\" applyBorder=\"1\"/>"), std::string::npos);
}

TEST_F(StylePasses, CopiesTakeIndexesFromBeforeTheCopies) {
  EXPECT_FALSE(apply_style_copies(wb, wb.cell_style_indexes));
  wb.cell_style_indexes["sheet1"] = {{at(1, 1), 5}, {at(1, 2), 6}};
  wb.style_copies["sheet1"] = {{at(1, 2), at(1, 1)}, {at(1, 3), at(1, 2)}, {at(1, 4), at(9, 9)}};
  EXPECT_EQ(apply_style_copies(wb, wb.cell_style_indexes)->at("sheet1"),
            (CellKeyed<uint32_t>{{at(1, 1), 5}, {at(1, 2), 5}, {at(1, 3), 6}, {at(1, 4), 0}}));
  // A copy from a cell overridden in the same save carries the override's record.
  wb.style_copies["sheet1"] = {{at(2, 1), at(1, 1)}};
  wb.cell_style_overrides["sheet1"][at(1, 1)] = StyleArgs{.protection = ProtectionStyle{.locked = true}};
  StylePassesResult r = run_style_passes(wb, kDefaultStylesheet).value();
  EXPECT_EQ(r.cells->at("sheet1").at(at(2, 1)), r.cells->at("sheet1").at(at(1, 1)));
  EXPECT_EQ(r.cells->at("sheet1").at(at(1, 1)), 1u);
}

TEST_F(StylePasses, ColumnStylesSplitTheSourceRange) {
  const std::tuple<uint32_t, std::vector<std::array<uint32_t, 3>>> cases[] = {
      {5, {{3, 4, 2}, {6, 8, 2}, {5, 5, 1}}},
      {3, {{4, 8, 2}, {3, 3, 1}}},
      {8, {{3, 7, 2}, {8, 8, 1}}},
  };
  wb.column_style_indexes["sheet1"] = {{3, 8, 2}};
  for (const auto& [column, expected] : cases) {
    wb.column_default_styles["sheet1"] = {{column, StyleArgs{.alignment = AlignmentStyle{.wrap_text = true}}}};
    RowColumnStylesResult r = write_row_column_styles(wb, kDefaultStylesheet).value().value();
    std::vector<std::array<uint32_t, 3>> ranges;
    for (const ColumnStyleRun& run : r.columns.at("sheet1")) ranges.push_back({run.first_col, run.last_col, run.style_index});
    EXPECT_EQ(ranges, expected) << column;
    EXPECT_TRUE(r.rows.at("sheet1").empty());
  }
  // Rows first, sharing records with the columns: an equal record is stored once.
  wb.row_default_styles["sheet1"] = {{4, StyleArgs{.alignment = AlignmentStyle{.wrap_text = true}}}};
  wb.row_style_indexes["sheet1"] = {{9, 0}};
  RowColumnStylesResult r = write_row_column_styles(wb, kDefaultStylesheet).value().value();
  EXPECT_EQ(r.rows.at("sheet1"), (FlatMap<uint32_t, uint32_t>{{4, 1}, {9, 0}}));
  EXPECT_EQ(r.columns.at("sheet1").back().style_index, 1u);
  EXPECT_NE(r.styles.find("<cellXfs count=\"2\">"), std::string::npos);
}

TEST_F(StylePasses, LineNumberFormatsAndNeighbouringColumnsJoined) {
  // Neighbouring columns that end with one record are one range; the range they cut keeps its ends.
  wb.column_style_indexes["sheet1"] = {{3, 8, 2}};
  const StyleArgs fixed{.number_format = "0.000"};
  wb.column_default_styles["sheet1"] = {{4, fixed}, {5, fixed}, {7, StyleArgs{.number_format = "0.00"}}};
  wb.row_default_styles["sheet1"] = {{2, fixed}};
  RowColumnStylesResult r = write_row_column_styles(wb, kDefaultStylesheet).value().value();
  std::vector<std::array<uint32_t, 3>> ranges;
  for (const ColumnStyleRun& run : r.columns.at("sheet1")) ranges.push_back({run.first_col, run.last_col, run.style_index});
  EXPECT_EQ(ranges, (std::vector<std::array<uint32_t, 3>>{{3, 3, 2}, {6, 6, 2}, {8, 8, 2}, {4, 5, 1}, {7, 7, 2}}));
  EXPECT_EQ(r.rows.at("sheet1"), (FlatMap<uint32_t, uint32_t>{{2, 1}}));
  // A code no built-in format has gets a custom numFmt; a built-in one is named by its id.
  EXPECT_NE(r.styles.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"),
            std::string::npos);
  // The source's index 2 lies past the default stylesheet's list: those columns start from <xf/>.
  EXPECT_NE(r.styles.find("<cellXfs count=\"3\"><xf/><xf numFmtId=\"164\"/><xf numFmtId=\"2\"/></cellXfs>"),
            std::string::npos)
      << r.styles;
}

TEST_F(StylePasses, NumberFormatIds) {
  const std::pair<std::string, std::optional<uint32_t>> builtins[] = {
      {"General", 0}, {"0.00", 2}, {"@", 49}, {"m/d/yyyy h:mm", 22}, {"# ??/??", 13},
      {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", 41}, {"0.00 ", std::nullopt}, {"GENERAL", std::nullopt}};
  for (const auto& [code, id] : builtins) EXPECT_EQ(builtin_number_format_id(code), id) << code;

  const auto run = [&](const std::string& styles, std::vector<std::string> codes) {
    auto& edits = wb.number_format_edits["sheet1"];
    edits.clear();
    for (uint32_t i = 0; i < codes.size(); ++i) edits[at(1, i + 1)] = codes[i];
    return write_number_format_styles(wb, styles).value();
  };
  const std::string plain = "<styleSheet><fonts/><cellXfs><xf/></cellXfs></styleSheet>";
  CellStylesResult r = run(plain, {"0.000", "General", "0.000", "a&\"b"});
  EXPECT_EQ(r.styles,
            "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"165\" "
            "formatCode=\"a&amp;&quot;b\"/></numFmts><fonts/><cellXfs count=\"4\"><xf/><xf numFmtId=\"164\"/>"
            "<xf numFmtId=\"0\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>");
  EXPECT_EQ(r.cells.at("sheet1"), (CellKeyed<uint32_t>{{at(1, 1), 1}, {at(1, 2), 2}, {at(1, 3), 1}, {at(1, 4), 3}}));
  // Read back entity-resolved, the saved code is found again.
  EXPECT_EQ(run(r.styles, {"a&\"b"}).styles.find("numFmtId=\"166\""), std::string::npos);

  const std::pair<std::string, std::string> next_ids[] = {
      {"<numFmt numFmtId=\"164\" formatCode=\"x\"/><numFmt numFmtId=\"200\" formatCode=\"y\"/>", "201"},
      {"<numFmt numFmtId=\"50\" formatCode=\"x\"/>", "164"}};
  for (const auto& [formats, id] : next_ids) {
    const std::string styles = "<styleSheet><numFmts a=\"1\">" + formats + "</numFmts><cellXfs/></styleSheet>";
    const std::string out = run(styles, {"new"}).styles;
    EXPECT_NE(out.find("<numFmts count=\"" + std::string(formats.find("200") != std::string::npos ? "3" : "2") + "\">" +
                       formats + "<numFmt numFmtId=\"" + id + "\" formatCode=\"new\"/></numFmts>"),
              std::string::npos)
        << out;
  }
  // The file's own code equal to a built-in one wins; where two share a code, the lowest id.
  const std::string own = "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"170\" formatCode=\"0.00\"/>"
                          "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts><cellXfs/></styleSheet>";
  EXPECT_NE(run(own, {"0.00"}).styles.find("<cellXfs count=\"2\"><xf/><xf numFmtId=\"165\"/></cellXfs>"),
            std::string::npos);
  EXPECT_NE(run("<styleSheet><numFmts count=\"0\"/><fonts/><cellXfs/></styleSheet>", {"q"})
                .styles.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"q\"/></numFmts><fonts/>"),
            std::string::npos);
  // Bytes that are not UTF-8 are replaced, not copied into the rewritten part.
  EXPECT_NE(run("<styleSheet><fonts/><cellXfs/><a b=\"\xff\"/></styleSheet>", {"General"})
                .styles.find("<a b=\"\xEF\xBF\xBD\"/>"),
            std::string::npos);
  // Without "<fonts" the section goes right after the styleSheet start tag.
  EXPECT_TRUE(run("<x:styleSheet a=\"1\"><x:cellXfs/></x:styleSheet>", {"q"})
                  .styles.starts_with("<x:styleSheet a=\"1\"><numFmts count=\"1\">"));
}

TEST_F(StylePasses, NumberFormatKeepsSharedRecordsAndMovesNumFmtIdLast) {
  const std::string styles = "<styleSheet><cellXfs count=\"2\"><xf/><xf numFmtId=\"2\" fontId=\"3\"/></cellXfs></styleSheet>";
  wb.cell_style_indexes["sheet1"] = {{at(1, 1), 1}, {at(2, 1), 1}};
  wb.number_format_edits["sheet1"] = {{at(1, 1), "0.00"}};
  CellStylesResult r = write_number_format_styles(wb, styles).value();
  EXPECT_EQ(between(r.styles, "<cellXfs", "</cellXfs>"),
            "<cellXfs count=\"3\"><xf/><xf numFmtId=\"2\" fontId=\"3\"/><xf fontId=\"3\" numFmtId=\"2\"/></cellXfs>");
  EXPECT_EQ(r.cells.at("sheet1"), (CellKeyed<uint32_t>{{at(1, 1), 2}, {at(2, 1), 1}}));
}

}  // namespace
}  // namespace vorpane
