/*
 * Feeds small XML snippets to parse_filter_column, parse_autofilter_element and parse_table_part
 * and compares the parsed values with what the reader is expected to keep. The tests go from a
 * single filter column, through a worksheet filter, to a whole table part, whose results carry
 * lists of such columns. An empty optional means that the input as a whole was unusable, while
 * smaller defects fall back to a default or drop just the faulty piece. The tests share no state
 * and can run in any order.
 */
#include "reader/filter_column.h"
#include "reader/table_part.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

TEST(FilterColumn, CriteriaAndButtons) {
  struct Case {
    std::string xml;
    FilterCriteria criteria;
  };
  // A filter element without val adds nothing, so the first case yields two values from three
  // elements. Top10Criteria holds value, top and percent: an unreadable val gives 0, and top="0"
  // turns top off while top="false" leaves it on. Where top10 and customFilter both occur, top10
  // decides. Date parts are not range-checked, so month 13 stays; year -1 is kept, month -1
  // becomes empty, and "+5" reads as 5.
  const Case cases[] = {
      {R"(<filterColumn colId="2"><filters><filter val="a"/><filter val="b"/><filter/></filters></filterColumn>)",
       ValuesCriteria{{"a", "b"}}},
      // Blanks win over values.
      {R"(<filterColumn colId="2"><filters blank="1"><filter val="a"/></filters></filterColumn>)", BlankCriteria{}},
      {R"(<filterColumn colId="2"><customFilters and="1"><customFilter operator="greaterThan" val="5"/>)"
       R"(<customFilter operator="lessThan" val="10"/></customFilters></filterColumn>)",
       CustomCriteria{"greaterThan", "5", "lessThan", "10", true}},
      // "and" must be exactly 1; a missing operator is "equal"; a third condition is dropped.
      {R"(<filterColumn colId="2"><customFilters and="true"><customFilter val="x"/><customFilter/>)"
       R"(<customFilter operator="notEqual" val="z"/></customFilters></filterColumn>)",
       CustomCriteria{"equal", "x", "equal", "", false}},
      // Without a customFilters element the conditions are joined by and.
      {R"(<filterColumn colId="2"><customFilter operator="lessThan" val="3"/></filterColumn>)",
       CustomCriteria{"lessThan", "3", std::nullopt, std::nullopt, true}},
      {R"(<filterColumn colId="2"><top10 percent="1" val="10"/></filterColumn>)", Top10Criteria{10, true, true}},
      {R"(<filterColumn colId="2"><top10 top="false" val="x"/></filterColumn>)", Top10Criteria{0, true, false}},
      {R"(<filterColumn colId="2"><top10 top="0" val="3"/><customFilter val="1"/></filterColumn>)",
       Top10Criteria{3, false, false}},
      {R"(<filterColumn colId="2"><filters><filter val="v"/><dateGroupItem year="2024" month="13" )"
       R"(dateTimeGrouping="month"/><dateGroupItem year="-1" month="-1" day="+5"/></filters></filterColumn>)",
       DateGroupCriteria{{DateGroupItem{"month", 2024, 13, {}, {}, {}, {}},
                          DateGroupItem{"", -1, std::nullopt, 5, {}, {}, {}}}}},
  };
  // Every case uses colId 2 and sets no button attributes, so the loop can expect the same offset
  // and button defaults throughout. A new case must do likewise.
  for (const Case& c : cases) {
    const std::optional<FilterColumn> column = parse_filter_column(c.xml);
    // Stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(column) << c.xml;
    EXPECT_EQ(column->criteria, c.criteria) << c.xml;
    EXPECT_EQ(column->col_offset, 2u);
    EXPECT_FALSE(column->hidden_button);
    EXPECT_TRUE(column->show_button);
    EXPECT_EQ(column->source_xml, c.xml);
    EXPECT_FALSE(column->offset_changed);
  }

  // The value filter keeps the column usable; without a criterion the result would be empty and
  // the dereferences below would be invalid.
  const auto buttons = [](const std::string& attributes) {
    return parse_filter_column("<filterColumn colId=\"0\" " + attributes + "><filters><filter val=\"a\"/></filters></filterColumn>");
  };
  // The flags are compared with digits, not read as general booleans: "true" does not hide the
  // button, and "false" does not stop it from being shown.
  EXPECT_TRUE(buttons(R"(hiddenButton="1")")->hidden_button);
  EXPECT_FALSE(buttons(R"(hiddenButton="true")")->hidden_button);
  EXPECT_FALSE(buttons(R"(showButton="0")")->show_button);
  EXPECT_TRUE(buttons(R"(showButton="false")")->show_button);

  // Unusable: no colId, a negative one, or no criterion the reader knows.
  for (const char* xml : {R"(<filterColumn><filters><filter val="a"/></filters></filterColumn>)",
                          R"(<filterColumn colId="-1"><filters><filter val="a"/></filters></filterColumn>)",
                          R"(<filterColumn colId="1"><dynamicFilter type="today"/></filterColumn>)", ""}) {
    EXPECT_FALSE(parse_filter_column(xml)) << xml;
  }
}

