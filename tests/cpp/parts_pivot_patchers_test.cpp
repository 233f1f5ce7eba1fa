// Pivot cache patchers: part snippets in, the whole new text or exactly one message out. Every byte
// outside the changed value must survive, so the expected texts are written out in full.
#include "parts/pivot/pivot_cache_patchers.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// One table row for the patcher tests. The flag ok decides how want is read: true compares it with
// the returned text, false with the returned error, and in both cases the whole string must match.
struct PivotCase {
  std::string label;
  std::string input;
  bool ok;
  std::string want;  // the new text, or the message
};

// The assertions run inside expect_patch_result, so a fatal one leaves only that helper and the
// calling loop still goes on to its remaining rows. The label is what tells the rows apart in the
// output.
void check_pivot(const Result<std::string>& got, const PivotCase& c) { expect_patch_result(got, c.ok, c.want, c.label); }

// Builds the rename map from old name to new name. Keys are stored as given, so callers write them
// in lower case: the sheet name read from the part is lower-cased before the lookup, and a key
// such as "Sales" would not be found.
TextMap<std::string> renames(std::vector<std::pair<std::string, std::string>> pairs) {
  TextMap<std::string> map;
  // The binding is a non-const reference into the by-value parameter, so the moves take the
  // strings out of the vector instead of copying them.
  for (auto& [from, to] : pairs) map.emplace(std::move(from), std::move(to));
  return map;
}

TEST(PivotSourceRenames, FollowsRenamedSheetsIntoEveryWorksheetSource) {
  // New names are plain text and get escaped on writing, so "Q1 & Q2" appears as Q1 &amp; Q2. The
  // key "ärger" needs both steps of the lookup: &#xC4;RGER is unescaped to ÄRGER, then folded to
  // ärger, which folding ASCII letters alone would miss.
  const TextMap<std::string> map = renames({{"sales", "Q1 & Q2"}, {"data", "Numbers"}, {"ärger", "Ok"}});
  // The three failures differ in how far the element can be read: no closing > at all, then a >
  // but no quote after the equals sign, then an opening quote without its partner.
  const std::vector<PivotCase> cases = {
      {"escaped new name, rest kept", "<a x=\"1\"><worksheetSource ref=\"A1:B2\" sheet=\"Sales\"/></a>", true,
       "<a x=\"1\"><worksheetSource ref=\"A1:B2\" sheet=\"Q1 &amp; Q2\"/></a>"},
      {"other case, apostrophes kept", "<worksheetSource sheet='DATA'/><worksheetSource sheet=\"data\"/>", true,
       "<worksheetSource sheet='Numbers'/><worksheetSource sheet=\"Numbers\"/>"},
      {"value unescaped and lower-cased by Unicode", "<worksheetSource sheet=\"&#xC4;RGER\"/>", true,
       "<worksheetSource sheet=\"Ok\"/>"},
      {"named source and kept names unchanged",
       "<worksheetSource name=\"Rng\"/><worksheetSource sheet=\"Other\" ref=\"A1\"/>", true,
       "<worksheetSource name=\"Rng\"/><worksheetSource sheet=\"Other\" ref=\"A1\"/>"},
      {"unterminated element", "<worksheetSource sheet=\"Sales\"", false,
       "pivot worksheetSource element is unterminated"},
      {"unquoted value", "<worksheetSource sheet=Sales>", false,
       "pivot worksheetSource sheet attribute is malformed"},
      {"closing quote missing", "<worksheetSource sheet=\"Sales>", false,
       "pivot worksheetSource sheet attribute is unterminated"},
  };
  for (const PivotCase& c : cases) check_pivot(rewrite_pivot_source_sheet_names(c.input, map), c);
}

TEST(PivotSourceRenames, EmptyMapReturnsTheTextAsItWas) {
  // Neither the quote nor the element is closed. With an empty map this still comes back
  // unchanged, so no syntax error is raised when there is nothing to rename.
  const std::string broken = "<worksheetSource sheet=\"x";
  EXPECT_EQ(rewrite_pivot_source_sheet_names(broken, {}).value(), broken);
  // A part without a worksheetSource is no failure here, unlike in patch_pivot_worksheet_source,
  // which reports the missing element.
  EXPECT_EQ(rewrite_pivot_source_sheet_names("no source", renames({{"a", "b"}})).value(), "no source");
}

// The two attributes use different quote characters, so an edit of both shows that each keeps its
// own. The definition is left unclosed, which the patcher accepts.
constexpr char kSource[] =
    "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\">"
    "<worksheetSource ref='A1:C9' sheet=\"Data\"/></cacheSource>";

