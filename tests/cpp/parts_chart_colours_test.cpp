// Series colour patchers: part snippets in, the whole new text or exactly one message out.
#include "parts/chart/chart_colour_patchers.h"
#include "parts/chart/part_patch_messages.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// A series with the given shape properties (none when empty).
std::string ser(const std::string& props) { return "<c:ser><c:idx val=\"0\"/>" + props + "<c:val/></c:ser>"; }

// The fill and the line use the same colour elements and differ only in nesting. The two distinct
// values show which one a patcher changed.
constexpr char kFillAndLine[] =
    "<c:spPr><a:solidFill><a:srgbClr val=\"111111\"/></a:solidFill>"
    "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"222222\"/></a:solidFill></a:ln></c:spPr>";

// For a successful row both props and want are bare shape properties that ser wraps into a series;
// for a failing row want is the message and is compared as it stands.
struct ColourCase {
  const char* label;
  std::string props;
  bool ok;
  std::string want;  // the new shape properties, or the message
};

// Both patchers share this signature, so one runner serves both tables. It colours series 0 with
// abcdef, and the rows expect ABCDEF, so the change to upper case is checked along with the
// position.
void run_cases(Result<std::string> (*patch)(std::string_view, const ChartSeriesColours&),
               const std::vector<ColourCase>& cases) {
  for (const ColourCase& c : cases) {
    const Result<std::string> got = patch(ser(c.props), {{0, "abcdef"}});
    // Wrapping want in the same series as the input also checks that c:idx and c:val around the
    // shape properties survive.
    expect_patch_result(got, c.ok, c.ok ? ser(c.want) : c.want, c.label);
  }
}

// The fill is the solidFill outside a:ln. A theme fill or a self-closing one is reported as having
// no RGB colour; the search must not run on to the next srgbClr, which would recolour the line or
// a stray element instead.
TEST(ChartSeriesFillColor, Cases) {
  run_cases(patch_chart_series_fill_color, {
      {"fill before the line: only the first colour, normalised", kFillAndLine, true,
       "<c:spPr><a:solidFill><a:srgbClr val=\"ABCDEF\"/></a:solidFill>"
       "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"222222\"/></a:solidFill></a:ln></c:spPr>"},
      {"single quotes kept", "<c:spPr><a:solidFill><a:srgbClr val='1'/></a:solidFill></c:spPr>", true,
       "<c:spPr><a:solidFill><a:srgbClr val='ABCDEF'/></a:solidFill></c:spPr>"},
      {"spaces around the equals sign, another attribute ending in val",
       "<c:spPr><a:solidFill><a:srgbClr xval=\"0\" val = '1'/></a:solidFill></c:spPr>", true,
       "<c:spPr><a:solidFill><a:srgbClr xval=\"0\" val = 'ABCDEF'/></a:solidFill></c:spPr>"},
      {"no spPr", "", false, kMsgChartSeriesSpPrMissing},
      {"spPr without >", "<c:spPr", false, kMsgChartSeriesSpPrUnterminated},
      {"spPr without end tag", "<c:spPr><a:solidFill/>", false, kMsgChartSeriesSpPrUnterminated},
      {"only a line colour", "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"2\"/></a:solidFill></a:ln></c:spPr>",
       false, kMsgChartSeriesFillSolidFillMissing},
      {"theme fill, RGB line",
       "<c:spPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"
       "<a:ln><a:solidFill><a:srgbClr val=\"2\"/></a:solidFill></a:ln></c:spPr>",
       false, kMsgChartSeriesFillRgbMissing},
      {"self-closing solid fill", "<c:spPr><a:solidFill/><a:srgbClr val=\"2\"/></c:spPr>", false,
       kMsgChartSeriesFillRgbMissing},
      {"no val", "<c:spPr><a:solidFill><a:srgbClr lastClr=\"1\"/></a:solidFill></c:spPr>", false,
       kMsgChartSeriesFillRgbMissingVal},
      {"val unquoted", "<c:spPr><a:solidFill><a:srgbClr val=1/></a:solidFill></c:spPr>", false,
       kMsgChartSeriesFillRgbValMalformed},
  });
  // A value left open ends at the tag's first ">": unterminated.
  EXPECT_EQ(patch_chart_series_fill_color("<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"1/></a:solidFill></c:spPr></c:ser>",
                                          {{0, "000000"}})
                .error(),
            kMsgChartSeriesFillRgbValUnterminated);
}

