// The chart patch chain of a package rewrite: which steps run for a part, each on the text the step
// before left, and the refusal of a step whose patchers this build lacks.
#include "writer/chart_patch_chain.h"
#include "writer/source_package_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

constexpr char kPart[] = "xl/charts/chart1.xml";

Result<std::string> run(const PartEditQueue& queue, std::string text, const TextMap<std::string>& renames = {}) {
  return run_chart_patch_chain({queue, kPart, !renames.empty(), renames}, std::move(text));
}

TEST(ChartPatchChain, StepsFeedEachOtherAndOtherPartsPassUnchanged) {
  PartEditQueue queue;
  queue.chart_titles[kPart] = "T";
  queue.chart_styles[kPart] = 4;
  queue.chart_styles["xl/charts/chart2.xml"] = 9;
  // The title goes in before the plot area, then the style before the chart element.
  EXPECT_EQ(run(queue, "<c:chart><c:plotArea><c:layout/></c:plotArea></c:chart>").value(),
            "<c:style val=\"4\"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r>"
            "<a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout/></c:plotArea></c:chart>");
  queue.chart_styles[kPart] = 0;
  EXPECT_EQ(run(queue, "<c:chart><c:plotArea><c:layout/></c:plotArea></c:chart>").error(), "chart style must be in the range 1..=48");
  EXPECT_EQ(run(PartEditQueue{}, "<c:chartSpace>\xE2\x82\xAC</c:chartSpace>").value(),
            "<c:chartSpace>\xE2\x82\xAC</c:chartSpace>");
}

TEST(ChartPatchChain, StepsWithoutTheirPatchersRefuseOnlyWhenTheyWouldChangeThePart) {
  const std::string unavailable = msg_part_patch_unavailable(kPart);
  PartEditQueue series;
  series.chart_series[kPart][0].smooth = true;
  const std::string line = "<c:ser><c:smooth val=\"0\"/><c:val><c:f>S!A1</c:f></c:val></c:ser>";
  EXPECT_EQ(run(series, line).value(), "<c:ser><c:smooth val=\"1\"/><c:val><c:f>S!A1</c:f></c:val></c:ser>");
  series.chart_series[kPart][0].cached_values = std::vector<std::string>{"1"};
  EXPECT_EQ(run(series, line).error(), unavailable);

  PartEditQueue labels;
  labels.chart_data_labels[kPart].separator = ";";
  EXPECT_EQ(run(labels, line).error(), unavailable);

  // After renames, only a formula naming an old sheet, as written or with its entities resolved.
  const TextMap<std::string> renames = {{"a&b", "New"}};
  EXPECT_EQ(run({}, "<c:f>'A&amp;B'!$A$1</c:f>", renames).error(), unavailable);
  EXPECT_EQ(run({}, "<c:f>'a&b'!$A$1</c:f>", renames).error(), unavailable);
  EXPECT_EQ(run({}, "<c:f>Other!$A$1", renames).error(), unavailable);  // unterminated: cannot tell
  EXPECT_EQ(run({}, "<c:v>A&amp;B</c:v><c:f>Other!$A$1</c:f>", renames).value(),
            "<c:v>A&amp;B</c:v><c:f>Other!$A$1</c:f>");
}

}  // namespace
}  // namespace vorpane
