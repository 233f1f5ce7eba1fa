// Chart part patchers: part snippets in, the whole new text or exactly one message out. Every
// byte outside the changed range must survive, so the expected texts are written out in full.
#include "parts/chart/chart_part_patchers.h"
#include "parts/chart/chart_series_patchers.h"
#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "parts/element_prefixes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// What a patcher should give: new text, or a message.
struct Expect {
  // Says which half of the result is expected, and so how text is to be read.
  bool ok;
  // The complete new part when ok is true, otherwise the exact message.
  std::string text;
};
Expect text(std::string t) { return {true, std::move(t)}; }
Expect message(std::string m) { return {false, std::move(m)}; }

// Has to return void, as the ASSERT macros return from the function they stand in. A mismatch in
// kind ends only this row's check, and the label tells which row it was.
void check(const Result<std::string>& got, const Expect& want, const std::string& label) {
  if (want.ok) {
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error();
    EXPECT_EQ(*got, want.text) << label;
  } else {
    ASSERT_FALSE(got.has_value()) << label << ": " << *got;
    EXPECT_EQ(got.error(), want.text) << label;
  }
}

// The function finds the first place where the literal occurs and then tests the byte after it. If
// that byte cannot end an element name the result is empty; the search does not go on. A caller
// that wants to pass over longer names has to search again itself.
TEST(PartTextSplice, ElementStartTestsOnlyTheFirstOccurrence) {
  EXPECT_EQ(find_element_start("<c:style val=\"1\"/>", "<c:style"), 0u);
  EXPECT_EQ(find_element_start("x<c:style>", "<c:style"), 1u);
  EXPECT_EQ(find_element_start("<c:style\r\nval='1'/>", "<c:style"), 0u);
  // A real c:style follows, but the first hit is styleX, so nothing is found.
  EXPECT_FALSE(find_element_start("<c:styleX/><c:style val=\"1\"/>", "<c:style"));
  EXPECT_FALSE(find_element_start("<c:style", "<c:style"));           // nothing after the name
  EXPECT_FALSE(find_element_start("<c:style\v/>", "<c:style"));       // vertical tab is no white space here
  EXPECT_FALSE(find_element_start("<c:style >", "<c:style", 0, 8));  // the byte after lies outside the range
  // The end of the range is exclusive and the whole literal must fit in it: bc starts at 1 and
  // would end at 3, beyond the limit of 2.
  EXPECT_FALSE(find_literal("abc", "bc", 0, 2));
  // Starting at 2 skips the match at 1. The result 3 is counted from the start of the text, not
  // from the starting point.
  EXPECT_EQ(find_literal("abcbc", "bc", 2), 3u);
}

TEST(PartTextSplice, AttributeValueFaults) {
  // The attribute is named together with its equals sign, but white space may stand on both sides
  // of that sign in the tag.
  const auto value = [](std::string_view tag) { return find_attribute_value(tag, {0, tag.size()}, "val="); };
  // A span is half-open and excludes the quotes: t stands at 16, and 19 is the closing quote.
  EXPECT_EQ(value("<c:x a=\"1\" val='two'/>"), (TextSpan{16, 19}));
  // An empty value is a valid span of length zero at the closing quote, not a missing attribute.
  EXPECT_EQ(value("<c:x val=\"\"/>"), (TextSpan{10, 10}));
  EXPECT_EQ(value("<c:x val = \"3\"/>"), (TextSpan{12, 13}));
  EXPECT_EQ(value("<c:x val\n=\t'3'/>"), (TextSpan{12, 13}));
  // The val inside xval does not count, because the name has to start where an attribute name can;
  // the value found is the 2 at position 20.
  EXPECT_EQ(value("<c:x xval=\"1\" val =\"2\"/>"), (TextSpan{20, 21}));
  EXPECT_EQ(value("<c:x a=\"1\"/>").error(), AttributeFault::Missing);
  // The name is there, but the next thing after it is another attribute and not an equals sign, so
  // it counts as missing and not as malformed.
  EXPECT_EQ(value("<c:x val x=\"1\"/>").error(), AttributeFault::Missing);
  // Malformed means that no quote follows the equals sign, whether other text does or the tag
  // simply stops, as in the next check.
  EXPECT_EQ(value("<c:x val=1/>").error(), AttributeFault::Malformed);
  EXPECT_EQ(value("<c:x val=").error(), AttributeFault::Malformed);
  // A single quote does not close a value opened by a double one, so the value has no end.
  EXPECT_EQ(value("<c:x val=\"1'/>").error(), AttributeFault::Unterminated);
}

