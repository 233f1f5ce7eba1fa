// The ODS content: cells outside the grid refused, values the Python API cannot store, the cells
// of all the sheets within what a load reads, and the package bytes.
#include "reader/ods_content.h"
#include "reader/package_archive.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"
#include "writer/ods_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace vorpane {
namespace {

SheetCells& sheet(VmState& state, const char* key) { return state.workbook.sheets[key]; }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(OdsWriter, CellOutsideTheGridIsRefused) {
  const struct {
    uint32_t row, col;
  } cases[] = {{1'048'577, 1}, {1, 16'385}, {0, 3}};
  for (const auto& c : cases) {
    VmState state = new_vm_state();
    sheet(state, "sheet1").set_value(2, 2, Value::integer(1));
    // A spill block reaching past the last row or column.
    sheet(state, "sheet1").set_value(c.row, c.col, Value::integer(2));
    EXPECT_EQ(ods_content_xml(state.workbook).error(),
              "cannot save: sheet 'sheet1' has a cell at row " + std::to_string(c.row) + ", column " +
                  std::to_string(c.col) + ", outside the grid of 1048576 rows and 16384 columns");
  }
  VmState state = new_vm_state();
  sheet(state, "sheet1").set_value(1'048'576, 16'384, Value::integer(2));
  EXPECT_TRUE(ods_content_xml(state.workbook));
}

TEST(OdsWriter, ValuesWithoutAPythonForm) {
  VmState state = new_vm_state();
  SheetCells& cells = sheet(state, "sheet1");
  cells.set_value(1, 1, Value::date(45352));
  cells.set_value(1, 2, Value::null());
  cells.set_value(1, 3, Value::array({Value::integer(1)}));
  cells.set_value(1, 4, Value::error(ErrorCode::DivZero));
  const auto content = ods_content_xml(state.workbook);
  ASSERT_TRUE(content) << content.error();
  EXPECT_NE(content->find("<table:table table:name=\"Sheet1\">\n<table:table-row>"
                          "<table:table-cell office:value-type=\"float\" office:value=\"45352\"><text:p>45352</text:p>"
                          "</table:table-cell><table:table-cell/>"
                          // An array shows its first element, as in the other format.
                          "<table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p>"
                          "</table:table-cell>"
                          "<table:table-cell office:value-type=\"string\"><text:p>#DIV/0!</text:p></table:table-cell>"
                          "</table:table-row>\n</table:table>\n"),
            std::string::npos)
      << *content;
}

TEST(OdsWriter, PackageEntriesReadBack) {
  VmState state = new_vm_state();
  sheet(state, "sheet1").set_value(1, 1, Value::str("x"));
  const std::string path = ::testing::TempDir() + "ods_writer_entries.ods";
  ASSERT_TRUE(write_ods_package(state, path, state.run.cancellation));
  const std::string bytes = file_bytes(path);
  // Written the same way twice, the package is the same bytes: nothing depends on the clock.
  ASSERT_TRUE(write_ods_package(state, path, state.run.cancellation));
  EXPECT_EQ(bytes, file_bytes(path));
  std::remove(path.c_str());
  // The media type comes first, stored whole, where a reader of the format looks for it.
  EXPECT_EQ(bytes.substr(30, 8 + sizeof(kOdsMediaType) - 1), std::string("mimetype") + kOdsMediaType);
  EXPECT_EQ(bytes.substr(8, 2), std::string(2, '\0'));
  auto archive = PackageArchive::open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->entry_count(), 3u);
  const auto content = read_package_part(*archive, "content.xml");
  ASSERT_TRUE(content && *content);
  EXPECT_EQ(**content, *ods_content_xml(state.workbook));
}

// One content part holds every sheet: the cells of them all are bounded as a load under the
// workbook's cell budget bounds them, and counted as it reads them (an empty text reads as no value).
TEST(OdsWriter, CellsOfAllSheetsWithinWhatALoadReads) {
  EXPECT_EQ(ods_workbook_max_cells(1), 2'148u);  // one for each sheet a workbook may hold
  EXPECT_EQ(ods_workbook_max_cells(5'000'000), 20'000'000u);
  EXPECT_EQ(ods_workbook_max_cells(30'000'000), 30'000'000u);  // one sheet of the budget
  EXPECT_EQ(ods_workbook_max_cells(UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(ods_content_max_bytes(5'000'000), 20'000'000u * 192 + (64u << 20) + (256u << 20));

  VmState state = new_vm_state();
  SheetCells& first = sheet(state, "sheet1");
  for (uint32_t r = 1; r <= 2'001; ++r) first.set_value(r, 1, Value::integer(r));
  first.set_value(1, 2, Value::str(""));
  add_sheet(state.workbook, "Two");
  SheetCells& second = sheet(state, "two");
  for (uint32_t r = 1; r <= 147; ++r) second.set_value(r, 1, Value::str("x"));
  const auto sink = [](std::string_view) -> Result<void> { return {}; };
  EXPECT_TRUE(write_ods_content(state.workbook, sink, OdsDefinedNames{}, false, 1));
  second.set_value(148, 1, Value::boolean(true));
  EXPECT_EQ(write_ods_content(state.workbook, sink, OdsDefinedNames{}, false, 1).error(),
            msg_ods_too_many_cells_to_save(2'148 + 1, 2'148, 1));
  EXPECT_TRUE(write_ods_content(state.workbook, sink, OdsDefinedNames{}, false, 2));
}

}  // namespace
}  // namespace vorpane
