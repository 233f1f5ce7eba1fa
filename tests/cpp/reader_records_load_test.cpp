/*
 * Writes small workbooks to temporary files, loads them, and checks that sheet records and cell
 * formats survive the way into the VM's workbook model. Package entries are zipped into a file,
 * load_xlsx_file turns it into parsed sheets, and load_workbook_model moves those sheets into a
 * VmState; the last test takes both steps through open_workbook_for_vm. Parsed sheets have to be
 * inspected before they are moved. In the model, records are looked up by sheet key, "s" for the
 * sheet named S, and cells by parsed_cell_key(row, column).
 */
#include "reader/workbook_load.h"
#include "reader_test_util.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

using testing::make_zip;
using testing::TempFile;
using testing::workbook_entries;
using testing::ZipEntry;

constexpr char kRelBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The pieces are joined without escaping, so the arguments must not contain a single quote, an
// ampersand or an angle bracket.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id='" + id + "' Type='" + kRelBase + type + "' Target='" + target + "'/>";
}

// One sheet with four table references (a good table, a malformed part, a part without a usable
// table, an id without a relationship), a standalone autofilter, validations, conditional formats
// and a comments part.
std::vector<ZipEntry> records_package(const std::string& sheet_data = "<sheetData/>") {
  std::vector<ZipEntry> entries = workbook_entries({{"S",
      "<sheetPr codeName='Recs'/>" + sheet_data + "<autoFilter ref='A1:B5'><filterColumn colId='0'><filters><filter val='x'/></filters>"
      "</filterColumn></autoFilter><conditionalFormatting sqref='A1:A3'><cfRule type='expression'/>"
      "</conditionalFormatting><dataValidations count='1'><dataValidation type='list' sqref='C1:C9'>"
      "<formula1>\"a,b\"</formula1></dataValidation></dataValidations>"
      "<tableParts count='4'><tablePart r:id='rT1'/><tablePart r:id='rT2'/><tablePart r:id='rT3'/>"
      "<tablePart r:id='rT9'/><tablePart r:id='rT4'/></tableParts>"}});
  // Relative targets start from the folder of the sheet, so "../tables/table1.xml" becomes
  // xl/tables/table1.xml, while the leading slash of rT4 starts from the package root. The sheet
  // XML never mentions rC: the comments part is found through its relationship alone.
  entries.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                     "<Relationships>" + rel("rT1", "table", "../tables/table1.xml") +
                         rel("rT2", "table", "../tables/table2.xml") + rel("rT3", "table", "../tables/table3.xml") +
                         rel("rT4", "table", "/xl/tables/table4.xml") + rel("rC", "comments", "../comments1.xml") +
                         "</Relationships>"});
  entries.push_back({"xl/tables/table1.xml", "<table name='T1' ref='E1:F3'><tableColumn name='a'/></table>"});
  // The table element is never closed, so this part is not well-formed XML.
  entries.push_back({"xl/tables/table2.xml", "<table name='T2' ref='E1:F3'>"});
  // This part is well formed, but its range is the single cell E1. The lack of columns is not what
  // rules it out, since T4 below has none either and is kept.
  entries.push_back({"xl/tables/table3.xml", "<table name='T3' ref='E1'/>"});
  entries.push_back({"xl/tables/table4.xml", "<table name='T4' ref='H1:H3'/>"});
  // The same cell is listed twice on purpose; the loaded sheet must hold B2 once.
  entries.push_back({"xl/comments1.xml", "<comments><comment ref='B2'/><comment ref='B2'/></comments>"});
  return entries;
}

