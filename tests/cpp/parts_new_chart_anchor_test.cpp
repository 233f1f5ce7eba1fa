// The drawing side of a new chart: its anchor, its relationship from the drawing and its own
// relationships part, written in full so that every byte is checked.
#include "parts/drawing/new_chart_anchor.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// Rows and columns count from 1 here, and the row comes first, while marker() takes the column
// first. Only the fields the tests need are set.
NewChart chart_at(uint32_t from_row, uint32_t from_col, uint32_t to_row, uint32_t to_col) {
  NewChart chart;
  chart.drawing_part = "xl/drawings/drawing1.xml";
  chart.from_row = from_row;
  chart.from_col = from_col;
  chart.to_row = to_row;
  chart.to_col = to_col;
  return chart;
}

// The arguments go into the expected XML as they are. A caller must pass text that is already
// escaped, as the second case does with "r&amp;1" for the id "r&1".
std::string anchor(std::string_view from, std::string_view to, std::string_view id, std::string_view name,
                   std::string_view rid) {
  return "<xdr:twoCellAnchor><xdr:from>" + std::string(from) + "</xdr:from><xdr:to>" + std::string(to) +
         "</xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::string(id) +
         "\" name=\"" + std::string(name) +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"" +
         std::string(rid) + "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
}

// Takes the numbers exactly as they appear in the XML, in its order of column before row. The
// offsets are zero, so a marker sits on the top left corner of its cell.
std::string marker(int col, int row) {
  return "<xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff>";
}

// The start is reduced by one and the end is not: with zero offsets, the unchanged end names the
// corner just past the last covered cell. Rows 2 to 3 of column 2 become column 1, row 1 to column
// 2, row 3. The shape id is 10000 plus the queue position, so two charts added to one drawing get
// different ids.
TEST(NewChartAnchor, ZeroBasedFromOneBasedToBeforeTheLastRootClose) {
  const std::string existing = "<xdr:oneCellAnchor/>";
  // The defaults of add_chart, first in the queue (the root declares the prefix the anchor uses).
  expect_patch_result(
      insert_new_chart_anchor("<xdr:wsDr xmlns:a=\"m\">" + existing + "</xdr:wsDr>", "rId4", "xl/charts/chart-new-1.xml",
                              chart_at(1, 1, 15, 8), 0),
      true,
      "<xdr:wsDr xmlns:a=\"m\">" + existing +
          anchor(marker(0, 0), marker(8, 15), "10000", "vorpane chart xl/charts/chart-new-1.xml", "rId4") +
          "</xdr:wsDr>",
      "defaults");
  // Second in the queue, rows 2 to 3 of column 2; only the last root close counts; id and name escaped.
  expect_patch_result(
      insert_new_chart_anchor("<a xmlns:a=\"m\">x</xdr:wsDr>y</xdr:wsDr>\n", "r&1", "xl/charts/chart-new-2.xml",
                              chart_at(2, 2, 3, 2), 1),
      true,
      "<a xmlns:a=\"m\">x</xdr:wsDr>y" +
          anchor(marker(1, 1), marker(2, 3), "10001", "vorpane chart xl/charts/chart-new-2.xml", "r&amp;1") +
          "</xdr:wsDr>\n",
      "second");
  // A self-closing root has no closing tag to insert before, so the call fails instead of
  // rewriting the root.
  expect_patch_result(insert_new_chart_anchor("<xdr:wsDr/>", "rId1", "xl/charts/chart-new-1.xml",
                                              chart_at(1, 1, 1, 1), 0),
                      false, "drawing part is missing </xdr:wsDr>", "unclosed root");
}

TEST(NewChartRelationship, InsertedBeforeTheEndAndClashesRefused) {
  // The closing tag is left off so that each case can add its own entries and ending, or none.
  const std::string head = "<Relationships xmlns=\"p\"><Relationship Id=\"rId1\" Type=\"t\" Target=\"../media/a.png\"/>";
  const std::string added =
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
      "Target=\"../charts/chart-new-1.xml\"/>";
  // The field want holds the whole patched text when ok is true and the error message otherwise.
  struct Case {
    std::string label, rels, id;
    bool ok;
    std::string want;
  };
  // "&#50;" is the digit 2, so ids must be compared after entities are resolved. The target case
  // also lacks the closing tag, yet reports the clash: clashes are looked for before the insertion
  // point. The stored target is relative to the drawing's folder, while the message names the full
  // part path.
  const Case cases[] = {
      {"added", head + "</Relationships>", "rId2", true, head + added + "</Relationships>"},
      {"id taken, entity resolved", head + "<Relationship Id='rId&#50;' Target=\"x\"/></Relationships>", "rId2",
       false, "drawing relationship id already exists: rId2"},
      {"target taken under another id", head + "<Relationship Id=\"rId7\" Target=\"../charts/chart-new-1.xml\"/>",
       "rId2", false, "drawing relationship target already exists: xl/charts/chart-new-1.xml"},
      {"no end", head, "rId2", false, "drawing relationships are missing </Relationships>"},
  };
  for (const Case& c : cases) {
    expect_patch_result(add_new_chart_relationship(c.rels, c.id, "xl/charts/chart-new-1.xml"), c.ok, c.want, c.label);
  }
  // A chart path outside xl/ is taken whole.
  EXPECT_NE(add_new_chart_relationship("</Relationships>", "rId1", "charts/c.xml")->find("Target=\"../charts/c.xml\""),
            std::string::npos);
}

TEST(NewChartRels, OneLineToBothStyleParts) {
  const std::string_view rels = new_chart_rels_xml();
  // The exact length guards the text between the pieces searched for below, since an added or lost
  // byte changes it.
  EXPECT_EQ(rels.size(), 397u);
  EXPECT_EQ(rels.find('\n'), std::string_view::npos);
  // The function takes no argument, so the text is the same for every new chart, and each one
  // points at the same style1.xml and colors1.xml beside it.
  EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
                      "Target=\"style1.xml\""),
            std::string_view::npos);
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle\" "
                      "Target=\"colors1.xml\""),
            std::string_view::npos);
}

}  // namespace
}  // namespace vorpane