// An existing style is replaced wherever it occurs, in the quotes it was written in. Without one,
// a new element goes before the colour mapping, the protection or the chart, whichever comes
// first, and after children such as lang and roundedCorners. This needs a chart inside a chart
// space.
TEST(ChartStylePatcher, Cases) {
  struct Case {
    const char* label;
    std::string part;
    // 0 and 49 are refused and 48 is accepted. The number is checked before the part is read, so
    // an unterminated style together with 49 still gives the range message.
    uint32_t style;
    Expect want;
  };
  // A part may hold the style twice, as c14:style in an mc:Choice and as c:style in the fallback.
  // Both must change together, and the newer one is written with 100 added: style 7 becomes 107
  // and 7.
  const std::vector<Case> cases = {
      {"value replaced", R"(<c:chartSpace><c:style val="2"/><c:chart>)", 30,
       text(R"(<c:chartSpace><c:style val="30"/><c:chart>)")},
      {"single quotes kept", "<c:style  val='2' x=\"y\" />", 48, text("<c:style  val='48' x=\"y\" />")},
      {"white space around the equals sign", "<c:style val = '2'/><c:style\nval\t=\n\"2\"/>", 9,
       text("<c:style val = '9'/><c:style\nval\t=\n\"9\"/>")},
      {"inserted before the colour mapping and protection",
       "<c:chartSpace><c:roundedCorners val=\"0\"/><c:clrMapOvr bg1=\"lt1\"/><c:protection/><c:chart>", 3,
       text("<c:chartSpace><c:roundedCorners val=\"0\"/><c:style val=\"3\"/><c:clrMapOvr bg1=\"lt1\"/>"
            "<c:protection/><c:chart>")},
      {"both choices of a newer style", R"(<mc:Choice><c14:style val="102"/></mc:Choice><mc:Fallback><c:style val="2"/>)",
       7, text(R"(<mc:Choice><c14:style val="107"/></mc:Choice><mc:Fallback><c:style val="7"/>)")},
      {"inserted before the chart", "<c:chartSpace><c:lang val=\"en\"/><c:chart><c:plotArea>", 3,
       text("<c:chartSpace><c:lang val=\"en\"/><c:style val=\"3\"/><c:chart><c:plotArea>")},
      {"inserted before the earlier chart literal", "<c:chartSpace><c:chart a=\"1\"></c:chart><c:chart>", 3,
       text("<c:chartSpace><c:style val=\"3\"/><c:chart a=\"1\"></c:chart><c:chart>")},
      {"a longer name is passed over", R"(<c:styleX val="1"/><c:style val="2"/><c:chart>)", 5,
       text(R"(<c:styleX val="1"/><c:style val="5"/><c:chart>)")},
      {"no chart", "<c:chartSpace><c:chartObject/></c:chartSpace>", 3, message(kMsgChartStyleNoChart)},
      // A style before a bare chart root would make a second root.
      {"a chart outside any chart space", "<c:chart xmlns:c=\"u\"/><!-- <c:legend -->", 3,
       message(kMsgChartStyleNoChart)},
      {"below range", R"(<c:style val="2"/>)", 0, message(kMsgChartStyleRange)},
      {"above range, checked first", "<c:style", 49, message(kMsgChartStyleRange)},
      {"unterminated", "<c:style val=\"2\"", 3, message(kMsgChartStyleUnterminated)},
      {"no val", R"(<c:style value="2"/>)", 3, message(kMsgChartStyleMissingVal)},
      {"unquoted val", "<c:style val=2/>", 3, message(kMsgChartStyleValMalformed)},
      {"open quote", "<c:style val=\"2/><c:chart>", 3, message(kMsgChartStyleValUnterminated)},
  };
  for (const Case& c : cases) check(patch_chart_style(c.part, c.style), c.want, c.label);
}

// A title inserted into a part whose root does not declare the prefix "a" (as the snippets here
// do not) declares it itself; under a root that does, it does not repeat it.
constexpr char kRich[] =
    "<c:title><c:tx><c:rich{}><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>{}</a:t></a:r></a:p></c:rich>"
    "</c:tx></c:title>";
// Starts with a space so that it can be put directly behind the element name c:rich.
constexpr char kDeclareA[] = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
// Builds the title element a patcher is expected to insert. The text has to be escaped already,
// since it is copied in unchanged; a row whose title is T's therefore passes the form with the
// entity.
std::string rich(std::string_view escaped, bool root_declares_a = false) {
  std::string out = kRich;
  // The first placeholder is the one for the declaration. It has to be filled first, even with
  // nothing, because the next find then lands on the placeholder for the text.
  out.replace(out.find("{}"), 2, root_declares_a ? "" : kDeclareA);
  return out.replace(out.find("{}"), 2, escaped);
}

