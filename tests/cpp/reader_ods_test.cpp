/*
 * Checks how ODS content becomes loaded sheets, and how such a file travels through the general
 * load driver into a VM. Most tests pass a fragment of table markup through content() and
 * sheets_of(), which wrap and parse it, and read single cells back as text with at(). They cover
 * value types, repeat counts, the edges of the grid, merges and notes. The last test uses real zip
 * files and includes the ways in which a load or an open is refused.
 */
#include "reader/ods_content.h"
#include "reader/workbook_load.h"
#include "reader_test_util.h"
#include "vm/workbook_ops/workbook_open.h"
#include "vm/vm_state.h"  // new_vm_state

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

using testing::make_zip;
using testing::TempFile;

// The prefixes are bound to short made-up namespace URIs, so what these tests show rests on the
// prefixes and local names, not on the official URIs.
std::string content(const std::string& body) {
  return R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
         R"(<office:spreadsheet>)" + body + "</office:spreadsheet></office:body></office:document-content>";
}

// A parse failure is recorded but does not stop the test, and the result is then empty. Callers
// therefore assert the number of sheets before they index into it.
std::vector<LoadedSheet> sheets_of(const std::string& body) {
  Result<std::vector<LoadedSheet>> sheets = parse_ods_content(content(body));
  EXPECT_TRUE(sheets) << sheets.error();
  return sheets ? std::move(*sheets) : std::vector<LoadedSheet>{};
}

// Tells a cell that was not stored ("none") from one stored with a value, a difference many of the
// checks below depend on.
std::string at(const LoadedSheet& sheet, uint32_t row, uint32_t col) {
  const Value* v = sheet.cells.find(row, col);
  return v == nullptr ? "none" : value_debug_text(*v);
}

TEST(OdsContent, NamesAndValueTypes) {
  const std::vector<LoadedSheet> sheets = sheets_of(
      R"(<table:table><table:table-row>)"
      R"(<table:table-cell office:value-type="float" office:value="3"/>)"
      R"(<table:table-cell office:value-type="currency" office:value="2.5"/>)"
      R"(<table:table-cell office:value-type="percentage" office:value="1e3"/>)"
      R"(<table:table-cell office:value-type="float" office:value="1,5"/>)"
      R"(<table:table-cell office:value-type="float" office:value="9223372036854775808"/>)"
      R"(<table:table-cell office:value-type="boolean" office:boolean-value="TRUE"/>)"
      R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-01-01"><text:p>1/1</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>Hel<text:span>lo</text:span></text:p><text:p>)"
      R"(<text:s/>World</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p/><text:p></text:p></table:table-cell>)"
      R"(</table:table-row></table:table><table:table table:name="Empty"/><table:table table:name="Sales ΣQ1 ΟΔΟΣ"></table:table>)"
      R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)");
  // The row after the last table belongs to no sheet and adds none. A table without a name is
  // called Sheet1.
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Sheet1");
  EXPECT_EQ(sheets[1].name, "Empty");
  EXPECT_EQ(sheets[2].name, "Sales ΣQ1 ΟΔΟΣ");
  const LoadedSheet& s = sheets[0];
  EXPECT_EQ(at(s, 1, 1), "Integer(3)");
  EXPECT_EQ(at(s, 1, 2), "Float(2.5)");
  // A whole number becomes an Integer however it is written, so 1e3 gives 1000.
  EXPECT_EQ(at(s, 1, 3), "Integer(1000)");
  // A comma is not a decimal point here: the number does not parse and no cell is stored.
  EXPECT_EQ(at(s, 1, 4), "none");
  // The input is 2 to the power 63, one more than a signed 64-bit integer holds, and the result
  // stops at the largest such integer.
  EXPECT_EQ(at(s, 1, 5), "Integer(9223372036854775807)");
  // Just the lower-case spelling means true; "TRUE" is stored as false, not skipped.
  EXPECT_EQ(at(s, 1, 6), "Boolean(false)");
  EXPECT_EQ(at(s, 1, 7), "Boolean(true)");
  // The serial comes from the date-value attribute; the displayed 1/1 is ignored.
  EXPECT_EQ(at(s, 1, 8), "Integer(45292)");
  // Text inside a span joins its paragraph, paragraphs are separated by a line feed, and the s
  // element stands for a blank.
  EXPECT_EQ(at(s, 1, 9), "Str(\"Hello\\n World\")");
  // Two empty paragraphs still have the separator between them, so the cell holds a line feed and
  // is stored.
  EXPECT_EQ(at(s, 1, 10), "Str(\"\\n\")");
  // Ten cells were written and the one with the comma was dropped.
  EXPECT_EQ(s.cells.size(), 9u);
  EXPECT_TRUE(sheets[2].cells.empty());  // the row stands after the table's end
  // These fields come from the parts of an xlsx package and stay unset for ODS.
  EXPECT_FALSE(s.sheet_id || s.rel_id || s.part_path || s.state);
}

