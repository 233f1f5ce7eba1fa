// The drawing patch chain of a package rewrite and the new chart step after it: the shape edits in
// their fixed order, then one anchor per queued chart, and the chart parts, relationships and
// content types the step adds, with the same relationship id in the anchor and the relationships.
#include "writer/drawing_patch_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vorpane {
namespace {

// Two drawings, so that the tests can tell an edit or chart queued for one from those of the
// other. A drawing's relationships sit in _rels beside it under its name plus .rels, and the kept
// texts are keyed by that path.
constexpr char kA[] = "xl/drawings/drawing1.xml";
constexpr char kB[] = "xl/drawings/drawing2.xml";
constexpr char kRelsA[] = "xl/drawings/_rels/drawing1.xml.rels";
constexpr char kRelsB[] = "xl/drawings/_rels/drawing2.xml.rels";

// One anchor from column 0, row 0 to column 2, row 3, counted from zero as drawing markup does.
// Its cNvPr has a name but no hidden attribute, so a rename replaces a value while hiding has to
// add one.
const std::string kShape =
    "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:from><xdr:to><xdr:col>2</xdr:col>"
    "<xdr:row>3</xdr:row></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Box\"/></xdr:nvSpPr><xdr:spPr>"
    "<a:xfrm/><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp></xdr:twoCellAnchor>";
const std::string kDrawing = "<xdr:wsDr>" + kShape + "</xdr:wsDr>";

// Ids run from rId1 to count without a gap, so the next free id is count + 1: after rels_with(3) a
// new chart gets rId4.
std::string rels_with(int count) {
  std::string out = "<Relationships>";
  for (int i = 1; i <= count; ++i) {
    out += "<Relationship Id=\"rId" + std::to_string(i) + "\" Target=\"../media/image" + std::to_string(i) + ".png\"/>";
  }
  return out + "</Relationships>";
}

// Sets neither a part name nor a relationship id. Those come from the chart's place in the queue
// and from the drawing's relationships, so the order of these calls decides the numbers a test
// expects.
void queue_chart(PartEditQueue& queue, std::string_view drawing, uint32_t row) {
  NewChart chart;
  chart.drawing_part = drawing;
  chart.chart_type = "line";
  chart.from_row = row;
  chart.to_row = row;
  queue.new_charts.push_back(std::move(chart));
}

size_t count_of(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DrawingPatchChain, ShapeEditsInTableOrderThenTheNewChartAnchor) {
  PartEditQueue queue;
  // The queued rectangle is first row, first column, last row, last column, counted from 1, while
  // the markup counts from 0. Hence {5, 4, 9, 6} becomes from column 3, row 4 and to column 5, row
  // 8.
  queue.drawing_anchors[kA][0] = {5, 4, 9, 6};
  queue.drawing_shape_names[kA][0] = "Box & co";
  queue.drawing_shape_hidden[kA][0] = true;
  queue.drawing_shape_geometries[kA][0] = "ellipse";
  queue.drawing_shape_names[kB][0] = "other part";
  // The chart for B goes in first on purpose: the one for A is then second in the whole queue but
  // first on its drawing, which shows which numbers follow the queue and which follow the drawing.
  queue_chart(queue, kB, 1);
  queue_chart(queue, kA, 2);
  const KeptRelationshipTexts kept = {{kRelsA, rels_with(3)}, {kRelsB, rels_with(1)}};
  RelationshipNumberCache numbers;

  Result<std::string> got = run_drawing_patch_chain({queue, kA, kept, numbers}, kDrawing);
  ASSERT_TRUE(got.has_value()) << got.error();
  const std::string moved =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:row>4</xdr:row></xdr:from><xdr:to><xdr:col>5</xdr:col>"
      "<xdr:row>8</xdr:row></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Box &amp; co\" hidden=\"1\"/>"
      "</xdr:nvSpPr><xdr:spPr><a:xfrm/><a:prstGeom prst=\"ellipse\"/></xdr:spPr></xdr:sp></xdr:twoCellAnchor>";
  // The new anchor must follow the existing one directly. The edits address anchors by index, and
  // index 0 is still the shape here, with its edits applied and its name escaped.
  ASSERT_TRUE(got->starts_with("<xdr:wsDr>" + moved + "<xdr:twoCellAnchor><xdr:from>")) << *got;
  // The chart second in the queue, first on this drawing: frame 10001, chart-new-2, rId4.
  EXPECT_NE(got->find("<xdr:cNvPr id=\"10001\" name=\"vorpane chart xl/charts/chart-new-2.xml\"/>"), std::string::npos);
  EXPECT_NE(got->find("r:id=\"rId4\"/></a:graphicData>"), std::string::npos);
  EXPECT_TRUE(got->ends_with("</xdr:twoCellAnchor></xdr:wsDr>"));
  // One shape plus one chart: the chart queued for B must not show up in A.
  EXPECT_EQ(count_of(*got, "<xdr:twoCellAnchor>"), 2u);

  // A drawing nothing names passes unchanged, whatever it holds.
  EXPECT_EQ(run_drawing_patch_chain({queue, "xl/drawings/drawing3.xml", kept, numbers}, "\xFF").value(), "\xFF");
}

TEST(DrawingPatchChain, ARunZeroEditOverridesTheFirstTextOfTheSameAnchor) {
  // The plain text edit and the run edit {0, 0} both aim at the first a:t of anchor 0. The result
  // keeps "run", so the run edits are applied after the plain text. The second number of the key
  // picks the a:t within the anchor, so {0, 1} changes "b".
  PartEditQueue queue;
  queue.drawing_shape_texts[kA][0] = "first";
  queue.drawing_shape_text_runs[kA][{0, 0}] = "run";
  queue.drawing_shape_text_runs[kA][{0, 1}] = "second";
  RelationshipNumberCache numbers;
  // With no chart queued for this drawing the chain needs neither kept relationships nor a closing
  // wsDr tag, so an empty map and a bare anchor will do.
  EXPECT_EQ(run_drawing_patch_chain({queue, kA, {}, numbers},
                                    "<xdr:oneCellAnchor><a:t>a</a:t><a:t>b</a:t></xdr:oneCellAnchor>")
                .value(),
            "<xdr:oneCellAnchor><a:t>run</a:t><a:t>second</a:t></xdr:oneCellAnchor>");
}

TEST(DrawingPatchChain, FirstFailureEndsTheChain) {
  PartEditQueue queue;
  // The chart queued next could be placed, since its relationships are kept, so the error can come
  // from the shape step alone.
  queue.drawing_shape_names[kA][1] = "n";  // one anchor only
  queue_chart(queue, kA, 1);
  const KeptRelationshipTexts kept = {{kRelsA, rels_with(1)}};
  RelationshipNumberCache numbers;
  EXPECT_EQ(run_drawing_patch_chain({queue, kA, kept, numbers}, kDrawing).error(),
            "drawing anchor index 1 is out of range");
  // Without the bad index the same queue gets as far as the chart step, whose own failures can
  // then be seen.
  queue.drawing_shape_names.clear();
  EXPECT_EQ(run_drawing_patch_chain({queue, kA, {}, numbers}, kDrawing).error(),
            "drawing relationships are missing: xl/drawings/_rels/drawing1.xml.rels");
  // The relationships are found this time, but a self-closed root has no end tag to put the new
  // anchor before.
  EXPECT_EQ(run_drawing_patch_chain({queue, kA, kept, numbers}, "<xdr:wsDr/>").error(),
            "drawing part is missing </xdr:wsDr>");
}

// Three charts, the first on A and the others on B, whose relationships hold rId1 to rId4.
TEST(NewChartParts, PartsContentTypesAndRelationshipsAgreeWithTheAnchors) {
  PartEditQueue queue;
  queue_chart(queue, kA, 1);
  queue_chart(queue, kB, 2);
  queue_chart(queue, kB, 3);
  SavePlan plan;
  // A holds two ids, so its chart gets rId3; B holds four, so its charts get rId5 and rId6.
  plan.kept_relationship_texts = {{kRelsA, rels_with(2)}, {kRelsB, rels_with(4)}};
  // Both relationships parts start out as plain copies. Once the step writes new texts for them
  // they have to leave this list, or the same part would be both copied and overridden.
  plan.raw_copy_list = {kRelsA, kRelsB, "xl/media/image1.png"};
  RelationshipNumberCache numbers;

  // The chain runs first, during the parts' dispositions, and fills the cache from the source texts.
  Result<std::string> b = run_drawing_patch_chain({queue, kB, plan.kept_relationship_texts, numbers}, kDrawing);
  ASSERT_TRUE(b.has_value()) << b.error();
  // The charts of one drawing take their ids in queue order, and the anchors stand in that order
  // too.
  const size_t first = b->find("r:id=\"rId5\""), second = b->find("r:id=\"rId6\"");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(b->find("chart-new-2.xml"), b->find("chart-new-3.xml"));

  const PassthroughSet styled = {"xl/charts/style1.xml", "xl/charts/colors1.xml"};
  // Uses the same cache as the chain above, so that the ids written here match those already in
  // B's anchors. The step also replaces the kept texts: counted again afterwards, B would start at
  // rId7. The chain did not run for A, whose number has to be found here.
  ASSERT_TRUE(add_new_chart_parts(queue, styled, numbers, plan).has_value());
  std::vector<std::string> names;
  for (const auto& [name, text] : plan.part_overrides) names.push_back(name);
  // Overrides are grouped by drawing: a chart part, then its relationships, and after the last
  // chart of a drawing that drawing's own relationships.
  EXPECT_EQ(names, (std::vector<std::string>{"xl/charts/chart-new-1.xml", "xl/charts/_rels/chart-new-1.xml.rels",
                                             kRelsA, "xl/charts/chart-new-2.xml",
                                             "xl/charts/_rels/chart-new-2.xml.rels", "xl/charts/chart-new-3.xml",
                                             "xl/charts/_rels/chart-new-3.xml.rels", kRelsB}));
  EXPECT_EQ(plan.raw_copy_list, std::vector<std::string>{"xl/media/image1.png"});
  EXPECT_EQ(plan.content_type_overrides.size(), 3u);
  // Content type entries name a part with a leading slash, unlike the part names in the plan. Only
  // the charts get one, hence three entries for eight overrides.
  EXPECT_EQ(plan.content_type_overrides[2],
            (std::pair<std::string, std::string>{"/xl/charts/chart-new-3.xml",
                                                 "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"}));
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  // The 16 characters cut off are the closing </Relationships>, so the new entries must come after
  // the four old ones, which stay as they were. Targets are relative to xl/drawings.
  EXPECT_EQ(plan.kept_relationship_texts.at(kRelsB),
            rels_with(4).substr(0, rels_with(4).size() - 16) + "<Relationship Id=\"rId5\" Type=\"" + chart_type +
                "\" Target=\"../charts/chart-new-2.xml\"/><Relationship Id=\"rId6\" Type=\"" + chart_type +
                "\" Target=\"../charts/chart-new-3.xml\"/></Relationships>");
  // The text to be written and the one kept in the plan must agree, so that later readers of the
  // plan see the new ids.
  EXPECT_EQ(plan.part_overrides.back().second, plan.kept_relationship_texts.at(kRelsB));
  EXPECT_NE(plan.kept_relationship_texts.at(kRelsA).find("Id=\"rId3\""), std::string::npos);

  // Without both style parts no chart relationships part is written; the chart parts still are.
  SavePlan bare;
  bare.kept_relationship_texts = {{kRelsA, rels_with(2)}, {kRelsB, rels_with(4)}};
  RelationshipNumberCache fresh;
  ASSERT_TRUE(add_new_chart_parts(queue, {"xl/charts/style1.xml"}, fresh, bare).has_value());
  // The drawings' relationships are overridden as well, but lie under xl/drawings/ and do not
  // count here.
  EXPECT_EQ(std::count_if(bare.part_overrides.begin(), bare.part_overrides.end(),
                          [](const auto& entry) { return entry.first.starts_with("xl/charts/"); }),
            3);
  EXPECT_TRUE(std::none_of(bare.part_overrides.begin(), bare.part_overrides.end(),
                           [](const auto& entry) { return entry.first.find("/_rels/chart-new") != std::string::npos; }));

  // A relationships part that is not kept fails the step.
  SavePlan missing;
  missing.kept_relationship_texts = {{kRelsA, rels_with(2)}};
  // An empty cache, so no number found for B in the runs above can stand in for its relationships
  // text.
  RelationshipNumberCache none;
  EXPECT_EQ(add_new_chart_parts(queue, styled, none, missing).error(),
            "drawing relationships are missing: xl/drawings/_rels/drawing2.xml.rels");
}

}  // namespace
}  // namespace vorpane