// Only the first text run of the first title in the document is replaced, even when that title
// belongs to an axis. Without a title, a new one is put before the first child of the chart
// element, or before the plot area when there is no chart element. A title that is found but
// broken is an error; it does not lead to an insertion.
TEST(ChartTitlePatcher, Cases) {
  struct Case {
    const char* label;
    std::string part;
    // The plain title as a user would type it; the patcher does the escaping.
    std::string title;
    Expect want;
  };
  // Two runs with different formatting. Just the text of the first one changes, so its bold
  // setting and the second run with " two" must still be there afterwards.
  const std::string two_runs =
      R"(<c:chart><c:title><c:tx><c:rich><a:p><a:r><a:rPr b="1"/><a:t>Old</a:t></a:r><a:r><a:t> two</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:plotArea>)";
  const std::vector<Case> cases = {
      {"first run replaced, escaped", two_runs, "Q1 & <\"Q2\">",
       text(R"(<c:chart><c:title><c:tx><c:rich><a:p><a:r><a:rPr b="1"/><a:t>Q1 &amp; &lt;&quot;Q2&quot;&gt;</a:t></a:r><a:r><a:t> two</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:plotArea>)")},
      {"empty title", "<c:title>\n<a:t>x</a:t></c:title>", "", text("<c:title>\n<a:t></a:t></c:title>")},
      {"inserted as the chart's first child", "<c:chart><c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/>", "T's",
       text("<c:chart>" + rich("T&apos;s") + "<c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/>")},
      {"inserted before the 3-D view", "<c:chart>\n<c:view3D><c:rotX val=\"15\"/></c:view3D><c:plotArea>", "T",
       text("<c:chart>\n" + rich("T") + "<c:view3D><c:rotX val=\"15\"/></c:view3D><c:plotArea>")},
      {"no chart element: before the plot area", "<c:autoTitleDeleted val=\"0\"/><c:plotArea>", "T",
       text("<c:autoTitleDeleted val=\"0\"/>" + rich("T") + "<c:plotArea>")},
      {"self-closing title not recognised", "<c:chart><c:title/><c:plotArea>", "T",
       text("<c:chart><c:title/>" + rich("T") + "<c:plotArea>")},
      {"under a root declaring a", "<c:chartSpace xmlns:a=\"x\"><c:chart><c:plotArea>", "T",
       text("<c:chartSpace xmlns:a=\"x\"><c:chart>" + rich("T", true) + "<c:plotArea>")},
      {"the first title is an axis title",
       "<c:chart><c:plotArea><c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Axis</a:t></a:r></a:p></c:rich></c:tx>"
       "</c:title></c:valAx></c:plotArea>",
       "New",
       text("<c:chart><c:plotArea><c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>New</a:t></a:r></a:p></c:rich></c:tx>"
            "</c:title></c:valAx></c:plotArea>")},
      {"preserved-space run not recognised", "<c:title><a:t xml:space=\"preserve\">x</a:t></c:title>", "T",
       message(kMsgChartTitleTextMissing)},
      {"run ends after the title", "<c:title><a:t>x</c:title><a:t>y</a:t>", "T",
       message(kMsgChartTitleTextUnterminated)},
      {"no closing title tag", "<c:title><a:t>x</a:t><c:plotArea>", "T", message(kMsgChartTitleUnterminated)},
      {"no end of the opening tag", "<c:title ", "T", message(kMsgChartTitleUnterminated)},
      {"no title, no plot area", "<c:chart><c:plotAreaX/></c:chart>", "T", message(kMsgChartTitleNoPlotArea)},
  };
  for (const Case& c : cases) check(patch_chart_title_text(c.part, c.title), c.want, c.label);
}

// A bar chart's axes: the category axis first, then the value axis.
constexpr char kBarAxes[] =
    "<c:plotArea><c:barChart><c:axId val=\"1\"/></c:barChart>"
    "<c:catAx><c:axId val=\"1\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:majorTickMark val=\"out\"/>"
    "<c:crossAx val=\"2\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:delete val=\"0\"/><c:tickLblPos val=\"nextTo\"/><c:majorTickMark val=\"out\"/>"
    "</c:valAx></c:plotArea>";

// The text with `inserted` right before the first occurrence of `before`.
std::string with(std::string text, std::string_view before, std::string_view inserted) {
  // The marker has to occur in the text: otherwise find returns npos and insert throws
  // std::out_of_range.
  return text.insert(text.find(before), inserted);
}