// Producers write equal neighbours once with a repeat count: every position they cover holds the value.
TEST(OdsContent, RepeatedCellsAndRowsAreExpanded) {
  const std::vector<LoadedSheet> sheets = sheets_of(
      R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="3">)"
      R"(<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="5"/>)"
      R"(<table:table-cell table:number-columns-repeated="4"/>)"
      R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="16384"/>)"
      R"(</table:table-row><table:table-row table:number-rows-repeated="0">)"
      R"(<table:table-cell table:number-columns-repeated="x" office:value-type="float" office:value="7"/>)"
      R"(<table:table-cell office:value-type="float" office:value="8"/></table:table-row></table:table>)");
  ASSERT_EQ(sheets.size(), 1u);
  const LoadedSheet& s = sheets[0];
  for (uint32_t row = 1; row <= 3; ++row) {
    EXPECT_EQ(at(s, row, 1), "Integer(5)") << row;
    EXPECT_EQ(at(s, row, 2), "Integer(5)") << row;
    // The four repeated cells without a value fill columns 3 to 6. They store nothing but still
    // move the text on to column 7.
    EXPECT_EQ(at(s, row, 3), "none");
    EXPECT_EQ(at(s, row, 7), "Str(\"x\")") << row;
  }
  // The row is 3 + 1000000 + 1: empty rows advance the position without being stored. A row repeat
  // of 0 and a column repeat of "x" both count as one.
  EXPECT_EQ(at(s, 1000004, 1), "Integer(7)");
  EXPECT_EQ(at(s, 1000004, 2), "Integer(8)");
  // Three rows of three values, plus the two in the last row.
  EXPECT_EQ(s.cells.size(), 11u);
}

TEST(OdsContent, RepetitionStopsAtTheGridAndTheCellLimit) {
  // A value repeated past the last column and row is kept only inside the sheet.
  const std::vector<LoadedSheet> edge = sheets_of(
      R"(<table:table><table:table-row table:number-rows-repeated="1048575"/>)"
      R"(<table:table-row table:number-rows-repeated="4294967295"><table:table-cell table:number-columns-repeated="16383"/>)"
      R"(<table:table-cell table:number-columns-repeated="4294967295" office:value-type="float" office:value="1"/>)"
      R"(<table:table-cell table:number-columns-spanned="2" office:value-type="float" office:value="2"/>)"
      R"(</table:table-row><table:table-row><table:table-cell office:value-type="float" office:value="3"/>)"
      R"(</table:table-row></table:table>)");
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_EQ(edge[0].cells.size(), 1u);
  EXPECT_EQ(at(edge[0], 1048576, 16384), "Integer(1)");
  // The spanned cell lies past the last column, so its merge is dropped with it.
  EXPECT_TRUE(edge[0].merged_ranges.empty());

  // A hostile file fails before its copies are made, with the sheet limit's message.
  const Result<std::vector<LoadedSheet>> hostile = parse_ods_content(content(
      R"(<table:table table:name="Big"><table:table-row table:number-rows-repeated="1048576">)"
      R"(<table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="1"/>)"
      R"(</table:table-row></table:table>)"));
  ASSERT_FALSE(hostile);
  // The count is 1048576 rows times 16384 columns, worked out from the repeat counts.
  EXPECT_EQ(hostile.error(), "sheet has too many cells: Big (17179869184; maximum is 5000000, raise it with load_workbook(max_cells_per_sheet=...))");
}

