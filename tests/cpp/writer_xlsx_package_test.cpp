// The package road end to end: what a save refuses before any file exists, output validation
// against hand-broken archives, and the model records that only a loaded package can show, saved and
// loaded back, and a loaded package rewritten with the read-back.
#include "writer/output_validation.h"
#include "writer/xlsx_package.h"

#include "reader/package_archive.h"
#include "reader/workbook_part.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"
#include "writer/cancellable_output.h"
#include "writer/memory_zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace vorpane {
namespace {

namespace fs = std::filesystem;

// Every test gets its own temporary directory and a fresh VM. The private directory is what lets
// files() assert an exact listing, so a temporary output left behind by a save would fail the
// comparison.
class XlsxPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
    // mutable string, and dir_ may be set from it only after the call succeeds.
    std::string pattern = (fs::temp_directory_path() / "vorpane-xlsx-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Bare file names in directory order, which the standard library leaves unspecified. Comparing
  // the whole vector is therefore reliable only while one file is expected, as in the tests below;
  // sort first if a test expects several.
  [[nodiscard]] std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }
  // Adds the entries in the given order, all deflated, and returns the full path of the written
  // archive. It checks with EXPECT because the ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  std::string write_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    MemoryZip zip = MemoryZip::create().value();
    for (const auto& [entry, text] : entries) EXPECT_TRUE(zip.add(entry, text, ZipCompression::Deflated));
    return write_file(name, zip.finish().value());
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before its path is handed to a reader. Binary mode keeps the archive bytes
    // untranslated.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // The state's own cancellation flag is passed on, so a test cancels a save by changing
  // state.run.cancellation beforehand. With read_back set, the output is also loaded again before
  // it may take the target's place.
  Result<void> save(const VmState& state, const std::string& name = "out.xlsx", bool read_back = false) {
    return save_xlsx_package(state, path(name), false, read_back, state.run.cancellation);
  }

  VmState state = new_vm_state();
  // A reference into state, so state has to stay declared above it: members are initialised in
  // declaration order.
  WorkbookState& wb = state.workbook;
  fs::path dir_;
};