// Axes are numbered from 0 in document order, whatever their kind. An axis without a title gets
// one in front of the earliest element that has to follow it, or before its closing tag if there
// is no such element. An axis that has a title keeps the element and only its text changes.
TEST(ChartAxisTitlePatcher, Cases) {
  using Titles = FlatMap<uint64_t, std::string>;
  struct Case {
    const char* label;
    std::string part;
    // Titles by axis index. One call may carry several, and one failing entry fails the whole
    // call.
    Titles titles;
    Expect want;
  };
  const std::string bar = kBarAxes;
  // The two markers, tickLblPos and numFmt, occur once in the base text and not in the inserted
  // titles, so the nested insertions cannot disturb each other.
  const std::string both = with(with(bar, "<c:tickLblPos", rich("Amount &amp; more text than before")),
                                "<c:numFmt", rich("Month"));
  // The row using this expects only Old to become New, which shows that no second title is
  // inserted before the numFmt.
  const std::string titled_axis =
      "<c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>Old</a:t></a:r></a:p></c:rich></c:tx></c:title>"
      "<c:numFmt formatCode=\"0\"/></c:valAx>";
  // In the value axis tickLblPos stands before majorTickMark, so the title goes before tickLblPos:
  // the order in the text decides, not a fixed choice of marker. Shape properties nested in the
  // gridlines are no marker, as a title put there would sit inside the gridlines. The axes are
  // located before titles are written, so an unterminated serAx fails an edit meant for axis 0.
  const std::vector<Case> cases = {
      {"category axis before its number format", bar, {{0, "Month"}}, text(with(bar, "<c:numFmt", rich("Month")))},
      {"value axis before the earliest marker", bar, {{1, "Amount"}}, text(with(bar, "<c:tickLblPos", rich("Amount")))},
      {"two axes, longer text first", bar, {{0, "Month"}, {1, "Amount & more text than before"}}, text(both)},
      {"after the gridlines, whose own shape properties do not count",
       "<c:valAx><c:axId val=\"2\"/><c:majorGridlines><c:spPr><a:ln/></c:spPr></c:majorGridlines><c:spPr/>"
       "<c:crossAx val=\"1\"/></c:valAx>", {{0, "V"}},
       text("<c:valAx><c:axId val=\"2\"/><c:majorGridlines><c:spPr><a:ln/></c:spPr></c:majorGridlines>" + rich("V") +
            "<c:spPr/><c:crossAx val=\"1\"/></c:valAx>")},
      {"no marker: before the axis's own closing tag", "<c:valAx><c:axId val=\"2\"/></c:valAx>", {{0, "V"}},
       text("<c:valAx><c:axId val=\"2\"/>" + rich("V") + "</c:valAx>")},
      {"an existing axis title keeps its element", titled_axis, {{0, "New"}},
       text("<c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>New</a:t></a:r></a:p></c:rich></c:tx></c:title>"
            "<c:numFmt formatCode=\"0\"/></c:valAx>")},
      {"indexes follow document order across kinds",
       "<c:dateAx><c:crossAx val=\"2\"/></c:dateAx><c:catAx><c:crossAx val=\"2\"/></c:catAx>", {{0, "D"}},
       text("<c:dateAx>" + rich("D") + "<c:crossAx val=\"2\"/></c:dateAx><c:catAx><c:crossAx val=\"2\"/></c:catAx>")},
      {"a longer name does not hide a later axis", "<c:valAxis/><c:valAx>\n<c:crossAx/></c:valAx>", {{0, "V"}},
       text("<c:valAxis/><c:valAx>\n" + rich("V") + "<c:crossAx/></c:valAx>")},
      {"index past the axes", bar, {{2, "x"}}, message(msg_chart_axis_index_out_of_range(2))},
      {"the highest failing index is reported", bar, {{0, "x"}, {7, "y"}, {5, "z"}},
       message("chart axis index 7 is out of range")},
      {"unterminated axis, whatever the index", "<c:catAx></c:catAx><c:serAx><c:crossAx/>", {{0, "x"}},
       message("chart serAx element is unterminated")},
      {"a self-closing title in the axis", "<c:valAx><c:title/><c:crossAx/></c:valAx>", {{0, "x"}},
       message(kMsgChartTitleNoPlotArea)},
  };
  for (const Case& c : cases) check(patch_chart_axis_title(c.part, c.titles), c.want, c.label);
}