TEST(PivotWorksheetSource, SetsSheetAndRangeOfTheWorksheetSource) {
  PivotCacheEdit both;
  both.source_sheet = "R&D";
  both.source_ref = "B2:D20";
  // A field left unset means that attribute is not asked for, so each one-sided edit can fail only
  // over its own attribute.
  PivotCacheEdit ref_only;
  ref_only.source_ref = "A1:A2";
  PivotCacheEdit sheet_only;
  sheet_only.source_sheet = "New";
  const std::string no_ref = "<cacheSource><worksheetSource sheet=\"Data\"/></cacheSource>";
  // An attribute the edit names must already exist; it is not added. The external row has a
  // worksheetSource after the closing cacheSource tag, and it must not be picked up as the source.
  const struct {
    PivotCase c;
    // Refers to the edits declared above, which several rows share, so those must outlive the
    // table.
    const PivotCacheEdit& edit;
  } cases[] = {
      {{"both, quotes kept", kSource, true,
        "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\">"
        "<worksheetSource ref='B2:D20' sheet=\"R&amp;D\"/></cacheSource>"},
       both},
      {{"range on a source without ref", no_ref, false, "Pivot worksheetSource is missing ref attribute"}, ref_only},
      {{"sheet on a named source", "<cacheSource><worksheetSource name=\"N\"/></cacheSource>", false,
        "Pivot worksheetSource is missing sheet attribute"},
       sheet_only},
      {{"sheet malformed", "<cacheSource><worksheetSource sheet=Data/></cacheSource>", false,
        "Pivot worksheetSource sheet attribute is malformed"},
       sheet_only},
      {{"ref unterminated", "<cacheSource><worksheetSource ref=\"A1></cacheSource>", false,
        "Pivot worksheetSource ref attribute is unterminated"},
       ref_only},
      {{"external source", "<cacheSource type=\"external\"/></cacheSource><worksheetSource sheet=\"a\"/>", false,
        "Pivot cache is missing worksheet-backed source"},
       sheet_only},
      {{"no cacheSource", "<worksheetSource sheet=\"a\"/>", false, "Pivot cache is missing <cacheSource>"},
       sheet_only},
      {{"cacheSource unterminated", "<cacheSource><worksheetSource sheet=\"a\"/>", false,
        "Pivot cacheSource element is unterminated"},
       sheet_only},
      {{"no worksheetSource", "<cacheSource></cacheSource>", false, "Pivot cache is missing <worksheetSource>"},
       sheet_only},
  };
  for (const auto& [c, edit] : cases) check_pivot(patch_pivot_worksheet_source(c.input, edit), c);
}

TEST(PivotWorksheetSource, AttributeSetterKeepsTheTagOnFailure) {
  // The tag ends right after the equals sign, which counts as unterminated; malformed is kept for
  // a character other than a quote in that place.
  std::string tag = "<worksheetSource sheet=";
  EXPECT_EQ(set_pivot_worksheet_source_attribute(tag, "sheet", "x").error(),
            "Pivot worksheetSource sheet attribute is unterminated");
  // The setter edits its argument in place, so a failure must not leave a half-written tag behind.
  EXPECT_EQ(tag, "<worksheetSource sheet=");
  tag = "<worksheetSource sheet=\"\" ref=\"\"/>";
  ASSERT_TRUE(set_pivot_worksheet_source_attribute(tag, "ref", "<A1>").has_value());
  EXPECT_EQ(tag, "<worksheetSource sheet=\"\" ref=\"&lt;A1&gt;\"/>");
}

TEST(PivotRefreshOnLoad, SetsOrAddsTheFlag) {
  const struct {
    PivotCase c;
    // True is written as 1 and false as 0, whether the attribute is replaced or added.
    bool flag;
  } cases[] = {
      {{"added before the closing >", "<?xml?><pivotCacheDefinition r:id=\"rId1\"><cacheSource/>", true,
        "<?xml?><pivotCacheDefinition r:id=\"rId1\" refreshOnLoad=\"1\"><cacheSource/>"},
       true},
      {{"cleared in place", "<pivotCacheDefinition refreshOnLoad='1' x=\"2\">", true,
        "<pivotCacheDefinition refreshOnLoad='0' x=\"2\">"},
       false},
      {{"self-closing tag keeps its slash", "<pivotCacheDefinition a=\"b\"/>", true,
        "<pivotCacheDefinition a=\"b\" refreshOnLoad=\"1\"/>"},
       true},
      {{"no definition", "<cacheSource/>", false, "Pivot cache is missing <pivotCacheDefinition>"}, true},
      {{"unterminated definition", "<pivotCacheDefinition a=\"b\"", false,
        "Pivot cache definition element is unterminated"},
       true},
      {{"malformed flag", "<pivotCacheDefinition refreshOnLoad=1>", false,
        "Pivot refreshOnLoad attribute is malformed"},
       true},
      {{"unterminated flag", "<pivotCacheDefinition refreshOnLoad=\"1>", false,
        "Pivot refreshOnLoad attribute is unterminated"},
       true},
  };
  // In the first row the XML declaration has a > of its own, so the end of the tag has to be
  // looked for from the definition onwards, not from the start of the text.
  for (const auto& [c, flag] : cases) check_pivot(patch_pivot_refresh_on_load(c.input, flag), c);
}

