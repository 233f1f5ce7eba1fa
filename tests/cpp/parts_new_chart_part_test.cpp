// The chart part written for a queued new chart.
#include "parts/chart/new_chart_part.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The search resumes one character after each hit, so overlapping matches would count too. The
// tags counted here cannot overlap.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Gives two points per list, one value an integer and one a double, so both number forms are
// written. The title stays unset, and tests that need one add it.
NewChart chart_of(const std::string& type) {
  NewChart chart;
  chart.chart_type = type;
  chart.categories_formula = "Data!$A$2:$A$3";
  chart.values_formula = "Data!$B$2:$B$3";
  chart.categories_cells = {Value::str("Jan"), Value::str("Feb")};
  chart.values_cells = {Value::integer(1), Value::number(2.5)};
  return chart;
}

// The second argument is the chart's position in the queue and sets the axis ids: position 0 gives
// 10000 and 10001. Each axis names the other in crossAx, so the ids must agree in all the places
// they appear. The integer is written as "1", without a decimal point.
TEST(NewChartPart, FirstLineChartInFull) {
  EXPECT_EQ(
      write_new_chart_part(chart_of("line"), 0),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><c:chartSpace "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart><c:plotArea><c:layout/>"
      "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:tx><c:v>Series 1</c:v></c:tx><c:spPr><a:ln><a:prstDash val=\"solid\"/></a:ln>"
      "</c:spPr><c:marker><c:symbol val=\"none\"/></c:marker><c:cat><c:strRef><c:f>Data!$A$2:$A$3</c:f><c:strCache>"
      "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>Jan</c:v></c:pt><c:pt idx=\"1\"><c:v>Feb</c:v></c:pt></c:strCache>"
      "</c:strRef></c:cat><c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
      "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2.5</c:v></c:pt></c:numCache>"
      "</c:numRef></c:val></c:ser><c:axId val=\"10000\"/><c:axId val=\"10001\"/></c:lineChart><c:catAx>"
      "<c:axId val=\"10000\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
      "<c:axPos val=\"b\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"10001\"/><c:crosses val=\"autoZero\"/>"
      "</c:catAx><c:valAx><c:axId val=\"10001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
      "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"10000\"/>"
      "<c:crosses val=\"autoZero\"/></c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/>"
      "</c:chart></c:chartSpace>");
}

TEST(NewChartPart, ChartTypes) {
  // Each chart takes two axis ids, starting at 10000 plus twice its position: position 2 gives
  // 10004 and 10005, and the area chart at position 1 gets 10002 and 10003.
  const std::string bar = write_new_chart_part(chart_of("bar"), 2);
  EXPECT_NE(bar.find("<c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
                     "<c:varyColors val=\"0\"/><c:ser>"),
            std::string::npos);
  // Bars get a theme fill and no outline, where line and area series get a solid line instead. The
  // invertIfNegative element belongs to bars alone among these types.
  EXPECT_NE(bar.find("</c:tx><c:spPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill><a:ln><a:noFill/>"
                     "</a:ln><a:effectLst/></c:spPr><c:invertIfNegative val=\"0\"/><c:cat>"),
            std::string::npos);
  // The element order matters as much as the content: the chart schema fixes the sequence, with
  // gapWidth and overlap after the series and before the axis ids.
  EXPECT_NE(bar.find("</c:ser><c:gapWidth val=\"150\"/><c:overlap val=\"0\"/><c:axId val=\"10004\"/>"
                     "<c:axId val=\"10005\"/></c:barChart><c:catAx><c:axId val=\"10004\"/>"),
            std::string::npos);
  EXPECT_EQ(count(bar, "<c:marker>"), 0u);

  // An area chart has a grouping but no varyColors, unlike line and bar.
  const std::string area = write_new_chart_part(chart_of("area"), 1);
  EXPECT_NE(area.find("<c:areaChart><c:grouping val=\"standard\"/><c:ser>"), std::string::npos);
  EXPECT_NE(area.find("</c:ser><c:axId val=\"10002\"/><c:axId val=\"10003\"/></c:areaChart><c:catAx>"),
            std::string::npos);
  EXPECT_NE(area.find("</c:tx><c:spPr><a:ln><a:prstDash val=\"solid\"/></a:ln></c:spPr><c:cat>"), std::string::npos);

  // A pie chart has no axes, so both the ids inside the chart and the axis elements after it must
  // be gone. Grouping and varyColors are left out as well.
  const std::string pie = write_new_chart_part(chart_of("pie"), 0);
  EXPECT_NE(pie.find("<c:layout/><c:pieChart><c:ser>"), std::string::npos);
  EXPECT_NE(pie.find("</c:ser></c:pieChart></c:plotArea>"), std::string::npos);
  for (const char* absent : {"<c:axId", "<c:catAx", "<c:valAx", "<c:marker>", "<c:legend", "<c:dLbls"}) {
    EXPECT_EQ(count(pie, absent), 0u) << absent;
  }
}