// An overlay inside the legend has its value replaced. If there is none, one is added before the
// legend's own shape properties, text properties or extension list, or else as the last child.
// Unlike the legend position, the overlay is not a reason to create a legend, so a part without
// one fails.
TEST(ChartLegendOverlayPatcher, Cases) {
  struct Case {
    const char* label;
    std::string part;
    // Written as 1 or 0. False is written too when the element is absent, so the result always
    // states the setting.
    bool overlay;
    Expect want;
  };
  // The txPr inside a legendEntry belongs to that entry; the new overlay must go before the
  // legend's own txPr further on. In the same way an overlay standing after the legend is ignored.
  const std::vector<Case> cases = {
      {"added as the last child", "<c:legend><c:legendPos val=\"r\"/></c:legend><c:plotVisOnly/>", true,
       text("<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"1\"/></c:legend><c:plotVisOnly/>")},
      {"before the shape, text properties and extensions",
       "<c:legend><c:legendPos val=\"r\"/><c:legendEntry><c:idx val=\"0\"/><c:txPr/></c:legendEntry><c:layout/>"
       "<c:txPr/><c:extLst/></c:legend>", true,
       text("<c:legend><c:legendPos val=\"r\"/><c:legendEntry><c:idx val=\"0\"/><c:txPr/></c:legendEntry><c:layout/>"
            "<c:overlay val=\"1\"/><c:txPr/><c:extLst/></c:legend>")},
      {"before a lone extension list", "<c:legend><c:extLst><c:ext uri=\"x\"/></c:extLst></c:legend>", false,
       text("<c:legend><c:overlay val=\"0\"/><c:extLst><c:ext uri=\"x\"/></c:extLst></c:legend>")},
      {"value with spaces around the equals sign", "<c:legend><c:overlay val = \"0\"/></c:legend>", true,
       text("<c:legend><c:overlay val = \"1\"/></c:legend>")},
      {"value replaced, nothing added", "<c:legend>\n<c:overlay val='1'/>\n</c:legend>", false,
       text("<c:legend>\n<c:overlay val='0'/>\n</c:legend>")},
      {"an overlay after the legend is not its own", "<c:legend></c:legend><c:overlay val=\"0\"/>", true,
       text("<c:legend><c:overlay val=\"1\"/></c:legend><c:overlay val=\"0\"/>")},
      {"no legend", "<c:chart><c:plotArea/></c:chart>", true, message(kMsgChartLegendOverlayNoLegend)},
      {"a legend position alone is no legend", "<c:legendPos val=\"r\"/><c:legend>", true,
       message(kMsgChartLegendOverlayNoLegend)},
      {"unterminated legend", "<c:legend><c:overlay val=\"1\"/>", true, message(kMsgChartLegendUnterminated)},
      {"overlay without val", "<c:legend><c:overlay/></c:legend>", true, message(kMsgChartLegendOverlayMissingVal)},
      {"unquoted val", "<c:legend><c:overlay val=1/></c:legend>", true, message(kMsgChartLegendOverlayValMalformed)},
      {"open quote", "<c:legend><c:overlay val=\"1/></c:legend>", true,
       message(kMsgChartLegendOverlayValUnterminated)},
  };
  for (const Case& c : cases) check(patch_chart_legend_overlay(c.part, c.overlay), c.want, c.label);
}

// A combination chart: two bar series, then a line series whose c:idx is 7, then a series axis.
constexpr char kCombo[] =
    "<c:plotArea><c:barChart>"
    "<c:ser><c:idx val=\"0\"/><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx><c:invertIfNegative val=\"0\"/>"
    "<c:cat><c:strRef><c:f>Data!$A$2:$A$3</c:f></c:strRef></c:cat>"
    "<c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f><c:numCache><c:ptCount val=\"2\"/></c:numCache></c:numRef></c:val>"
    "</c:ser>"
    "<c:ser>\n<c:idx val=\"1\"/><c:tx><c:v>Literal</c:v></c:tx>"
    "<c:cat><c:strLit><c:ptCount val=\"1\"/></c:strLit></c:cat><c:val><c:numRef><c:f>Data!$C$2:$C$3</c:f></c:numRef></c:val>"
    "</c:ser></c:barChart>"
    "<c:lineChart><c:ser xmlns:x=\"u\"><c:idx val=\"7\"/><c:marker><c:symbol val=\"none\"/><c:size val=\"5\"/></c:marker>"
    "<c:val><c:numRef><c:f>Data!$D$2:$D$3</c:f></c:numRef></c:val><c:smooth val=\"0\"/></c:ser></c:lineChart>"
    "<c:serAx><c:axId val=\"9\"/></c:serAx></c:plotArea>";

