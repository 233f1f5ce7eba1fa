// The autoFilter, filterColumn and dataValidations elements as the worksheet writer writes them.
#include "vm/vm_state.h"
#include "writer/autofilter_xml.h"
#include "writer/data_validation_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// Leaves source_xml unset, so a column made here is written from its criteria and offset, not from
// a text read earlier.
FilterColumn column(FilterCriteria criteria, uint32_t offset = 0) {
  FilterColumn c;
  c.criteria = std::move(criteria);
  c.col_offset = offset;
  return c;
}

TEST(FilterColumnXml, CriteriaKinds) {
  // The plain blank column in the first case shows neither button attribute; they appear here
  // because both flags are changed.
  FilterColumn buttons = column(BlankCriteria{}, 2);
  buttons.hidden_button = true;
  buttons.show_button = false;
  // Fields left out of an item are left out of the element too: this one gives a month and no
  // year.
  DateGroupItem month{.grouping = "month", .month = 1};
  // The year is held unsigned but written as a signed 32-bit number: -5 is stored as 4294967291
  // and comes out as "-5".
  DateGroupItem full{.grouping = "second", .year = static_cast<uint32_t>(-5), .month = 2, .day = 3, .hour = 4,
                     .minute = 5, .second = 6};
  // Some cases pin down edges. An empty value list still gives an open and a close tag. A second
  // custom operator without a value is dropped, though its "lessThan" is set. Top10Criteria takes
  // value, top, percent in that order, and a whole number is written without a decimal point.
  const std::pair<FilterColumn, std::string> cases[] = {
      {column(BlankCriteria{}), "<filterColumn colId=\"0\"><filters blank=\"1\"/></filterColumn>"},
      {buttons, "<filterColumn colId=\"2\" hiddenButton=\"1\" showButton=\"0\"><filters blank=\"1\"/></filterColumn>"},
      {column(ValuesCriteria{{"a&b", "c"}}),
       "<filterColumn colId=\"0\"><filters><filter val=\"a&amp;b\"/><filter val=\"c\"/></filters></filterColumn>"},
      {column(ValuesCriteria{}), "<filterColumn colId=\"0\"><filters></filters></filterColumn>"},
      {column(CustomCriteria{"greaterThan", "5", "lessThan", std::nullopt, false}),
       "<filterColumn colId=\"0\"><customFilters and=\"0\"><customFilter operator=\"greaterThan\" val=\"5\"/>"
       "</customFilters></filterColumn>"},
      {column(CustomCriteria{"greaterThan", "5", "lessThan", "<9", true}),
       "<filterColumn colId=\"0\"><customFilters and=\"1\"><customFilter operator=\"greaterThan\" val=\"5\"/>"
       "<customFilter operator=\"lessThan\" val=\"&lt;9\"/></customFilters></filterColumn>"},
      {column(Top10Criteria{12.5, false, true}),
       "<filterColumn colId=\"0\"><top10 top=\"0\" percent=\"1\" val=\"12.5\"/></filterColumn>"},
      {column(Top10Criteria{10, true, false}),
       "<filterColumn colId=\"0\"><top10 top=\"1\" percent=\"0\" val=\"10\"/></filterColumn>"},
      {column(DateGroupCriteria{{month, full}}),
       "<filterColumn colId=\"0\"><filters calendarType=\"gregorian\"><dateGroupItem month=\"1\" "
       "dateTimeGrouping=\"month\"/><dateGroupItem year=\"-5\" month=\"2\" day=\"3\" hour=\"4\" minute=\"5\" "
       "second=\"6\" dateTimeGrouping=\"second\"/></filters></filterColumn>"},
  };
  for (const auto& [c, xml] : cases) EXPECT_EQ(write_filter_column_xml(c), xml);
}

TEST(FilterColumnXml, SourceTextsKeptUnlessStale) {
  FilterColumn kept = column(BlankCriteria{}, 4);
  // The source deliberately disagrees with the model: colId 1 against offset 4, a value filter
  // against blank criteria, plus a double space and single quotes. Whichever side a result came
  // from can be read off it.
  kept.source_xml = "<filterColumn  colId='1'><filters><filter val=\"x\"/></filters></filterColumn>";
  FilterColumn moved = kept;
  // The flag, not a comparison of colId with the offset, marks a source as stale. Without it the
  // text goes out as it was, even with colId 1. With it only the id is renewed to 4; the filter
  // for "x" still comes from the source, not from the blank criteria.
  moved.offset_changed = true;
  const FilterColumn edited = column(BlankCriteria{}, 3);
  EXPECT_EQ(filter_columns_xml(std::vector{kept, moved, edited}),
            *kept.source_xml + "<filterColumn colId=\"4\"><filters><filter val=\"x\"/></filters></filterColumn>" +
                "<filterColumn colId=\"3\"><filters blank=\"1\"/></filterColumn>");
  // Regenerating ignores the source even when it is not stale, so the blank criteria of the model
  // appear.
  EXPECT_EQ(regenerate_filter_columns_xml(std::vector{kept}),
            "<filterColumn colId=\"4\"><filters blank=\"1\"/></filterColumn>");
}