TEST(FilterColumn, WorksheetAutoFilter) {
  // The element is found despite its x: prefix, and the entity in val is decoded to a plain
  // ampersand.
  const std::string sheet =
      R"(<worksheet><sheetData/><x:autoFilter ref="A1:C9"><filterColumn colId="1"><dynamicFilter/></filterColumn>)"
      R"(<filterColumn colId="2"><filters><filter val="&amp;"/></filters></filterColumn></x:autoFilter></worksheet>)";
  const std::optional<AutoFilter> filter = parse_autofilter_element(sheet);
  ASSERT_TRUE(filter);
  // CellRect lists first row, first column, last row, last column, counted from 1, so A1:C9 is 1,
  // 1, 9, 3.
  EXPECT_EQ(filter->ref, (CellRect{1, 1, 9, 3}));
  // The dynamicFilter column is dropped without rejecting the whole filter. An index into columns
  // is therefore not a column offset: entry 0 here has offset 2.
  ASSERT_EQ(filter->columns.size(), 1u);
  EXPECT_EQ(filter->columns[0].col_offset, 2u);
  EXPECT_EQ(filter->columns[0].criteria, FilterCriteria{ValuesCriteria{{"&"}}});

  // A single cell does not count as a range, so the filter is rejected although its column is
  // usable.
  EXPECT_FALSE(parse_autofilter_element(R"(<worksheet><autoFilter ref="A1"><filterColumn colId="0"><filters )"
                                        R"(blank="1"/></filterColumn></autoFilter></worksheet>)"));
  EXPECT_FALSE(parse_autofilter_element("<worksheet><autoFilter/></worksheet>"));
  EXPECT_FALSE(parse_autofilter_element("<worksheet/>"));
}