// The index is the position among the series of the whole plot area and has nothing to do with
// c:idx. The line series has c:idx 7 but is number 2, after the two bar series, although it is the
// first in its own group.
TEST(ChartSeriesSelection, CountsSeriesInDocumentOrderAcrossGroups) {
  const std::string_view combo = kCombo;
  Result<TextSpan> third = find_chart_series_element(combo, 2);
  ASSERT_TRUE(third);
  // The span begins at the opening tag itself, attributes included.
  EXPECT_TRUE(combo.substr(third->begin).starts_with("<c:ser xmlns:x=\"u\"><c:idx val=\"7\"/>"));
  // The end is exclusive and lies just behind the closing tag, so the span can be cut out or
  // replaced as one element.
  EXPECT_TRUE(combo.substr(0, third->end).ends_with("<c:smooth val=\"0\"/></c:ser>"));
  // The element after the third series is serAx, whose name also begins with ser. It must not be
  // counted as a fourth series.
  EXPECT_EQ(find_chart_series_element(combo, 3).error(), "chart series index 3 is out of range");
  // The largest possible index must give the ordinary message; arithmetic such as index + 1 would
  // wrap round to 0.
  EXPECT_EQ(find_chart_series_element(combo, UINT64_MAX).error(), msg_chart_series_index_out_of_range(UINT64_MAX));
  // The first series runs to the first closing tag and takes the second opening tag with it, so no
  // series remains for index 1.
  EXPECT_EQ(find_chart_series_element("<c:ser><c:ser></c:ser>", 1).error(), "chart series index 1 is out of range");
  EXPECT_EQ(find_chart_series_element("<c:ser><c:idx val=\"0\"/>", 0).error(), kMsgChartSeriesUnterminated);
}

// Fields of the edit that are not set leave their elements alone. A missing element is handled by
// kind: invertIfNegative is added to a bar series, smooth is refused because the bar group does
// not allow it, and a missing delete, formula or category container is an error.
TEST(ChartSeriesPatcher, Cases) {
  struct Case {
    const char* label;
    uint64_t index;
    // The rows name only the fields they set. A field set to false is still a request: smooth =
    // false on a bar series fails just as true would.
    ChartSeriesEdit edit;
    Expect want;
  };
  const std::string combo = kCombo;
  // The combination chart with one text replaced, once per pair.
  const auto replaced = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
    // The changes are made one after another on the same copy, and each touches only the first
    // occurrence. The text to replace must exist, as replace throws std::out_of_range when find
    // gives npos.
    std::string out = combo;
    for (const auto& [from, to] : changes) out.replace(out.find(from), from.size(), to);
    return out;
  };
  // The first row changes three formulas of different lengths in one series, so a position found
  // before one change cannot be used unadjusted after it. In the last row invertIfNegative is new
  // and has to stand between the series name and the categories.
  const std::vector<Case> cases = {
      {"all three formulas, escaped", 0,
       {.name_formula = "Sheet 2!$B$1", .categories_formula = "'A&B'!$A$2:$A$3", .values_formula = "Data!$E$2:$E$3"},
       text(replaced({{"<c:f>Data!$B$1<", "<c:f>Sheet 2!$B$1<"},
                      {"<c:f>Data!$A$2:$A$3<", "<c:f>&apos;A&amp;B&apos;!$A$2:$A$3<"},
                      {"<c:f>Data!$B$2:$B$3<", "<c:f>Data!$E$2:$E$3<"}}))},
      {"marker and smooth of the line series", 2, {.marker_symbol = "diamond", .marker_size = 12, .smooth = true},
       text(replaced({{"<c:symbol val=\"none\"/><c:size val=\"5\"/>", "<c:symbol val=\"diamond\"/><c:size val=\"12\"/>"},
                      {"<c:smooth val=\"0\"/>", "<c:smooth val=\"1\"/>"}}))},
      {"invert if negative", 0, {.invert_if_negative = true},
       text(replaced({{"<c:invertIfNegative val=\"0\"/>", "<c:invertIfNegative val=\"1\"/>"}}))},
      {"a record with nothing set", 1, {}, text(combo)},
      {"a record with nothing set still needs its series", 3, {}, message("chart series index 3 is out of range")},
      {"a literal series name has no formula", 1, {.name_formula = "Data!$C$1"},
       message("chart series <c:tx> reference is missing <c:f>")},
      {"literal categories have no formula", 1, {.categories_formula = "Data!$A$1"},
       message("chart series <c:cat> reference is missing <c:f>")},
      {"no categories in the line series", 2, {.categories_formula = "Data!$A$1"},
       message("chart series is missing <c:cat> reference")},
      {"a bar series takes no smooth", 0, {.smooth = false},
       message(msg_chart_series_child_not_allowed("smooth", "barChart", "lineChart, line3DChart, stockChart, "
                                                  "scatterChart"))},
      {"no series has a delete of its own", 1, {.deleted = true}, message(kMsgChartSeriesDeleteMissing)},
      {"a bar series takes invertIfNegative after its name, before its categories", 1, {.invert_if_negative = true},
       text(replaced({{"<c:v>Literal</c:v></c:tx>", "<c:v>Literal</c:v></c:tx><c:invertIfNegative val=\"1\"/>"}}))},
  };
  for (const Case& c : cases) {
    // One record per call keeps the rows independent; several records in one call are tested
    // further down.
    check(patch_chart_series(combo, {{c.index, c.edit}}), c.want, c.label);
  }
}

