// Chart series caches and the sheet names of chart formulas: snippets of chart parts in, the new
// text or the one message out.
#include "parts/chart/chart_series_caches.h"
#include "parts/chart/part_patch_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Runs small pieces of chart XML through the functions that rename sheets in formulas and rewrite
// the cached points of a series, then compares the complete returned text or the error message.
// Table rows state their expectation with ok or err, and expect tells the two apart by the fails
// flag. The cache rewrite is tested on one container first and then, through the part patcher, on
// several series with edits keyed by index. The remaining tests fix the text a cell value takes in
// either kind of cache and the reference element written for a new series.
struct Outcome {
  std::string text;  // the new text, or the message when `fails`
  bool fails = false;
};
Outcome ok(std::string text) { return {std::move(text), false}; }
Outcome err(std::string message) { return {std::move(message), true}; }

// The ASSERT macros leave only this helper, so the loop of the calling test goes on with its next
// row. They also stop before *got is read from a failed result, or error() from a successful one.
void expect(const Result<std::string>& got, const Outcome& want, const std::string& label) {
  if (want.fails) {
    ASSERT_FALSE(got.has_value()) << label << ": " << *got;
    EXPECT_EQ(got.error(), want.text) << label;
  } else {
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error();
    EXPECT_EQ(*got, want.text) << label;
  }
}

TEST(ChartSheetReferences, FormulasFollowTheRenames) {
  // The keys are lower case while the formulas write Sheet1, A and Old, so the match ignores case.
  // The entries a to B and b to A form a swap: A!$A$1 must become B!$A$1 and stay so, which fails
  // if the renames are applied one after another to the same text.
  const TextMap<std::string> renames = {{"sheet1", "Data"}, {"a", "B"}, {"b", "A"}, {"c", "Q&A"}, {"old", "My Sheet"}};
  struct Case {
    const char* label;
    std::string text;
    Outcome want;
  } cases[] = {
      {"plain", "<c:f>Sheet1!$A$1:$A$3</c:f>x", ok("<c:f>Data!$A$1:$A$3</c:f>x")},
      {"other sheet kept as written", "<c:f>'Other'!$A$1</c:f>", ok("<c:f>'Other'!$A$1</c:f>")},
      {"swap", "<c:f>A!$A$1</c:f><c:f>b!$B$2</c:f>", ok("<c:f>B!$A$1</c:f><c:f>A!$B$2</c:f>")},
      {"quoted new name", "<c:f>Old!$C$1</c:f>", ok("<c:f>'My Sheet'!$C$1</c:f>")},
      {"multi-area list", "<c:f>(Sheet1!$A$1,Sheet1!$A$3)</c:f>", ok("<c:f>(Data!$A$1,Data!$A$3)</c:f>")},
      {"entities resolved and kept", "<c:f>'Sheet1'!$A$1&amp;\"&lt;\"</c:f>", ok("<c:f>Data!$A$1&amp;\"&lt;\"</c:f>")},
      {"new name escaped", "<c:f>C!$A$1</c:f>", ok("<c:f>'Q&amp;A'!$A$1</c:f>")},
      {"no formula", "<c:v>Sheet1</c:v>", ok("<c:v>Sheet1</c:v>")},
      {"unreadable, naming no renamed sheet", "<c:f>Other!+(</c:f>", ok("<c:f>Other!+(</c:f>")},
      {"unterminated", "<c:f>Sheet1!$A$1</c:f><c:f>Sheet1!A1", err(kMsgChartFormulaUnterminated)},
  };
  // In the last row one formula without its end tag fails the whole call, although the formula
  // before it could be renamed.
  for (const Case& c : cases) expect(rewrite_chart_sheet_references(c.text, renames), c.want, c.label);

  // Without renames the formulas are not even read.
  EXPECT_EQ(rewrite_chart_sheet_references("<c:f>((</c:f><c:f>", {}).value(), "<c:f>((</c:f><c:f>");
  // This formula cannot be read either, but it names a renamed sheet, so leaving it alone would
  // keep the old name and the call fails. The table's Other!+( names none and passes through.
  EXPECT_FALSE(rewrite_chart_sheet_references("<c:f>Sheet1!$A$1+(</c:f>", renames).has_value());
}

// Three cached points and a format code but no category container, so the same text serves as a
// good value cache and as a series where c:cat is missing.
constexpr char kNumVal[] =
    "<c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
    "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>9</c:v></c:pt><c:pt idx=\"1\"><c:v>8</c:v></c:pt>"
    "<c:pt idx=\"2\"><c:v>7</c:v></c:pt></c:numCache></c:numRef></c:val>";