TEST(AutoFilterXml, KeptAttributesAndRefLast) {
  const std::string cols = "<filterColumn colId=\"0\"><filters blank=\"1\"/></filterColumn>";
  // Source element, column markup, expected result. From the source only the other attributes
  // survive: its ref gives way to the new one, written last, and its own filterColumn children are
  // dropped even when no columns are passed. A prefixed element, or a longer name such as
  // autoFilterX, hands over no attributes.
  const std::tuple<std::optional<std::string>, std::string, std::string> cases[] = {
      {std::nullopt, "", "<autoFilter ref=\"A1:C9\"/>"},
      {std::nullopt, cols, "<autoFilter ref=\"A1:C9\">" + cols + "</autoFilter>"},
      {"<autoFilter ref=\"A1:B2\" xr:uid='{X}'><filterColumn colId=\"1\"/></autoFilter>", "",
       "<autoFilter xr:uid=\"{X}\" ref=\"A1:C9\"/>"},
      {"<autoFilter ref=\"A1:B2\" xr:uid=\"{X}\" />", cols,
       "<autoFilter xr:uid=\"{X}\" ref=\"A1:C9\">" + cols + "</autoFilter>"},
      {"<x:autoFilter ref=\"A1:B2\" a=\"1\"/>", "", "<autoFilter ref=\"A1:C9\"/>"},
      {"<autoFilterX a=\"1\"/>", "", "<autoFilter ref=\"A1:C9\"/>"},
  };
  for (const auto& [source, columns, xml] : cases) {
    // The view points into the string held by cases, which outlives the call.
    EXPECT_EQ(write_autofilter_xml(source ? std::optional<std::string_view>(*source) : std::nullopt, "A1:C9", columns),
              xml);
  }
}

TEST(AutoFilterXml, SheetAutofilterFromTheModel) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  // A sheet without a filter in the model gives no element at all, rather than an empty one.
  EXPECT_FALSE(sheet_autofilter_xml(wb, "sheet1", std::nullopt));
  // The range counts rows and columns from 1, so {2, 2, 2, 2} is B2. A single cell is still
  // written with both ends, as B2:B2.
  wb.autofilters["sheet1"] = AutoFilter{{2, 2, 2, 2}, {column(BlankCriteria{}, 0)}};
  EXPECT_EQ(sheet_autofilter_xml(wb, "sheet1", std::nullopt),
            "<autoFilter ref=\"B2:B2\"><filterColumn colId=\"0\"><filters blank=\"1\"/></filterColumn></autoFilter>");
}

TEST(DataValidationsXml, RulesCountAndKeptAttributes) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  const std::string source = "<dataValidations count=\"3\" xr:a=\"1\"><dataValidation sqref=\"Z1\"/></dataValidations>";
  // The model decides whether there is anything to write: with no rules for the sheet, the three
  // counted in the source do not bring the element back.
  EXPECT_FALSE(write_data_validations_xml(wb, "sheet1", source));
  DataValidationRule read;
  // Rectangles of first row, first column, last row, last column: A2:A3 and E5. The text below
  // says A3:A4 instead, so the output tells whether the ranges or the text were used.
  read.sqref = {{2, 1, 3, 1}, {5, 5, 5, 5}};
  read.xml = "<dataValidation type='list' sqref=\"A3:A4 E5\"><formula1>$B$1:$B$3</formula1></dataValidation>";
  DataValidationRule moved = read;
  // Makes the writer renew sqref from the ranges, giving "A2:A3 E5", where a single cell is
  // written without a colon. The type and the formula still come from the text.
  moved.sqref_changed = true;
  // Read from a worksheet extension list: its prefix is bound only there, so it is never written here.
  DataValidationRule extension = read;
  extension.xml = "<x14:dataValidation type=\"list\"><x14:formula1/></x14:dataValidation>";
  wb.sheet_validations["sheet1"] = {extension, read, moved};
  // The count is that of the rules written, 2, neither the 3 in the source nor the 3 in the model.
  // The unchanged rule keeps its text, single quotes included, and the source's other attribute
  // stays ahead of count.
  EXPECT_EQ(write_data_validations_xml(wb, "sheet1", source),
            "<dataValidations xr:a=\"1\" count=\"2\">" + read.xml +
                "<dataValidation type=\"list\" sqref=\"A2:A3 E5\"><formula1>$B$1:$B$3</formula1></dataValidation>"
                "</dataValidations>");
  // The opening tag is 27 characters long, so the comparison ends at its closing bracket and shows
  // that no other attribute is there.
  EXPECT_EQ(write_data_validations_xml(wb, "sheet1", std::nullopt).value().substr(0, 27),
            "<dataValidations count=\"2\">");
  // When no rule is left to write, the whole element goes, not just its contents.
  wb.sheet_validations["sheet1"] = {extension};
  EXPECT_FALSE(write_data_validations_xml(wb, "sheet1", source));
  // The name has to end in a space, a tab, a slash or a bracket: the plural and a text that stops
  // right after the name are refused. In the last form sqref is a child element, not an attribute,
  // which does not count.
  const std::pair<std::string, bool> forms[] = {{"<dataValidation/>", true},      {"<dataValidation>", true},
                                                {"<dataValidation\ttype=\"a\"/>", true}, {"<dataValidations/>", false},
                                                {"<x14:dataValidation/>", false}, {"<dataValidation", false},
                                                // A prefixed part's own rule holds its ranges in sqref.
                                                {"<x:dataValidation type=\"a\" sqref=\"A1\"/>", true},
                                                {"<x14:dataValidation type=\"list\"><xm:sqref>A1</xm:sqref>", false}};
  for (const auto& [xml, main] : forms) EXPECT_EQ(is_main_validation_element(xml), main) << xml;
}

}  // namespace
}  // namespace vorpane