TEST(RecordsLoad, ReachTheLoadedSheet) {
  // A sheet large enough to be searched for its elements, and its cells' formats and styles looked
  // up, beside the parse and the cell stores, and a small one.
  std::string rows = "<sheetData>";
  int styled = 0;
  // Rows are added until the text passes 1 MiB by at least 1000 bytes, so the row count follows
  // from the text length. For that reason styled counts the cells as they are written, two a row,
  // and the later size checks use it.
  for (int r = 1; rows.size() < (1 << 20) + 1000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r='" + n + "'><c r='A" + n + "' s='1'><v>" + n + "</v></c><c r='B" + n + "' s='1'><v>1</v></c></row>";
    styled += 2;
  }
  rows += "</sheetData>";
  for (const std::string& sheet_data : {std::string("<sheetData/>"), rows}) {
    SCOPED_TRACE(sheet_data.size());
    // The empty sheet data is 12 characters long, so any limit between that and a megabyte would
    // tell the two inputs apart.
    const bool large = sheet_data.size() > 100;
    std::vector<ZipEntry> entries = records_package(sheet_data);
    entries.push_back({"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId='0'/><xf numFmtId='2'/></cellXfs></styleSheet>"});
    TempFile file("records.xlsx", make_zip(entries));
    Result<ParsedWorkbook> book = load_xlsx_file(file.path(), default_read_options());
    ASSERT_TRUE(book) << book.error();
    const LoadedSheet& s = book->sheets[0];
    EXPECT_EQ(s.code_name, "Recs");
    EXPECT_EQ(s.number_formats.size(), large ? static_cast<size_t>(styled) : 0u);
    // Three of the five references lead nowhere: a malformed part, an unusable table and an id
    // without a relationship. They are dropped without failing the load, and the remaining tables
    // keep the order of the sheet's references.
    ASSERT_EQ(s.tables.size(), 2u);
    EXPECT_EQ(s.tables[0].name, "T1");
    EXPECT_EQ(s.tables[0].part_path, "xl/tables/table1.xml");
    EXPECT_EQ(s.tables[1].name, "T4");
    EXPECT_EQ(s.tables[1].part_path, "xl/tables/table4.xml");
    ASSERT_TRUE(s.autofilter);
    // Rectangles are first row, first column, last row, last column, counted from 1, so A1:B5 is
    // {1, 1, 5, 2}.
    EXPECT_EQ(s.autofilter->ref, (CellRect{1, 1, 5, 2}));
    ASSERT_EQ(s.data_validations.size(), 1u);
    EXPECT_EQ(s.data_validations[0].formula1, "\"a,b\"");
    ASSERT_EQ(s.conditional_formats.size(), 1u);
    EXPECT_EQ(s.conditional_formats[0].sqref, (std::vector<CellRect>{{1, 1, 3, 1}}));
    EXPECT_EQ(s.comment_cells, (std::vector<CellAddress>{{2, 2}}));
    if (large) {
      // Cell B7 has style 1, whose numFmtId 2 is the built-in code "0.00".
      EXPECT_EQ(s.number_formats.at(parsed_cell_key(7, 2)), "0.00");
      VmState state = new_vm_state();
      // This moves the sheets out of the parsed workbook, and s refers to one of them, so nothing
      // may read s from here on.
      ASSERT_TRUE(load_workbook_model(state, std::move(book->sheets)));
      EXPECT_EQ(state.workbook.cell_style_indexes.at("s").size(), static_cast<size_t>(styled));
      EXPECT_EQ(state.workbook.cell_style_indexes.at("s").at(parsed_cell_key(9, 1)), 1u);
      EXPECT_EQ(state.workbook.resolved_number_formats.at("s").size(), static_cast<size_t>(styled));
      EXPECT_EQ(state.workbook.sheets.at("s").size(), static_cast<size_t>(styled));
    }
  }
}