TEST(OdsContent, SpansCoveredCellsAndAnnotations) {
  const std::vector<LoadedSheet> sheets = sheets_of(
      R"(<table:table><table:table-row/><table:table-row><table:table-cell table:number-columns-repeated="2"/>)"
      R"(<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="3" )"
      R"(office:value-type="string"><office:annotation><dc:creator>me</dc:creator><text:p>note</text:p>)"
      R"(</office:annotation><text:p>Total</text:p></table:table-cell>)"
      R"(<table:covered-table-cell table:number-columns-spanned="5" office:value-type="float" office:value="4"/>)"
      R"(<table:table-cell table:number-columns-spanned="0" table:number-rows-spanned="3"/>)"
      R"(<table:table-cell office:value-type="string"><office:annotation><text:p>only a note</text:p>)"
      R"(</office:annotation></table:table-cell></table:table-row></table:table>)");
  ASSERT_EQ(sheets.size(), 1u);
  const LoadedSheet& s = sheets[0];
  EXPECT_EQ(at(s, 2, 3), "Str(\"Total\")");
  // A covered cell keeps its value, but its own span is ignored and gives no merge.
  EXPECT_EQ(at(s, 2, 4), "Integer(4)");
  // A note is not cell text, so a cell holding nothing else has no value.
  EXPECT_EQ(at(s, 2, 6), "none");
  // Each rectangle is first row, first column, last row, last column. C2 spans 2 columns and 3
  // rows, so it ends at D4. In E2 a column span of 0 counts as one, which leaves E2 to E4.
  EXPECT_EQ(s.merged_ranges, (std::vector<CellRect>{{2, 3, 4, 4}, {2, 5, 4, 5}}));
}

TEST(OdsLoad, DriverAndModel) {
  const std::string body =
      R"(<table:table table:name="Data"><table:table-row table:number-rows-repeated="2">)"
      R"(<table:table-cell table:number-columns-repeated="3" office:value-type="float" office:value="5"/>)"
      R"(</table:table-row></table:table><table:table table:name="Empty"/>)";
  // The upper-case extension is deliberate: it has to be recognised as .ods by the general entry
  // point.
  TempFile file("book.ODS", make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                      {"content.xml", content(body)}}));
  Result<ParsedWorkbook> parsed = load_workbook_file(file.path(), default_read_options());
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->sheets.size(), 2u);
  EXPECT_EQ(parsed->sheets[0].cells.size(), 6u);
  EXPECT_EQ(load_xlsx_file(file.path(), default_read_options()).error(), kMsgUnsupportedExtension);

  VmState state = new_vm_state();
  Result<std::vector<SheetKey>> keys = open_workbook_for_vm(state, file.path());
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(keys->size(), 2u);

  // The table is never closed, so the end tag that follows does not match.
  TempFile malformed("bad.ods", make_zip({{"content.xml", content("<table:table>")}}));
  EXPECT_FALSE(load_workbook_file(malformed.path(), default_read_options()));
  TempFile missing("missing.ods", make_zip({{"mimetype", "x"}}));
  EXPECT_EQ(load_workbook_file(missing.path(), default_read_options()).error(),
            "content.xml: specified file not found in archive");
  TempFile no_tables("none.ods", make_zip({{"content.xml", content("")}}));
  // The content parses, but the result has no sheets, which opening into a VM refuses. The VM is
  // the one already loaded above.
  EXPECT_EQ(open_workbook_for_vm(state, no_tables.path()).error(), "workbook has no sheets");
}

}  // namespace
}  // namespace vorpane