// The path is the series' own spPr, then a:ln, then the solidFill and its srgbClr, with a message
// of its own for the step that fails. A self-closing spPr counts as present but empty, so the line
// is what is missing, not the shape properties. A self-closing a:ln is reported as unterminated,
// because an end tag is looked for.
TEST(ChartSeriesLineColor, Cases) {
  run_cases(patch_chart_series_line_color, {
      {"only the colour inside the line", kFillAndLine, true,
       "<c:spPr><a:solidFill><a:srgbClr val=\"111111\"/></a:solidFill>"
       "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"ABCDEF\"/></a:solidFill></a:ln></c:spPr>"},
      {"no spPr", "", false, kMsgChartSeriesSpPrMissing},
      {"no line", "<c:spPr><a:solidFill><a:srgbClr val=\"1\"/></a:solidFill></c:spPr>", false,
       kMsgChartSeriesLnMissing},
      {"line without end tag", "<c:spPr><a:ln/></c:spPr>", false, kMsgChartSeriesLnUnterminated},
      {"shape properties of the marker are not the series' own",
       "<c:marker><c:spPr><a:ln><a:solidFill><a:srgbClr val=\"1\"/></a:solidFill></a:ln></c:spPr></c:marker>", false,
       kMsgChartSeriesSpPrMissing},
      {"self-closing shape properties", "<c:spPr/><c:dPt><c:spPr><a:ln/></c:spPr></c:dPt>", false,
       kMsgChartSeriesLnMissing},
      {"line without fill", "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr>", false,
       kMsgChartSeriesLineSolidFillMissing},
      {"theme line colour", "<c:spPr><a:ln><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></a:ln></c:spPr>",
       false, kMsgChartSeriesLineRgbMissing},
      {"no val", "<c:spPr><a:ln><a:solidFill><a:srgbClr/></a:solidFill></a:ln></c:spPr>", false,
       kMsgChartSeriesRgbMissingVal},
      {"val unquoted", "<c:spPr><a:ln><a:solidFill><a:srgbClr val=0/></a:solidFill></a:ln></c:spPr>", false,
       kMsgChartSeriesRgbValMalformed},
  });
}

TEST(ChartSeriesColours, HighestIndexFirstAndEachSeriesAfresh) {
  // The old values are one and two characters long and the new ones six. Colouring series 0 first
  // would move series 1 five characters along, past any position found before the change.
  const std::string two = "<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"1\"/></a:solidFill></c:spPr></c:ser>"
                          "<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"22\"/></a:solidFill></c:spPr></c:ser>";
  // The colour may come with a leading # and in lower case; #bbbbbb is written as BBBBBB.
  EXPECT_EQ(patch_chart_series_fill_color(two, {{0, "AAAAAA"}, {1, "#bbbbbb"}}).value(),
            "<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"AAAAAA\"/></a:solidFill></c:spPr></c:ser>"
            "<c:ser><c:spPr><a:solidFill><a:srgbClr val=\"BBBBBB\"/></a:solidFill></c:spPr></c:ser>");
  // Series 2 does not exist: reported before series 0, which has no line, is looked at.
  EXPECT_EQ(patch_chart_series_line_color(two, {{0, "AAAAAA"}, {2, "BBBBBB"}}).error(),
            msg_chart_series_index_out_of_range(2));
  // A series' colour is looked for in its own element only.
  EXPECT_EQ(patch_chart_series_fill_color("<c:ser><c:val/></c:ser>" + two, {{0, "AAAAAA"}}).error(),
            kMsgChartSeriesSpPrMissing);
}

}  // namespace
}  // namespace vorpane
