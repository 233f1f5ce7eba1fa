/*
 * Checks that ranges stored outside the cells of a worksheet survive a load and a save.
 * parse_range_records turns protected ranges and known extensions into records, and
 * carried_range_records puts those records back into the source text. Its last argument says
 * whether the cells are still where the source had them: if so, the source elements return as they
 * were, otherwise changed records are rewritten and extensions without records are dropped. Both
 * directions need the same sheet text, since the records hold only ranges and formulas, not the
 * markup around them.
 */
#include "reader/range_records.h"
#include "writer/range_records_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// The second extension has a uri the reader does not know, and its ref names a cell that no record
// follows.
constexpr char kSheet[] =
    "<worksheet><sheetData/>"
    "<protectedRanges><protectedRange sqref=\"A1:B2\" name=\"p\"/></protectedRanges>"
    "<extLst><ext uri=\"{78c0d931-6437-407D-A8EE-F0AAD7539E65}\" xmlns:x14=\"x\"><x14:conditionalFormattings>"
    "<x14:conditionalFormatting xmlns:xm=\"m\"><x14:cfRule type=\"expression\"><xm:f>A1&lt;S!$B$1</xm:f>"
    "</x14:cfRule><xm:sqref>A1:A5</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>"
    "<ext uri=\"{other}\"><x:thing ref=\"A1\"/></ext></extLst></worksheet>";

// The load reads each record where the save puts it back; the uri is matched without regard to case.
TEST(RangeRecords, ReadFromTheirElements) {
  const std::vector<SheetRangeRecord> records = parse_range_records(kSheet);
  // Stops the test here on a wrong count, because the lines below index both records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, RangeRecordKind::ProtectedRange);
  EXPECT_EQ(records[0].sqref, (std::vector<CellRect>{{1, 1, 2, 2}}));
  EXPECT_TRUE(records[0].formulas.empty());
  EXPECT_EQ(records[1].kind, RangeRecordKind::ExtConditionalFormat);
  EXPECT_EQ(records[1].source_index, 1u);
  // A1:A5 shows the order of the four numbers: first row, first column, last row, last column,
  // counted from 1.
  EXPECT_EQ(records[1].sqref, (std::vector<CellRect>{{1, 1, 5, 1}}));
  // Formulas are held unescaped, so the less-than reference of the source is a plain character
  // here.
  EXPECT_EQ(records[1].formulas, std::vector<std::string>{"A1<S!$B$1"});
}

TEST(RangeRecords, WrittenBackEscapedAndMoved) {
  std::vector<SheetRangeRecord> records = parse_range_records(kSheet);
  const CarriedRangeRecords same = carried_range_records(kSheet, records, true);
  const std::string_view sheet(kSheet);
  EXPECT_EQ(same.protected_ranges, sheet.substr(sheet.find("<protectedRanges>"),
                                                sheet.find("<extLst>") - sheet.find("<protectedRanges>")));
  EXPECT_EQ(same.ext_lst, sheet.substr(sheet.find("<extLst>"), sheet.find("</worksheet>") - sheet.find("<extLst>")));

  // Two rectangles become one sqref separated by a space: rows 3 to 4 of columns 1 to 2 give
  // A3:B4, and the single cell in row 9, column 9 gives I9 without a colon.
  records[0].sqref = {{3, 1, 4, 2}, {9, 9, 9, 9}};
  records[0].sqref_changed = true;
  records[1].sqref = {{2, 1, 6, 1}};
  records[1].sqref_changed = true;
  records[1].formulas = {"A2<\"a&b\"&'S 2'!$B$1"};
  records[1].formulas_changed = true;
  // With false, the unknown extension disappears although no record of it changed.
  const CarriedRangeRecords moved = carried_range_records(kSheet, records, false);
  EXPECT_EQ(moved.protected_ranges, "<protectedRanges><protectedRange sqref=\"A3:B4 I9\" name=\"p\"/></protectedRanges>");
  EXPECT_EQ(moved.ext_lst,
            "<extLst><ext uri=\"{78c0d931-6437-407D-A8EE-F0AAD7539E65}\" xmlns:x14=\"x\"><x14:conditionalFormattings>"
            "<x14:conditionalFormatting xmlns:xm=\"m\"><x14:cfRule type=\"expression\">"
            "<xm:f>A2&lt;&quot;a&amp;b&quot;&amp;&apos;S 2&apos;!$B$1</xm:f></x14:cfRule><xm:sqref>A2:A6</xm:sqref>"
            "</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>");

  // Every record gone: the containers go, and the list with its last extension.
  const CarriedRangeRecords none = carried_range_records(kSheet, {}, false);
  // An absent value, not an empty element, is expected for both containers.
  EXPECT_EQ(none.protected_ranges, std::nullopt);
  EXPECT_EQ(none.ext_lst, std::nullopt);
}

// A sparkline group with a date axis names cells no record holds: its extension is not followed,
// kept only while no cell has moved, as any extension the save does not know.
TEST(RangeRecords, DateAxisGroupsAreNotFollowed) {
  const std::string sheet =
      "<worksheet><extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups>"
      "<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>S!A1:B1</xm:f><xm:sqref>C1</xm:sqref>"
      "</x14:sparkline></x14:sparklines></x14:sparklineGroup>"
      "<x14:sparklineGroup dateAxis=\"1\"><xm:f>S!A9:B9</xm:f><x14:sparklines><x14:sparkline><xm:f>S!A2:B2</xm:f>"
      "<xm:sqref>C2</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
      "</x14:sparklineGroups></ext></extLst></worksheet>";
  const std::vector<SheetRangeRecord> records = parse_range_records(sheet);
  // Even the first group, which has no date axis, yields no record: one such group rules out the
  // whole extension.
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(carried_range_records(sheet, records, true).ext_lst);
  EXPECT_EQ(carried_range_records(sheet, records, false).ext_lst, std::nullopt);
}

}  // namespace
}  // namespace vorpane
