// The chart patch chain of a package rewrite: which steps run for a part, each on the text the step
// before left, and the refusal of a step whose patchers this build lacks.
#include "writer/chart_patch_chain.h"
#include "parts/chart/part_patch_messages.h"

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
  // The title goes in before the plot area, then the style before the chart element, inside the
  // chart space.
  EXPECT_EQ(run(queue, "<c:chartSpace><c:chart><c:plotArea><c:layout/></c:plotArea></c:chart></c:chartSpace>").value(),
            "<c:chartSpace><c:style val=\"4\"/><c:chart><c:title><c:tx><c:rich xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r>"
            "<a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout/></c:plotArea></c:chart></c:chartSpace>");
  queue.chart_styles[kPart] = 0;
  EXPECT_EQ(run(queue, "<c:chart><c:plotArea><c:layout/></c:plotArea></c:chart>").error(), "chart style must be in the range 1..=48");
  EXPECT_EQ(run(PartEditQueue{}, "<c:chartSpace>\xE2\x82\xAC</c:chartSpace>").value(),
            "<c:chartSpace>\xE2\x82\xAC</c:chartSpace>");
}

TEST(ChartPatchChain, ColoursLegendAndDataLabelsInTheirPlaces) {
  PartEditQueue queue;
  queue.chart_series_line_colors[kPart][0] = "0000FF";
  queue.chart_series_fill_colors[kPart][0] = "00FF00";
  queue.chart_legend_positions[kPart] = "t";
  queue.chart_legend_overlays[kPart] = true;  // after the legend position, which adds the legend
  ChartDataLabelsEdit& labels = queue.chart_data_labels[kPart];
  labels.show_legend_key = false;
  labels.show_value = true;
  labels.number_format = "0%";
  labels.separator = ", ";
  const std::string part =
      "<c:chart><c:plotArea><c:barChart><c:ser><c:spPr><a:solidFill><a:srgbClr val=\"111111\"/></a:solidFill>"
      "<a:ln><a:solidFill><a:srgbClr val=\"222222\"/></a:solidFill></a:ln></c:spPr><c:dLbls>"
      "<c:separator val=\" \"/></c:dLbls></c:ser></c:barChart></c:plotArea></c:chart>";
  EXPECT_EQ(run(queue, part).value(),
            "<c:chart><c:plotArea>"
            "<c:barChart><c:ser><c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln><a:solidFill>"
            "<a:srgbClr val=\"0000FF\"/></a:solidFill></a:ln></c:spPr><c:dLbls>"
            "<c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/>"
            "<c:separator>, </c:separator></c:dLbls></c:ser>"
            "</c:barChart></c:plotArea><c:legend><c:legendPos val=\"t\"/><c:layout/><c:overlay val=\"1\"/></c:legend>"
            "</c:chart>");
  // The line colour runs before the fill colour: its message wins.
  queue.chart_series_line_colors[kPart][0] = "0000FF";
  EXPECT_EQ(run(queue, "<c:ser><c:spPr></c:spPr></c:ser>").error(), kMsgChartSeriesLnMissing);
}

TEST(ChartPatchChain, SeriesCachesAndRenames) {
  PartEditQueue series;
  series.chart_series[kPart][0].smooth = true;
  const std::string line = "<c:ser><c:smooth val=\"0\"/><c:val><c:f>S!A1</c:f></c:val></c:ser>";
  EXPECT_EQ(run(series, line).value(), "<c:ser><c:smooth val=\"1\"/><c:val><c:f>S!A1</c:f></c:val></c:ser>");
  // The cache half follows the fields, on the text they left.
  series.chart_series[kPart][0].cached_values = std::vector<std::string>{"7"};
  EXPECT_EQ(run(series, "<c:ser><c:smooth val=\"0\"/><c:val><c:numRef><c:f>S!A1</c:f></c:numRef></c:val></c:ser>").value(),
            "<c:ser><c:smooth val=\"1\"/><c:val><c:numRef><c:f>S!A1</c:f><c:numCache><c:ptCount val=\"1\"/>"
            "<c:pt idx=\"0\"><c:v>7</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>");
  EXPECT_EQ(run(series, line).error(), "chart series reference is missing a cacheable formula");

  // After renames only, every formula follows them; nothing else in the part changes.
  const TextMap<std::string> renames = {{"a&b", "New"}};
  EXPECT_EQ(run({}, "<c:v>A&amp;B</c:v><c:f>'A&amp;B'!$A$1</c:f><c:f>Other!$A$1</c:f>", renames).value(),
            "<c:v>A&amp;B</c:v><c:f>New!$A$1</c:f><c:f>Other!$A$1</c:f>");
  EXPECT_EQ(run({}, "<c:f>Other!$A$1", renames).error(), "chart formula element is unterminated");
}

}  // namespace
}  // namespace vorpane