// These series stand alone, outside any chart group. That is enough for faults inside existing
// elements, and in the last row it leaves the group name in the message empty.
TEST(ChartSeriesPatcher, FieldFaultsInOneSeries) {
  struct Case {
    const char* label;
    std::string series;
    // Sets just the fields whose elements are broken, except in the last row. There smooth alone
    // could be written, but the marker size fails first and nothing is returned.
    ChartSeriesEdit edit;
    // A message in all rows, as this table has no successful case.
    std::string want;
  };
  const std::vector<Case> cases = {
      {"values container unterminated", "<c:ser><c:val><c:numRef><c:f>A</c:f></c:numRef></c:ser>",
       {.values_formula = "B"}, "chart series <c:val> reference is unterminated"},
      {"formula unterminated", "<c:ser><c:val><c:numRef><c:f>A</c:numRef></c:val></c:ser>", {.values_formula = "B"},
       kMsgChartSeriesFormulaUnterminated},
      {"symbol without val", "<c:ser><c:marker><c:symbol/></c:marker></c:ser>", {.marker_symbol = "dot"},
       kMsgChartMarkerSymbolMissingVal},
      {"size without val", "<c:ser><c:marker><c:size v=\"1\"/></c:marker></c:ser>", {.marker_size = 3},
       kMsgChartMarkerSizeMissingVal},
      {"invert without val", "<c:ser><c:invertIfNegative/></c:ser>", {.invert_if_negative = false},
       kMsgChartSeriesInvertMissingVal},
      {"delete without val", "<c:ser><c:delete/></c:ser>", {.deleted = false}, kMsgChartSeriesDeleteMissingVal},
      {"value quote left open", "<c:ser><c:delete val=\"1/></c:ser>", {.deleted = false},
       kMsgChartSeriesMarkerUnterminated},
      {"the first failing field ends the edit", "<c:ser><c:smooth val=\"1\"/></c:ser>",
       {.marker_size = 3, .smooth = false},
       msg_chart_series_child_not_allowed("marker", "", "lineChart, line3DChart, stockChart, scatterChart, radarChart")},
  };
  for (const Case& c : cases) {
    Result<std::string> got = patch_chart_series(c.series, {{0, c.edit}});
    ASSERT_FALSE(got.has_value()) << c.label << ": " << *got;
    EXPECT_EQ(got.error(), c.want) << c.label;
  }
}