TEST(NewChartPart, TitleNamesAndFormulasEscapedExtraSeriesNumbered) {
  NewChart chart = chart_of("line");
  chart.title = "Sales & <costs>";
  // Apostrophes are escaped along with the ampersand, so a quoted sheet name comes out as
  // &apos;Q&amp;A&apos; in the formula.
  chart.values_formula = "'Q&A'!$B$2";
  // Each entry gives the categories formula, the values formula, their cells and the name. Both
  // cell lists are empty here, as they are when a formula could not be read.
  chart.extra_series.push_back({"Data!$A$2", "Data!$C$2", {}, {}, std::nullopt});
  chart.extra_series.push_back({"Data!$A$2", "Data!$D$2", {}, {}, std::nullopt});
  chart.extra_series.push_back({"Data!$A$2", "Data!$E$2", {}, {}, "R&D"});
  const std::string part = write_new_chart_part(chart, 0);
  EXPECT_NE(part.find("<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r>"
                      "<a:t>Sales &amp; &lt;costs&gt;</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea>"),
            std::string::npos);
  EXPECT_NE(part.find("<c:f>&apos;Q&amp;A&apos;!$B$2</c:f>"), std::string::npos);
  // The first series stays unnamed under a chart title; unnamed extras are all Series 1.
  EXPECT_EQ(count(part, "<c:tx><c:v>Series 1</c:v></c:tx>"), 3u);
  // Numbering in idx and order runs on from the chart's own series, which is 0, so the extras get
  // 1, 2 and 3. The default name does not follow that number.
  EXPECT_NE(part.find("<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/><c:tx><c:v>Series 1</c:v>"), std::string::npos);
  EXPECT_NE(part.find("<c:ser><c:idx val=\"2\"/><c:order val=\"2\"/><c:tx><c:v>Series 1</c:v>"), std::string::npos);
  EXPECT_NE(part.find("<c:ser><c:idx val=\"3\"/><c:order val=\"3\"/><c:tx><c:v>R&amp;D</c:v>"), std::string::npos);
  // With no cells the cache is still written, with its format code and a point count of 0.
  EXPECT_NE(part.find("<c:f>Data!$E$2</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"0\"/>"
                      "</c:numCache>"),
            std::string::npos);
}

// A cell that cannot be used keeps its point with an empty value. Dropping it would change the
// count of 2 and shift later values away from their categories.
TEST(NewChartPart, CellsOfTheWrongKindOrNotFiniteGiveEmptyPoints) {
  NewChart chart = chart_of("bar");
  const double inf = std::numeric_limits<double>::infinity();
  // Categories go into a text cache, so the number 2024 is written as text and only the infinity
  // is left empty. The values cache takes finite numbers alone, so "n/a" and the negative infinity
  // both come out empty.
  chart.categories_cells = {Value::integer(2024), Value::number(inf)};
  chart.values_cells = {Value::str("n/a"), Value::number(-inf)};
  const std::string part = write_new_chart_part(chart, 0);
  EXPECT_NE(part.find("<c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>2024</c:v></c:pt><c:pt idx=\"1\">"
                      "<c:v></c:v></c:pt></c:strCache>"),
            std::string::npos);
  EXPECT_NE(part.find("<c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v></c:v></c:pt>"
                      "<c:pt idx=\"1\"><c:v></c:v></c:pt></c:numCache>"),
            std::string::npos);
}

}  // namespace
}  // namespace vorpane