// The parts are checked in a fixed order, content types before workbook. An archive lacking both
// is reported for [Content_Types].xml, and an empty content types part is reported before the
// absent workbook beside it.
TEST_F(XlsxPackage, ValidationOfHandBrokenArchives) {
  const std::string types = "[Content_Types].xml";
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string message;
  };
  const Case cases[] = {
      {{{types, "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}, ""},
      {{{types, "<Types/>"}}, "missing xl/workbook.xml: No such file"},
      {{{"other.xml", "x"}}, "missing [Content_Types].xml: No such file"},
      {{{types, "<Types/>"}, {"xl/workbook.xml", ""}}, "required part xl/workbook.xml is empty"},
      {{{types, ""}}, "required part [Content_Types].xml is empty"},
  };
  for (const Case& c : cases) {
    const std::string file = write_zip("case.xlsx", c.entries);
    const Result<void> result = validate_output_package(file);
    // An empty message stands for a package that must pass; error() is read only when the result
    // is a failure.
    EXPECT_EQ(result ? "" : result.error(), c.message);
  }
  // Compressed bytes that do not inflate to what the header promises.
  MemoryZip zip = MemoryZip::create().value();
  // Stored entries keep their text verbatim in the archive, which is what lets the search below
  // find the payload. Deflated data would not reliably contain it.
  ASSERT_TRUE(zip.add(types, "<Types/>", ZipCompression::Stored));
  ASSERT_TRUE(zip.add("xl/workbook.xml", "<workbook>abcdefgh</workbook>", ZipCompression::Stored));
  std::string bytes = zip.finish().value();
  // One byte changes while the length and the headers stay as they were, so the entry can still be
  // located and only its recorded checksum disagrees. The failure then comes from reading the
  // part, not from opening the archive.
  bytes[bytes.find("abcdefgh")] = 'X';
  const Result<void> crc = validate_output_package(write_file("crc.xlsx", bytes));
  ASSERT_FALSE(crc);
  EXPECT_TRUE(crc.error().starts_with("cannot read xl/workbook.xml: ")) << crc.error();

  const Result<void> text = validate_output_package(write_file("text.xlsx", "not an archive"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Not a zip archive");
  const Result<void> missing = validate_output_package(path("absent.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "[Errno 2] No such file or directory: '" + path("absent.xlsx") + "'");
}

// Each case runs one part text through check_written_part. A failure must mention both the
// expected piece and the part name, so that a refused save tells which part was bad.
TEST(SaveGuards, WrittenPartsAreWellFormedWithTheirPrefixesDeclared) {
  std::string cells;
  for (int r = 1; r <= 200; ++r) {
    // The same A1 and B1 references repeat in all 200 rows and the part still has to pass: the
    // check looks at markup and prefixes, not at cell addresses.
    cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"/></row>";
  }
  struct Case {
    const char* name;
    std::string text;
    const char* failure;  // a piece of the message; empty when the part passes
  };
  // The part name matters as well as the text. The unclosed <b> that fails in xl/a.xml passes in
  // the .vml part, so the well-formedness rule is not applied there.
  const Case cases[] = {
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"m\"><sheetData>" + cells + "</sheetData></worksheet>", ""},
      {"xl/a.xml", "<x:a xmlns:x=\"u\"><b x:c=\"1\"><x:d/></b></x:a>", ""},
      {"xl/a.xml", "<a xml:space=\"preserve\"><b xmlns:y=\"u\"><y:c/></b></a>", ""},
      {"xl/a.xml", "<a><x:b/></a>", "the prefix 'x' of <x:b> is not declared"},
      {"xl/a.xml", "<a><b x14ac:dyDescent=\"1\"/></a>", "the prefix 'x14ac' of <b> is not declared"},
      // A declaration holds inside its element only; a prefixed cell takes the slow road.
      {"xl/a.xml", "<a><b xmlns:y=\"u\"/><y:c/></a>", "the prefix 'y' of <y:c> is not declared"},
      {"xl/a.xml", "<a><c r=\"A1\" y:t=\"s\"><v>1</v></c></a>", "the prefix 'y' of <c> is not declared"},
      {"xl/a.xml", "<a><b></a>", "not well-formed"},
      {"xl/a.xml", std::string("<a>\x01</a>"), "not well-formed"},
      {"xl/drawings/vml1.vml", "<a><b></a>", ""},
  };
  for (const Case& c : cases) {
    const Result<void> checked = check_written_part(c.name, c.text);
    if (std::string_view(c.failure).empty()) {
      EXPECT_TRUE(checked) << c.text << ": " << (checked ? "" : checked.error());
    } else {
      // This has to be fatal, because the lines below call error(), which is meaningful only on a
      // failed result.
      ASSERT_FALSE(checked) << c.text;
      EXPECT_NE(checked.error().find(c.failure), std::string::npos) << checked.error();
      EXPECT_NE(checked.error().find(c.name), std::string::npos) << checked.error();
    }
  }
}

// Pins both conditions for storing a worksheet uncompressed: enough cells, and no cell of a kind
// that rules it out. A null sheet is accepted and answers false.
TEST(SaveGuards, StoredWorksheetEntries) {
  SheetCells cells;
  EXPECT_FALSE(stores_worksheet_uncompressed(nullptr));
  // Fills 9,999 cells, one short of the threshold, alternating integers in odd rows with booleans
  // in even ones.
  for (uint32_t r = 1; r <= 9'999; ++r) cells.set_value(r, 1, r % 2 ? Value::integer(r) : Value::boolean(true));
  EXPECT_FALSE(stores_worksheet_uncompressed(&cells));
  // The 10,000th cell holds a default-constructed value and still tips the answer, so the count
  // goes by cells present and not by cells with content.
  cells.set_value(10'000, 1, Value());
  EXPECT_TRUE(stores_worksheet_uncompressed(&cells));
  // Overwrites the integer in row 1, so the count stays at 10,000. The error value alone turns the
  // answer back to false.
  cells.set_value(1, 1, Value::error(ErrorCode::NA));
  EXPECT_FALSE(stores_worksheet_uncompressed(&cells));
}

// Every save here aims at an existing out.xlsx. A refusal must leave the directory listing and the
// old bytes as they were, which shows that no temporary file remains and the target is not
// touched.
TEST_F(XlsxPackage, RefusalsBeforeAnyFile) {
  std::ofstream(path("out.xlsx")) << "old";
  struct Case {
    const char* what;
    std::function<void(VmState&)> setup;
    std::string message;
  };
  const Case cases[] = {
      {"slash", [](VmState& s) { add_sheet(s.workbook, "Q1/Q2"); },
       "cannot save: worksheet name contains a forbidden character: Q1/Q2"},
      {"colon", [](VmState& s) { add_sheet(s.workbook, "A:B"); },
       "cannot save: worksheet name contains a forbidden character: A:B"},
      {"32 characters", [](VmState& s) { add_sheet(s.workbook, std::string(32, 'x')); },
       "cannot save: worksheet name exceeds the 31-character limit: " + std::string(32, 'x')},
      {"blank", [](VmState& s) { add_sheet(s.workbook, " \t"); }, "cannot save: worksheet name must not be empty"},
      {"control character", [](VmState& s) { add_sheet(s.workbook, "a\x01"); },
       "cannot save: the name of sheet 2 contains a character that cannot be written to XML (U+0001)"},
      {"row past the grid",
       [](VmState& s) {
         // Both cells lie below the last row, 1048576. The one in row 1048577 is reported although
         // the other has the smaller column, so rows are compared first.
         s.workbook.sheets.at("sheet1").set_value(1048577, 2, Value::integer(1));
         s.workbook.sheets.at("sheet1").set_value(1048578, 1, Value::integer(1));
       },
       "cannot save: sheet 'sheet1' has a cell at row 1048577, column 2, outside the grid of 1048576 rows and 16384 "
       "columns"},
      {"column past the grid", [](VmState& s) { s.workbook.sheets.at("sheet1").set_value(3, 16385, Value::integer(1)); },
       "cannot save: sheet 'sheet1' has a cell at row 3, column 16385, outside the grid of 1048576 rows and 16384 "
       "columns"},
      {"row 0 first of several",
       [](VmState& s) {
         // The offending cells are inserted in rows 2, 5 and 0, and row 0 is named: the report
         // follows grid order, not insertion order. Rows and columns count from 1, so 0 is outside
         // the grid too.
         SheetCells& cells = s.workbook.sheets.at("sheet1");
         cells.set_value(2, 20000, Value::integer(1));
         cells.set_value(5, 0, Value::integer(1));
         cells.set_value(0, 7, Value::integer(1));
       },
       "cannot save: sheet 'sheet1' has a cell at row 0, column 7, outside the grid of 1048576 rows and 16384 columns"},
      {"column past the grid before a later row",
       [](VmState& s) {
         // Within row 4 the cell in column 0 comes before the one in column 16385, and both come
         // before row 1048577, which was inserted first.
         SheetCells& cells = s.workbook.sheets.at("sheet1");
         cells.set_value(1048577, 1, Value::integer(1));
         cells.set_value(4, 0, Value::integer(1));
         cells.set_value(4, 16385, Value::integer(1));
       },
       "cannot save: sheet 'sheet1' has a cell at row 4, column 0, outside the grid of 1048576 rows and 16384 columns"},
      {"formula text",
       [](VmState& s) { s.workbook.sheets.at("sheet1").set_formula(2, 3, "=\"a\x02\"", Value::str("a")); },
       "cannot save: the formula of cell Sheet1!C2 contains a character that cannot be written to XML (U+0002)"},
      {"cancelled",
       [](VmState& s) {
         // The flag is installed in this VM and cancelled before the save starts; the save helper
         // reads it from there.
         s.run.cancellation = new_cancellation_flag();
         s.run.cancellation->cancel();
       },
       kMsgSaveCanceled},
  };
  for (const Case& c : cases) {
    // A new VM for each case keeps one case's bad sheet or cell from causing the next one's
    // refusal.
    VmState s = new_vm_state();
    c.setup(s);
    const Result<void> result = save(s);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    EXPECT_EQ(files(), std::vector<std::string>{"out.xlsx"}) << c.what;
  }
  VmState many = new_vm_state();
  // A new VM already has one sheet, so adding kMaxSheets more lands exactly one over the limit:
  // 2148 + 1 = 2149.
  for (size_t i = 0; i < kMaxSheets; ++i) add_sheet(many.workbook, "s" + std::to_string(i));
  EXPECT_EQ(save(many).error(), "cannot save: workbook has too many sheets (2149; maximum is 2148)");
  // Read once at the end, since all the refused saves above were aimed at this same file.
  std::ifstream in(path("out.xlsx"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(XlsxPackage, ModelRecordsSurviveSaveAndLoad) {
  add_sheet(wb, "Lookup");
  add_sheet(wb, "Secret");
  // The per-sheet records are keyed by the lower-case sheet key, not by the display name given to
  // add_sheet. A record under "Lookup" would not belong to the sheet.
  wb.sheet_visibility["lookup"] = SheetState::Hidden;
  wb.sheet_visibility["secret"] = SheetState::VeryHidden;
  SheetCells& cells = wb.sheets.at("sheet1");
  cells.set_value(1, 1, Value::str("x"));
  cells.set_value(4, 3, Value::number(1.5));
  // The rectangle reads first row, first column, last row, last column, so this merge covers
  // A1:C2.
  wb.merged_ranges["sheet1"] = {CellRect{1, 1, 2, 3}};
  wb.hidden_intervals["sheet1"] = HiddenAxes{{{2, 3}}, {{5, 6}}};
  wb.row_heights["sheet1"][4] = 30.5;
  wb.column_widths["sheet1"] = {ColumnWidthRun{2, 2, 17.25}};
  ASSERT_TRUE(save(state, "out.xlsx", /*read_back=*/true));
  // The listing also shows that a successful read-back leaves no temporary file next to the
  // output.
  EXPECT_EQ(files(), std::vector<std::string>{"out.xlsx"});

  // Loading into a separate VM ensures that the values compared below come from the file and not
  // from the model that was saved.
  VmState loaded = new_vm_state();
  ASSERT_TRUE(open_workbook_for_vm(loaded, path("out.xlsx")));
  const WorkbookState& back = loaded.workbook;
  EXPECT_EQ(back.sheet_order, (std::vector<SheetKey>{"sheet1", "lookup", "secret"}));
  // No visibility was recorded for this sheet above; it has to come back as visible.
  EXPECT_EQ(sheet_visibility(back, "sheet1").value(), SheetState::Visible);
  EXPECT_EQ(sheet_visibility(back, "lookup").value(), SheetState::Hidden);
  EXPECT_EQ(sheet_visibility(back, "secret").value(), SheetState::VeryHidden);
  EXPECT_EQ(back.merged_ranges.at("sheet1"), (std::vector<CellRect>{CellRect{1, 1, 2, 3}}));
  EXPECT_EQ(back.hidden_intervals.at("sheet1").rows, (std::vector<AxisInterval>{{2, 3}}));
  EXPECT_EQ(back.hidden_intervals.at("sheet1").cols, (std::vector<AxisInterval>{{5, 6}}));
  EXPECT_EQ(back.row_heights.at("sheet1").at(4), 30.5);
  ASSERT_EQ(back.column_widths.at("sheet1").size(), 1u);
  EXPECT_EQ(back.column_widths.at("sheet1")[0].width, 17.25);
  EXPECT_EQ(back.sheets.at("sheet1").value_at(4, 3).as_float(), 1.5);
  EXPECT_EQ(back.sheets.at("sheet1").value_at(1, 1).as_str(), "x");

  // Saved again from the model, the states are written once more.
  VmState again = new_vm_state();
  again.workbook = back;
  // Clearing the source path cuts the tie to the loaded package. Otherwise the save would rewrite
  // that package, and this part of the test would no longer exercise building from the model.
  again.workbook.source_path.reset();
  ASSERT_TRUE(save(again, "again.xlsx"));
  const PackageArchive archive = PackageArchive::open_file(path("again.xlsx")).value();
  // The outer value() is the result of reading and the inner one the part itself, which may be
  // absent without the read having failed.
  const std::string workbook = read_package_part(archive, "xl/workbook.xml").value().value();
  EXPECT_NE(workbook.find("<sheet name=\"Lookup\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"), std::string::npos);
  EXPECT_NE(workbook.find("<sheet name=\"Secret\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>"),
            std::string::npos);
}

// Table numbers run through the whole workbook while relationship ids start over in each sheet.
// Three tables on two sheets share a name here, so both the numbering and the renaming show.
TEST_F(XlsxPackage, TablesNumberedWithRelationshipsAndDistinctNames) {
  add_sheet(wb, "Two");
  TableDef t;
  t.name = "Sales";
  t.display_name = "Sales";
  t.ref = CellRect{1, 1, 3, 2};
  t.columns = {TableColumn{{}, "a", {}, {}, {}}, TableColumn{{}, "b", {}, {}, {}}};
  wb.sheet_tables["sheet1"] = {t, t};
  // Moves the copy to columns 4 and 5 so that the two tables on the sheet do not overlap; the
  // width still matches the two columns.
  wb.sheet_tables["sheet1"][1].ref = CellRect{1, 4, 3, 5};
  wb.sheet_tables["sheet1"][1].name = "SALES";
  wb.sheet_tables["two"] = {t};
  ASSERT_TRUE(save(state));
  const PackageArchive archive = PackageArchive::open_file(path("out.xlsx")).value();
  // An absent part turns into a marker text, so a missing file shows up as a failed search instead
  // of an exception from an empty optional.
  const auto part = [&](const char* name) { return read_package_part(archive, name).value().value_or("<absent>"); };
  EXPECT_NE(part("xl/tables/table1.xml").find("id=\"1\" name=\"Sales\" displayName=\"Sales\""), std::string::npos);
  // "SALES" clashes with "Sales", so names are compared without regard to case. The suffix is the
  // table number, and each name keeps its own spelling: SALES_2 beside Sales_2.
  EXPECT_NE(part("xl/tables/table2.xml").find("id=\"2\" name=\"SALES_2\" displayName=\"Sales_2\""), std::string::npos);
  EXPECT_NE(part("xl/tables/table3.xml").find("id=\"3\" name=\"Sales_3\" displayName=\"Sales_3\""), std::string::npos);
  const std::string rels1 = part("xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels1.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" "
                       "Target=\"../tables/table1.xml\"/><Relationship Id=\"rId2\""),
            std::string::npos);
  // The match runs to the closing tag, so the second table's relationship is also the last one in
  // the part.
  EXPECT_NE(rels1.find("Target=\"../tables/table2.xml\"/></Relationships>\n"), std::string::npos);
  // The ids in tableParts must be those of the relationships part, or a table would be reached
  // through the wrong link. The match extends to the end of the worksheet, which fixes tableParts
  // as its last element.
  EXPECT_NE(part("xl/worksheets/sheet1.xml")
                .find("<tableParts count=\"2\"><tablePart xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                      "2006/relationships\" r:id=\"rId1\"/><tablePart xmlns:r=\"http://schemas.openxmlformats.org/"
                      "officeDocument/2006/relationships\" r:id=\"rId2\"/></tableParts>\n</worksheet>\n"),
            std::string::npos);
  EXPECT_NE(part("xl/worksheets/_rels/sheet2.xml.rels").find("Target=\"../tables/table3.xml\""), std::string::npos);
  // The model keeps its names.
  EXPECT_EQ(wb.sheet_tables["sheet1"][1].name, "SALES");

  VmState loaded = new_vm_state();
  ASSERT_TRUE(open_workbook_for_vm(loaded, path("out.xlsx")));
  EXPECT_EQ(loaded.workbook.sheet_tables.at("sheet1").size(), 2u);
  // The name made distinct at save time is what a later load sees, although the saved model kept
  // the original.
  EXPECT_EQ(loaded.workbook.sheet_tables.at("two").at(0).name, "Sales_3");
}

TEST_F(XlsxPackage, ReadBackRefusalLeavesTheTargetAlone) {
  std::ofstream(path("out.xlsx")) << "old";
  // A sheetId the reader refuses passes validation (which reads only two parts) but not the read-back.
  wb.sheet_info["sheet1"] = SheetInfo{"0", std::nullopt, std::nullopt, "Sheet1"};
  const Result<void> result = save(state, "out.xlsx", /*read_back=*/true);
  ASSERT_FALSE(result);
  // Only the start and the end of the message are compared. The path in between is that of a
  // dot-prefixed temporary beside the target, and the rest of its name is not pinned here.
  EXPECT_TRUE(result.error().starts_with("output readback validation failed: cannot read '" + path(".out.xlsx")))
      << result.error();
  EXPECT_TRUE(result.error().ends_with("': invalid worksheet sheetId is not allowed: 0")) << result.error();
  // The rejected temporary has been removed again, and the target is the only file left.
  EXPECT_EQ(files(), std::vector<std::string>{"out.xlsx"});
  std::ifstream in(path("out.xlsx"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

// A loaded package saved with the read-back: the rewrite road's output loads into a fresh VM, and a
// second save of the same VM (its queue and flags untouched by the first) gives the same bytes.
TEST_F(XlsxPackage, LoadedPackageSavedWithReadBack) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Relationship id 3, sheetId 7 and part number 5 deliberately disagree with the sheet's
  // position, so any renumbering in the output is visible. The package has no [Content_Types].xml,
  // and opening it must still succeed.
  const std::string source = write_zip(
      "book.xlsx",
      {{"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"Data\" sheetId=\"7\" r:id=\"rId3\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId3\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet5.xml\"/></Relationships>"},
       {"xl/worksheets/sheet5.xml",
        "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>"
        "</worksheet>"},
       {"xl/media/image1.png", std::string(5000, 'p')}});
  ASSERT_TRUE(open_workbook_for_vm(state, source));
  add_sheet(wb, "New");
  ASSERT_TRUE(save(state, "out.xlsx", /*read_back=*/true));
  // This save runs without the read-back, so equal bytes also show that the read-back does not
  // alter what is written.
  ASSERT_TRUE(save(state, "again.xlsx"));
  const auto bytes = [&](const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes("out.xlsx"), bytes("again.xlsx"));
  const PackageArchive out = PackageArchive::open_file(path("out.xlsx")).value();
  // The loaded sheet keeps its part and sheetId; the new one is numbered above them.
  EXPECT_TRUE(out.has_part("xl/worksheets/sheet5.xml"));
  // One above the highest part number in the source: 5 + 1 = 6.
  EXPECT_TRUE(out.has_part("xl/worksheets/sheet6.xml"));
  // No relationship in the source points to the image; it must be carried over all the same.
  EXPECT_TRUE(out.has_part("xl/media/image1.png"));
  const std::string workbook = read_package_part(out, "xl/workbook.xml").value().value();
  // Relationship ids are given out afresh in sheet order, so the loaded rId3 becomes rId1 while
  // sheetId 7 stays.
  EXPECT_NE(workbook.find("<sheet name=\"Data\" sheetId=\"7\" r:id=\"rId1\"/>"), std::string::npos);
  EXPECT_NE(workbook.find("<sheet name=\"New\" sheetId=\"8\" r:id=\"rId2\"/>"), std::string::npos);
}

}  // namespace
}  // namespace vorpane
