/*
 * Checks how a worksheet's XML is turned into cell ranges, data validation rules and conditional
 * formats. Range lists are tested first on their own, because the rule and format tests then
 * compare against the same row and column rectangles. Single rules come next, then whole sheets,
 * where the number and order of the records matter as well. Absent and empty values are kept apart
 * in most checks, and blocks inside an extension list must not be counted as the sheet's own. The
 * tests share no state and can run in any order.
 */
#include "reader/validation_ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// A rectangle is first row, first column, last row, last column, so A1:A10 is {1, 1, 10, 1}. A
// piece that is no range, such as #REF!, is skipped without losing its neighbours. Repeated and
// overlapping ranges are kept as written, and the no-break space and the em space separate pieces
// just like a tab or line end.
TEST(Sqref, PiecesAndWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<CellRect> rects;
  };
  const Case cases[] = {
      {"A1:A10 C3", {{1, 1, 10, 1}, {3, 3, 3, 3}}},
      {"A1 #REF! B2", {{1, 1, 1, 1}, {2, 2, 2, 2}}},
      {"  A1\t\n B2:C3\u00a0D4\u2003 ", {{1, 1, 1, 1}, {2, 2, 3, 3}, {4, 4, 4, 4}}},
      {"A1 A1 A1:B2", {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sqref(c.text), c.rects) << c.text;
}

TEST(DataValidation, AttributesFormulasAndSource) {
  const std::string bare = R"(<dataValidation sqref="A1:A10 C3"/>)";
  const std::optional<DataValidationRule> r = parse_data_validation(bare);
  ASSERT_TRUE(r);
  // A missing type attribute reads as none, whereas an empty one stays an empty string, as the
  // last part of this test shows.
  EXPECT_EQ(r->validation_type, "none");
  EXPECT_EQ(r->sqref, (std::vector<CellRect>{{1, 1, 10, 1}, {3, 3, 3, 3}}));
  EXPECT_EQ(r->xml, bare);
  // The text fields are optionals, so this checks that they are absent, not that they are empty.
  // The full rule below has promptTitle="" and must give an empty string.
  EXPECT_FALSE(r->operator_ || r->formula1 || r->formula2 || r->prompt_title || r->prompt || r->error_style ||
               r->error_title || r->error);
  EXPECT_FALSE(r->allow_blank || r->show_input_message || r->show_error_message || r->sqref_changed);

  const std::string full =
      R"(<x:dataValidation type="list" operator="between" allowBlank="TRUE" showInputMessage="yes" )"
      R"(showErrorMessage="1" promptTitle="" prompt="a &amp; b" errorStyle="odd" errorTitle="T" error="E" )"
      R"(x:sqref="B2"><x:formula1>"a,b"</x:formula1><formula2></formula2></x:dataValidation>)";
  const std::optional<DataValidationRule> f = parse_data_validation(full);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->validation_type, "list");
  EXPECT_EQ(f->operator_, "between");
  EXPECT_TRUE(f->allow_blank);
  // TRUE and 1 count as true, but yes does not, so the flag stays false although the attribute is
  // present.
  EXPECT_FALSE(f->show_input_message);
  EXPECT_TRUE(f->show_error_message);
  EXPECT_EQ(f->prompt_title, "");
  EXPECT_EQ(f->prompt, "a & b");
  EXPECT_EQ(f->error_style, "odd");
  EXPECT_EQ(f->error_title, "T");
  EXPECT_EQ(f->error, "E");
  EXPECT_EQ(f->sqref, (std::vector<CellRect>{{2, 2, 2, 2}}));
  EXPECT_EQ(f->formula1, "\"a,b\"");
  EXPECT_FALSE(f->formula2);  // written with an end tag and nothing inside: absent, as if self-closing

  // A self-closing formula stays absent; an empty type stays empty; malformed markup keeps what was read.
  const std::optional<DataValidationRule> s =
      parse_data_validation(R"(<dataValidation type=""><formula1/><formula2>1</formula2><formula1>2<)");
  EXPECT_EQ(s->validation_type, "");
  // The later formula1 holding 2 is cut off before its end tag, so it does not fill the field
  // either. The complete formula2 between them is kept.
  EXPECT_FALSE(s->formula1);
  EXPECT_EQ(s->formula2, "1");
  // Without a dataValidation element there is no rule at all, so the result is empty instead of a
  // rule with default values.
  EXPECT_FALSE(parse_data_validation("<formula1>x</formula1>"));
}

TEST(DataValidation, ContainerAndExtensionList) {
  const std::string sheet =
      R"(<worksheet><dataValidations count="2"><dataValidation sqref="A1"/><dataValidation type="whole" )"
      R"(sqref="B1"><formula1>1</formula1></dataValidation></dataValidations></worksheet>)";
  const std::vector<DataValidationRule> rules = parse_data_validations(sheet);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].validation_type, "whole");
  EXPECT_EQ(rules[1].formula1, "1");
  EXPECT_TRUE(parse_data_validations("<worksheet/>").empty());

  // Only an extension-list container: its rules (ranges in a child element, no sqref attribute) are
  // records of the extension list, not the sheet's own rules.
  EXPECT_TRUE(parse_data_validations(
                  R"(<worksheet><extLst><x14:dataValidations><x14:dataValidation type="list"><x14:formula1><xm:f>S!A1</xm:f>)"
                  R"(</x14:formula1><xm:sqref>A1</xm:sqref></x14:dataValidation></x14:dataValidations></extLst></worksheet>)")
                  .empty());
}

TEST(ConditionalFormats, RangesAndFormulasOfEachBlock) {
  const std::string sheet =
      R"(<worksheet><conditionalFormatting sqref="A1:B2 D4"><cfRule type="colorScale"><colorScale>)"
      R"(<cfvo type="min"/><cfvo type="num" val='Lists!$A$1'/><cfvo type="max" val="9"/></colorScale></cfRule>)"
      R"(<cfRule type="expression"><formula>A1&lt;&gt;"x"</formula><formula/></cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref=""><cfRule/></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="A1:B2 D4"/>)"
      R"(<extLst><x14:conditionalFormatting><x14:cfRule><xm:f>C1</xm:f></x14:cfRule><xm:sqref>C1</xm:sqref>)"
      R"(</x14:conditionalFormatting></extLst></worksheet>)";
  const std::vector<CellRect> range{{1, 1, 2, 2}, {4, 4, 4, 4}};
  const std::vector<ConditionalFormat> formats = parse_conditional_formats(sheet);
  // The extension list's block, whose ranges are a child, is not one of the sheet's own.
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[0].sqref, range);
  // The val attributes and the formula elements of all rules in a block go into one list in
  // document order, with entities decoded. A cfvo without val and an empty formula add nothing,
  // which leaves three. Constants such as 9 are kept next to real references.
  EXPECT_EQ(formats[0].formulas, (std::vector<std::string>{"Lists!$A$1", "9", "A1<>\"x\""}));
  EXPECT_TRUE(formats[0].xml.starts_with("<conditionalFormatting sqref=\"A1:B2 D4\"><cfRule"));
  // A block with an empty sqref still makes a record, so the positions of the later blocks do not
  // move.
  EXPECT_TRUE(formats[1].sqref.empty());
  // The ranges equal those of the first block, yet the two blocks stay separate records.
  EXPECT_EQ(formats[2].sqref, range);
  EXPECT_TRUE(formats[2].formulas.empty());
}

}  // namespace
}  // namespace vorpane