// The cache element follows the reference: numRef gets a numCache even when the point is text.
// ptCount is set to the number of new points and is put in front of them when the cache had none,
// while other children such as formatCode and extLst stay. Literal data in a strLit has no
// reference to hold a cache and is refused.
TEST(ChartSeriesCacheRewrite, KindKeptCountRewrittenOldPointsRemoved) {
  using V = std::vector<std::string>;
  struct Case {
    const char* label;
    std::string series;
    // The opening tag of the container in its plain form, which the message repeats when the
    // series lacks it.
    const char* container;
    // Point texts in index order. They are escaped but not reformatted, so 2.50 keeps its zero,
    // and an empty list gives a ptCount of 0 and no points.
    V points;
    Outcome want;
  } cases[] = {
      {"number cache, format code kept", kNumVal, "<c:val>", V{"1", "2.50", "-3"},
       ok("<c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
          "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2.50</c:v></c:pt>"
          "<c:pt idx=\"2\"><c:v>-3</c:v></c:pt></c:numCache></c:numRef></c:val>")},
      {"string cache emptied, other children kept",
       "<c:cat><c:strRef><c:f>S!A1</c:f><c:strCache><c:ptCount val='2'/><c:pt idx=\"0\"><c:v>a</c:v></c:pt>"
       "<c:pt idx=\"1\"/><c:extLst/></c:strCache></c:strRef></c:cat>",
       "<c:cat>", V{},
       ok("<c:cat><c:strRef><c:f>S!A1</c:f><c:strCache><c:ptCount val=\"0\"/><c:extLst/></c:strCache></c:strRef></c:cat>")},
      {"category texts into a number cache, escaped",
       "<c:cat><c:numRef><c:f>S!A1</c:f><c:numCache/></c:numRef></c:cat>", "<c:cat>", V{"a<b"},
       ok("<c:cat><c:numRef><c:f>S!A1</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>a&lt;b</c:v>"
          "</c:pt></c:numCache></c:numRef></c:cat>")},
      {"cache without a count", "<c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>x</c:v></c:pt></c:strCache></c:strRef></c:cat>",
       "<c:cat>", V{"y"},
       ok("<c:cat><c:strRef><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>y</c:v></c:pt></c:strCache>"
          "</c:strRef></c:cat>")},
      {"cache added before the reference end", "<c:val><c:numRef><c:f>S!A1</c:f></c:numRef></c:val>", "<c:val>",
       V{"5"},
       ok("<c:val><c:numRef><c:f>S!A1</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>5</c:v></c:pt>"
          "</c:numCache></c:numRef></c:val>")},
      {"container missing", kNumVal, "<c:cat>", V{}, err("chart series is missing <c:cat> reference")},
      {"container unterminated", "<c:val><c:numRef>", "<c:val>", V{}, err(kMsgChartSeriesCacheContainerUnterminated)},
      {"literal data", "<c:cat><c:strLit><c:ptCount val=\"1\"/></c:strLit></c:cat>", "<c:cat>", V{},
       err(kMsgChartSeriesNotCacheable)},
      {"cache tag unterminated", "<c:val><c:numRef><c:numCache</c:val>", "<c:val>", V{}, err(kMsgChartSeriesCacheUnterminated)},
      {"cache end missing", "<c:val><c:numRef><c:numCache></c:numRef></c:val>", "<c:val>", V{},
       err(kMsgChartSeriesCacheUnterminated)},
      {"ptCount unterminated", "<c:val><c:numRef><c:numCache><c:ptCount</c:numCache></c:numRef></c:val>", "<c:val>",
       V{}, err(kMsgChartSeriesPtCountUnterminated)},
      {"reference unterminated", "<c:val><c:numRef><c:f>S!A1</c:f></c:val>", "<c:val>", V{},
       err(kMsgChartSeriesCacheReferenceUnterminated)},
  };
  for (const Case& c : cases) expect(rewrite_chart_series_cache(c.series, c.container, c.points), c.want, c.label);
}