TEST(TablePart, AttributesColumnsAndFilter) {
  const std::optional<TableDef> t = parse_table_part(
      R"(<table xmlns="x" id="1" name="T1" ref="A1:C4" totalsRowShown="0"><autoFilter ref="A1:C3">)"
      R"(<filterColumn colId="1"><filters><filter val="x"/></filters></filterColumn></autoFilter>)"
      R"(<tableColumns count="3"><tableColumn id="3" name="Qty"/><tableColumn id="2"><calculatedColumnFormula>)"
      R"( [@Qty]&amp;"a" </calculatedColumnFormula></tableColumn><tableColumn name="Sum" totalsRowFunction="sum" )"
      R"(totalsRowLabel="Total"></tableColumn></tableColumns><tableStyleInfo name="TableStyleMedium2"/></table>)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "T1");
  // Without a displayName attribute, the name is used.
  EXPECT_EQ(t->display_name, "T1");
  EXPECT_EQ(t->ref, (CellRect{1, 1, 4, 3}));
  // Neither count is given in the XML: a table has one header row and no totals row by default.
  EXPECT_EQ(t->header_row_count, 1u);
  EXPECT_EQ(t->totals_row_count, 0u);
  EXPECT_FALSE(t->totals_row_shown);
  EXPECT_EQ(t->style_name, "TableStyleMedium2");
  // The filter keeps its own range, here one row shorter than the table's A1:C4.
  EXPECT_EQ(t->auto_filter_ref, (CellRect{1, 1, 3, 3}));
  ASSERT_EQ(t->autofilter_columns.size(), 1u);
  EXPECT_EQ(t->autofilter_columns[0].col_offset, 1u);
  // Columns stay in document order, not id order, and ids are text. A missing name becomes an
  // empty string, other missing attributes stay unset, and the formula keeps its outer spaces.
  const std::vector<TableColumn> columns{
      {"3", "Qty", std::nullopt, std::nullopt, std::nullopt},
      {"2", "", std::nullopt, std::nullopt, R"( [@Qty]&"a" )"},
      {std::nullopt, "Sum", "sum", "Total", std::nullopt},
  };
  EXPECT_EQ(t->columns, columns);
  // The parser receives only the XML text, so it has no path to fill in.
  EXPECT_TRUE(t->part_path.empty());
}

TEST(TablePart, LenientRules) {
  const auto table = [](const std::string& xml) { return parse_table_part(xml); };
  // totalsRowShown spellings; unusable counts take their defaults.
  for (const auto& [value, shown] : {std::pair{"1", true}, {"true", true}, {"TRUE", true}, {"True", false},
                                     {"false", false}, {"0", false}}) {
    // Case matters: "TRUE" is accepted but "True" is not.
    EXPECT_EQ(table(std::string(R"(<table name="T" ref="A1:B2" totalsRowShown=")") + value + "\"/>")->totals_row_shown,
              shown)
        << value;
  }
  const std::optional<TableDef> counts =
      table(R"(<table name="T" displayName="Shown" ref="C4:A1" headerRowCount="x" totalsRowCount="2"/>)");
  EXPECT_EQ(counts->display_name, "Shown");
  // C4:A1 gives row 4, column 3 first, so code using ref cannot assume that the first corner is
  // the upper left.
  EXPECT_EQ(counts->ref, (CellRect{4, 3, 1, 1}));  // kept as written
  EXPECT_EQ(counts->header_row_count, 1u);
  EXPECT_EQ(counts->totals_row_count, 2u);

  EXPECT_FALSE(table(R"(<table name="T" ref="A1"/>)"));
  EXPECT_FALSE(table(R"(<tableColumn name="x"/>)"));
  // A later style without a name clears the earlier one; a filter without a usable ref keeps no columns.
  const std::optional<TableDef> t = table(
      R"(<table name="T" ref="A1:B2"><autoFilter><filterColumn colId="0"><filters blank="1"/></filterColumn>)"
      R"(</autoFilter><tableStyleInfo name="S"/><tableStyleInfo showRowStripes="1"/></table>)");
  EXPECT_FALSE(t->style_name);
  EXPECT_FALSE(t->auto_filter_ref);
  // The blank criterion is valid by itself; the column goes because its autoFilter has no ref.
  EXPECT_TRUE(t->autofilter_columns.empty());
  // Two table elements: the second, with the columns after it.
  const std::optional<TableDef> two = table(
      R"(<x><table name="A" ref="A1:B2"><tableColumn name="a"/></table><table name="B" ref="A1:B2">)"
      R"(<tableColumn name="b"/></table></x>)");
  EXPECT_EQ(two->name, "B");
  // Column "a", read before the second table began, must not leak into the result.
  ASSERT_EQ(two->columns.size(), 1u);
  EXPECT_EQ(two->columns[0].name, "b");
}

}  // namespace
}  // namespace vorpane