TEST(ChartSeriesPatcher, SeveralRecordsLandInTheirOwnSeries) {
  // Three identical series, so the expected text alone shows which ones were reached: the records
  // for 0 and 2 must leave the middle one at 0.
  const std::string part =
      "<c:ser><c:smooth val=\"0\"/></c:ser><c:ser><c:smooth val=\"0\"/></c:ser><c:ser><c:smooth val=\"0\"/></c:ser>";
  Result<std::string> got =
      patch_chart_series(part, {{0, {.smooth = true}}, {2, {.smooth = true}}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got,
            "<c:ser><c:smooth val=\"1\"/></c:ser><c:ser><c:smooth val=\"0\"/></c:ser><c:ser><c:smooth val=\"1\"/></c:ser>");
  // A longer element name beginning with the size's is another element; values in either quote, with
  // white space around "=", are replaced in the quotes they were written in.
  EXPECT_EQ(patch_chart_series("<c:ser><c:marker><c:sizeX val=\"1\"/><c:size val = '5'/></c:marker></c:ser>",
                               {{0, {.marker_size = 9}}})
                .value(),
            "<c:ser><c:marker><c:sizeX val=\"1\"/><c:size val = '9'/></c:marker></c:ser>");
  // The line break before val and the space before the equals sign are kept as well; only the
  // character between the quotes changes.
  EXPECT_EQ(patch_chart_series("<c:ser><c:smooth\nval ='1'/></c:ser>", {{0, {.smooth = false}}}).value(),
            "<c:ser><c:smooth\nval ='0'/></c:ser>");
}

// Two different faults are kept apart: the series may lack the container altogether, or have it
// without a formula. The second must not be cured by taking the formula of another container.
TEST(ChartSeriesPatcher, FormulaOfOneContainer) {
  EXPECT_EQ(patch_chart_series_formula("<c:ser><c:cat><c:f>x</c:f></c:cat></c:ser>", "<c:cat>", "a<b").value(),
            "<c:ser><c:cat><c:f>a&lt;b</c:f></c:cat></c:ser>");
  // The formula of the container's own reference, not the one of a later container.
  EXPECT_EQ(patch_chart_series_formula("<c:ser><c:tx><c:v>n</c:v></c:tx><c:val><c:f>x</c:f></c:val></c:ser>", "<c:tx>",
                                       "y")
                .error(),
            "chart series <c:tx> reference is missing <c:f>");
  // A series without a name of its own: its data label's text reference is the label's, never taken
  // for the series'.
  constexpr std::string_view kLabelText =
      "<c:ser><c:idx val=\"0\"/><c:dLbls><c:dLbl><c:idx val=\"1\"/><c:tx><c:strRef><c:f>Sheet1!$C$1</c:f>"
      "</c:strRef></c:tx></c:dLbl></c:dLbls><c:val><c:f>x</c:f></c:val></c:ser>";
  // The only c:tx here lies inside a data label, so the search has to stay with the direct
  // children of the series. Otherwise the edit would change the label's text.
  EXPECT_EQ(patch_chart_series_formula(kLabelText, "<c:tx>", "y").error(), "chart series is missing <c:tx> reference");
  // A self-closing name counts as present, so the message is about the missing c:f and not about a
  // missing c:tx. White space in the series tag and before the child does not hide it.
  EXPECT_EQ(patch_chart_series_formula("<c:ser >\n <c:tx/></c:ser>", "<c:tx>", "y").error(),
            "chart series <c:tx> reference is missing <c:f>");
  // Any form of the container's tag is the container.
  EXPECT_EQ(patch_chart_series_formula("<c:ser><c:cat ><c:f>x</c:f></c:cat ></c:ser>", "<c:cat>", "z").value(),
            "<c:ser><c:cat ><c:f>z</c:f></c:cat ></c:ser>");
  // The container is passed as a plain tag, but an opening tag with attributes matches it too and
  // is kept as written.
  EXPECT_EQ(patch_chart_series_formula("<c:ser><c:val x=\"1\"><c:f>A</c:f></c:val></c:ser>", "<c:val>", "B").value(),
            "<c:ser><c:val x=\"1\"><c:f>B</c:f></c:val></c:ser>");
}

TEST(ElementPrefixes, ADeclarationWhoseNameHoldsASecondColonBindsNoPrefix) {
  // A part that declares DrawingML only under such a name keeps its elements as written: renaming
  // "a:" to "x:y" would write element names no reader can resolve.
  const std::vector<SearchedPrefix> searched = {{kChartNamespace, "c"}, {"http://a", "a"}};
  // An empty renaming means that the element names stay as they are. The prefix c needs no entry,
  // since it is already bound to the chart namespace.
  EXPECT_TRUE(element_prefix_renaming("<c:chartSpace xmlns:c=\"" + std::string(kChartNamespace) +
                                          "\" xmlns:x:y=\"http://a\"><a:p/></c:chartSpace>",
                                      searched)
                  .empty());
  // Here the same namespace is bound to the plain prefix d, which can be used in element names, so
  // a renaming from d to the searched a is expected.
  const PrefixRenaming own = element_prefix_renaming(
      "<c:chartSpace xmlns:c=\"" + std::string(kChartNamespace) + "\" xmlns:d=\"http://a\"><d:p/></c:chartSpace>",
      searched);
  // Asserted first, because the next check reads entry 0. One entry is enough: c is already the
  // searched prefix and is not listed.
  ASSERT_EQ(own.written_to_searched.size(), 1u);
  // The pair holds the prefix written in the part first and the one the code searches for second.
  EXPECT_EQ(own.written_to_searched[0], (std::pair<std::string, std::string>{"d", "a"}));
}

}  // namespace
}  // namespace vorpane