// The keys are zero-based positions of the series in the part. New points change the length of a
// series, so working from the highest index down keeps the positions of the earlier series valid.
TEST(ChartSeriesCachePatch, EditsAppliedToTheirSeriesHighestFirst) {
  const std::string ser = std::string("<c:ser>") + kNumVal + "</c:ser>";
  const std::string part = ser + ser + ser;
  ChartSeriesEdits edits;
  // One point replaces three in series 0, so ptCount drops to 1 and the points with idx 1 and 2
  // disappear.
  edits[0].cached_values = std::vector<std::string>{"1"};
  edits[2].cached_values = std::vector<std::string>{"2", "3"};
  edits[1].smooth = true;  // no cached points: located, nothing changed
  const std::string first =
      "<c:ser><c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
      "<c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
  const std::string third =
      "<c:ser><c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
      "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>2</c:v></c:pt><c:pt idx=\"1\"><c:v>3</c:v></c:pt>"
      "</c:numCache></c:numRef></c:val></c:ser>";
  // The middle term is the unchanged ser, so the edit that sets only smooth must leave its series
  // identical byte for byte.
  EXPECT_EQ(patch_chart_series_cache(part, edits).value(), first + ser + third);

  // Categories only: the values stay; a missing category container fails the patch.
  ChartSeriesEdits cats;
  cats[0].cached_categories = std::vector<std::string>{"x"};
  EXPECT_EQ(patch_chart_series_cache(part, cats).error(), "chart series is missing <c:cat> reference");
  // The edit for series 0 still lacks its container, yet the message is about index 3, because the
  // highest index comes first. The part holds series 0 to 2.
  cats[3].cached_values = std::vector<std::string>{};
  EXPECT_EQ(patch_chart_series_cache(part, cats).error(), "chart series index 3 is out of range");
  // Neither the series nor its c:val is closed; the missing end of the series is the fault
  // reported.
  ChartSeriesEdits open;
  open[0].cached_values = std::vector<std::string>{};
  EXPECT_EQ(patch_chart_series_cache("<c:ser><c:val>", open).error(), kMsgChartSeriesUnterminated);
}

// A number cache takes booleans as 1 and 0 and leaves text and errors empty, where a string cache
// writes true, false, the text or the error code. Numbers are written without an exponent, so 1e21
// becomes 22 digits, and infinity is empty in both.
TEST(ChartCachePointTexts, ByKindOfCache) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    const char* num;
    const char* str;
  } cases[] = {
      {Value::integer(-5), "-5", "-5"},
      {Value::date(45000), "45000", "45000"},
      {Value::number(0.1), "0.1", "0.1"},
      {Value::number(3.0), "3", "3"},
      {Value::number(1e21), "1000000000000000000000", "1000000000000000000000"},
      {Value::number(1e-7), "0.0000001", "0.0000001"},
      {Value::number(-0.0), "-0", "-0"},
      {Value::number(inf), "", ""},
      {Value::boolean(true), "1", "true"},
      {Value::boolean(false), "0", "false"},
      {Value::str("x"), "", "x"},
      {Value::error(ErrorCode::NA), "", "#N/A"},
      {Value::error(ErrorCode::Null), "", "#NULL!"},
      {Value::empty(), "", ""},
      {Value::null(), "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_to_chart_num_cache_text(c.value), c.num) << c.num;
    EXPECT_EQ(value_to_chart_str_cache_text(c.value), c.str) << c.str;
  }
}

// The last argument picks the kind: false gives strRef with strCache, true gives numRef with
// numCache and a General format code. The formula is escaped on the way in, apostrophes included.
TEST(ChartCacheReference, NewSeriesReferences) {
  EXPECT_EQ(write_chart_cache_reference("'A&B'!$A$1:$A$2", {Value::str("A"), Value::str("B&C")}, 2, false),
            "<c:strRef><c:f>&apos;A&amp;B&apos;!$A$1:$A$2</c:f><c:strCache><c:ptCount val=\"2\"/>"
            "<c:pt idx=\"0\"><c:v>A</c:v></c:pt><c:pt idx=\"1\"><c:v>B&amp;C</c:v></c:pt></c:strCache></c:strRef>");
  // The empty second value still gets a point with an empty c:v, so the boolean keeps idx 2 and
  // ptCount stays 3.
  EXPECT_EQ(write_chart_cache_reference("S!B1:B3", {Value::integer(5), Value::empty(), Value::boolean(true)}, 3, true),
            "<c:numRef><c:f>S!B1:B3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/>"
            "<c:pt idx=\"0\"><c:v>5</c:v></c:pt><c:pt idx=\"1\"><c:v></c:v></c:pt><c:pt idx=\"2\"><c:v>1</c:v></c:pt>"
            "</c:numCache></c:numRef>");
}

}  // namespace
}  // namespace vorpane