// The container's name begins with the field's name, so a plain prefix search would count it as a
// field. The last field lies outside the container, which is why index 3 is out of range although
// the text holds four.
constexpr char kFields[] =
    "<cacheFields count=\"3\"><cacheField name=\"Region\" numFmtId=\"0\"><sharedItems/></cacheField>"
    "<cacheField name='Year'/><cacheField name=\"Amount\"/></cacheFields><cacheField name=\"Outside\"/>";

TEST(PivotCacheFieldCaption, RenamesFieldsByIndexHighestFirst) {
  const struct {
    PivotCase c;
    // Zero-based field index to new caption, in plain text that is escaped on writing.
    FlatMap<uint64_t, std::string> captions;
  } cases[] = {
      {{"first and third, lengths changed", kFields, true,
        "<cacheFields count=\"3\"><cacheField name=\"Area\" numFmtId=\"0\"><sharedItems/></cacheField>"
        "<cacheField name='Year'/><cacheField name=\"Total sales\"/></cacheFields><cacheField name=\"Outside\"/>"},
       {{0, "Area"}, {2, "Total sales"}}},
      {{"escaped caption, quotes kept", kFields, true,
        "<cacheFields count=\"3\"><cacheField name=\"Region\" numFmtId=\"0\"><sharedItems/></cacheField>"
        "<cacheField name='a&lt;b'/><cacheField name=\"Amount\"/></cacheFields><cacheField name=\"Outside\"/>"},
       {{1, "a<b"}}},
      {{"index past the last field", kFields, false, "Pivot cache field index 3 is out of range"}, {{3, "x"}}},
      {{"highest index reported first", kFields, false, "Pivot cache field index 7 is out of range"},
       {{0, "x"}, {5, "y"}, {7, "z"}}},
      {{"bare field start has no name", "<cacheFields><cacheField></cacheField></cacheFields>", false,
        "Pivot cacheField is missing name attribute"},
       {{0, "x"}}},
      {{"malformed name", "<cacheFields><cacheField name=x/></cacheFields>", false,
        "Pivot cacheField name attribute is malformed"},
       {{0, "x"}}},
      {{"unterminated name", "<cacheFields><cacheField name=\"x/></cacheFields>", false,
        "Pivot cacheField name attribute is unterminated"},
       {{0, "x"}}},
      {{"no cacheFields", "<cacheField name=\"a\"/>", false, "Pivot cache is missing <cacheFields>"}, {{0, "x"}}},
      {{"cacheFields unterminated", "<cacheFields><cacheField name=\"a\"/>", false,
        "Pivot cacheFields element is unterminated"},
       {{0, "x"}}},
  };
  // Working from the highest index down keeps earlier positions valid: Region to Area shortens the
  // text by two characters, which would shift the third field if it were done first. The same
  // order makes 7 the reported index when 5 and 7 are both too high.
  for (const auto& [c, captions] : cases) check_pivot(patch_pivot_cache_field_caption(c.input, captions), c);
}

TEST(PivotCacheFieldCaption, FieldStartsInterleavedAndUnterminated) {
  // Both spellings of a field start, in either order, are walked in document order.
  const std::string mixed = "<cacheFields><cacheField>x</cacheField><cacheField name=\"b\"/>"
                            "<cacheField><cacheField name=\"d\"/></cacheFields>";
  // Fields without a name take an index too: the bare starts are 0 and 2, so b is 1 and d is 3.
  // Counting named fields alone would put d at 1 and index 3 out of range.
  EXPECT_EQ(patch_pivot_cache_field_caption(mixed, {{3, "D"}, {1, "B"}}).value(),
            "<cacheFields><cacheField>x</cacheField><cacheField name=\"B\"/>"
            "<cacheField><cacheField name=\"D\"/></cacheFields>");
  // The field tag is cut off as well, but the missing end of the container is what gets reported.
  EXPECT_EQ(patch_pivot_cache_field_caption("<cacheFields><cacheField name=\"a\"", {{0, "x"}}).error(),
            "Pivot cacheFields element is unterminated");
}

}  // namespace
}  // namespace vorpane