TEST(RecordsLoad, FormatCodesLeftToTheModelMatchCodesResolvedByTheLoad) {
  // Cells of no format, a custom code and a built-in one, on a sheet small enough to resolve them on
  // the loading thread and on one large enough for a second thread.
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId='164' formatCode='0.000'/></numFmts><cellXfs><xf numFmtId='0'/>"
      "<xf numFmtId='164'/><xf numFmtId='14'/></cellXfs></styleSheet>";
  for (const int rows : {3, 12'000}) {
    SCOPED_TRACE(rows);
    std::string data = "<sheetData>";
    for (int r = 1; r <= rows; ++r) {
      const std::string n = std::to_string(r);
      // Column A cycles through styles 1, 2 and 0, column C always has style 2, and column D names
      // no style at all.
      data += "<row r='" + n + "'><c r='A" + n + "' s='" + std::to_string(r % 3) + "'><v>" + n + "</v></c><c r='C" + n +
              "' s='2'><v>1</v></c><c r='D" + n + "'><v>2</v></c></row>";
    }
    data += "</sheetData>";
    std::vector<ZipEntry> entries = workbook_entries({{"S", data}});
    entries.push_back({"xl/styles.xml", styles});
    TempFile file("deferred_formats.xlsx", make_zip(entries));
    Result<ParsedWorkbook> resolved = load_xlsx_file(file.path(), default_read_options());
    // The same file is loaded a second time with the format codes left open, so that filling them
    // in becomes the model's task. Both models must end up identical.
    Result<ParsedWorkbook> deferred = load_xlsx_file(file.path(), default_read_options(), CellFormatCodes::Deferred);
    ASSERT_TRUE(resolved && deferred);
    VmState a = new_vm_state();
    VmState b = new_vm_state();
    ASSERT_TRUE(load_workbook_model(a, std::move(resolved->sheets)));
    ASSERT_TRUE(load_workbook_model(b, std::move(deferred->sheets)));
    const auto& codes = b.workbook.resolved_number_formats.at("s");
    // Column C gives a code in every row and column A in all but every third, where style 0 has no
    // code. For 3 rows that is 3 + 3 - 1 = 5, and for 12000 rows it is 20000.
    EXPECT_EQ(codes.size(), static_cast<size_t>(rows + rows - rows / 3));
    EXPECT_EQ(codes.at(parsed_cell_key(1, 1)), "0.000");
    EXPECT_EQ(codes.at(parsed_cell_key(2, 3)), "m/d/yyyy");
    // Row 3 has style 3 % 3 = 0. A cell without a format code must be absent from the map, not
    // present with an empty text.
    EXPECT_FALSE(codes.contains(parsed_cell_key(3, 1)));
    EXPECT_TRUE(codes == a.workbook.resolved_number_formats.at("s"));
    EXPECT_TRUE(b.workbook.cell_style_indexes.at("s") == a.workbook.cell_style_indexes.at("s"));
  }
}

TEST(RecordsLoad, ModelTakesThemOver) {
  TempFile file("records_model.xlsx", make_zip(records_package()));
  VmState state = new_vm_state();
  ASSERT_TRUE(open_workbook_for_vm(state, file.path()));
  const WorkbookState& wb = state.workbook;
  const SheetKey key = sheet_key_of("S");
  ASSERT_TRUE(wb.sheet_tables.contains(key));
  EXPECT_EQ(wb.sheet_tables.at(key).size(), 2u);
  EXPECT_EQ(wb.autofilters.at(key).columns.size(), 1u);
  EXPECT_EQ(wb.sheet_validations.at(key).size(), 1u);
  EXPECT_EQ(wb.conditional_formats.at(key).size(), 1u);
  EXPECT_EQ(wb.comment_cells.at(key).size(), 1u);
  // The model keeps comment cells under the packed cell key, where the parsed sheet lists them as
  // addresses.
  EXPECT_TRUE(wb.comment_cells.at(key).contains(parsed_cell_key(2, 2)));

  // A sheet without any of them leaves the maps without an entry; without a relationships part the
  // table references are not followed.
  std::vector<ZipEntry> plain = workbook_entries({{"P", "<sheetData/><tableParts><tablePart r:id='x'/></tableParts>"}});
  TempFile bare("records_plain.xlsx", make_zip(plain));
  VmState fresh = new_vm_state();
  ASSERT_TRUE(open_workbook_for_vm(fresh, bare.path()));
  const SheetKey p = sheet_key_of("P");
  // The check uses contains() and not sizes, since an empty entry under the sheet's key would also
  // be wrong.
  EXPECT_FALSE(fresh.workbook.sheet_tables.contains(p) || fresh.workbook.autofilters.contains(p) ||
               fresh.workbook.sheet_validations.contains(p) || fresh.workbook.conditional_formats.contains(p) ||
               fresh.workbook.comment_cells.contains(p));
}

}  // namespace
}  // namespace vorpane
