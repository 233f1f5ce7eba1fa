// The load driver and entry points, and opening a loaded workbook into a VM.
#include "reader/comments_part.h"
#include "reader/sheet_code_name.h"
#include "reader/workbook_load.h"
#include "reader_test_util.h"
#include "vba_test_util.h"
#include "vm/engine/event_dispatch.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

using testing::make_zip;
using testing::workbook_entries;
using testing::ZipEntry;

// Zips the entries in memory, opens the bytes as a package and runs the xlsx driver on it. A
// failure to open is passed on in the same result type, so tests can compare error texts wherever
// they arise.
Result<ParsedWorkbook> load(const std::vector<ZipEntry>& entries, const ReadOptions& options = default_read_options()) {
  Result<PackageArchive> archive = PackageArchive::open_bytes(make_zip(entries));
  if (!archive) return fail(archive.error());
  return load_xlsx_package(*archive, options);
}

// Gives an empty string for a successful load, so comparing with "" asserts success and a table of
// cases can mix sound and faulty inputs.
std::string error_of(const Result<ParsedWorkbook>& r) { return r ? "" : r.error(); }

// Item 0 is plain text. Item 1 is split into two runs that have to be joined, giving "rich text"
// with the blank kept from the end of the first run.
const std::string kSharedStrings = "<sst><si><t>hello</t></si><si><r><t>rich </t></r><r><t>text</t></r></si></sst>";
// A cell's s attribute is a position in cellXfs: s='1' leads to format 14, which has no numFmt
// here, and s='2' leads to 164, whose text is the custom 0.000.
const std::string kStyles =
    "<styleSheet><numFmts><numFmt numFmtId='164' formatCode='0.000'/></numFmts>"
    "<cellXfs><xf numFmtId='0'/><xf numFmtId='14'/><xf numFmtId='164'/></cellXfs></styleSheet>";

// Two sheets that between them carry shared strings, styles, a formula with a cached value, a
// merge, a hidden row, a code name, the 1904 flag and a defined name. Several tests below rely on
// these exact cells, so a change here moves their expected counts.
std::vector<ZipEntry> sample_package() {
  std::vector<ZipEntry> entries = workbook_entries(
      {{"Summary",
        "<sheetPr codeName='SummarySheet'/><sheetData><row r='1'><c r='A1' t='s'><v>0</v></c><c r='B1' s='1'><v>45000</v></c>"
        "<c r='C1' s='2'><v>1.5</v></c><c r='D1'><f>B1+1</f><v>45001</v></c></row></sheetData>"
        "<mergeCells><mergeCell ref='A3:B4'/></mergeCells>"},
       {"Data", "<sheetData><row r='2' hidden='1'><c r='A2' t='s'><v>1</v></c></row></sheetData>"}},
      "<workbookPr date1904='1'/><definedNames><definedName name='Total'>Summary!$B$1</definedName></definedNames>");
  // These parts go after the entries from workbook_entries, so back() no longer gives the workbook
  // relationships here, as it does in the tests that edit that part.
  entries.push_back({"xl/sharedStrings.xml", kSharedStrings});
  entries.push_back({"xl/styles.xml", kStyles});
  return entries;
}

TEST(LoadDriver, ReadsTheWholeWorkbook) {
  Result<ParsedWorkbook> book = load(sample_package());
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->date1904);
  ASSERT_EQ(book->defined_names.size(), 1u);
  EXPECT_EQ(book->defined_names[0].formula, "Summary!$B$1");
  ASSERT_EQ(book->sheets.size(), 2u);
  const LoadedSheet& summary = book->sheets[0];
  EXPECT_EQ(summary.name, "Summary");
  EXPECT_EQ(summary.sheet_id, "1");
  EXPECT_EQ(summary.rel_id, "rId1");
  EXPECT_EQ(summary.part_path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(summary.code_name, "SummarySheet");
  // The cell stores index 0 with t='s'; the loaded value is the shared string itself, not the
  // number.
  EXPECT_EQ(value_debug_text(*summary.cells.find(1, 1)), "Str(\"hello\")");
  EXPECT_EQ(*summary.formulas.find(1, 4), "B1+1");
  // B1 and C1 carry an s attribute and get a format. A1 and D1 have none and leave no entry, which
  // makes two.
  EXPECT_EQ(summary.number_formats.size(), 2u);
  // Format 14 is not declared in the styles part, so its text has to come from the reader's
  // knowledge of built-in formats.
  EXPECT_EQ(summary.number_formats.at(parsed_cell_key(1, 2)), "m/d/yyyy");
  EXPECT_EQ(summary.number_formats.at(parsed_cell_key(1, 3)), "0.000");
  EXPECT_EQ(summary.merged_ranges.size(), 1u);
  const LoadedSheet& data = book->sheets[1];
  EXPECT_EQ(value_debug_text(*data.cells.find(2, 1)), "Str(\"rich text\")");
  // Spans are inclusive at both ends, so the single hidden row 2 becomes {2, 2}.
  EXPECT_EQ(data.hidden_rows, (std::vector<AxisSpan>{{2, 2}}));
  EXPECT_FALSE(data.code_name);
}

TEST(LoadDriver, OptionalPartsMayBeMissing) {
  // This package has neither shared strings nor styles. A1 is a plain number, so nothing in the
  // sheet refers to either part.
  Result<ParsedWorkbook> book = load(workbook_entries({{"Only", "<sheetData><row r='1'><c r='A1'><v>3</v></c></row></sheetData>"}}));
  ASSERT_TRUE(book) << book.error();
  EXPECT_FALSE(book->date1904);
  EXPECT_TRUE(book->defined_names.empty());
  EXPECT_EQ(value_debug_text(*book->sheets[0].cells.find(1, 1)), "Integer(3)");
  // A workbook without sheets is a successful load at this level. Opening it into a VM is what
  // refuses it, as FailuresKeepTheRecordedSource checks.
  Result<ParsedWorkbook> empty = load(workbook_entries({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->sheets.empty());
}

TEST(LoadDriver, RequiredPartsAndRelationships) {
  std::vector<ZipEntry> no_rels = workbook_entries({{"A", "<sheetData/>"}});
  // workbook_entries puts the workbook relationships last, so pop_back removes exactly that part
  // and the error names it.
  no_rels.pop_back();
  EXPECT_EQ(error_of(load(no_rels)), "xl/_rels/workbook.xml.rels: specified file not found in archive");

  std::vector<ZipEntry> chart = workbook_entries({{"A", "<sheetData/>"}});
  // The relationship keeps the id rId1 that the sheet refers to and changes its type. The base of
  // the type URI is made up, so the chart sheet is recognised by the ending.
  chart.back().data = "<Relationships><Relationship Id='rId1' Type='http://x/chartsheet' Target='c.xml'/></Relationships>";
  EXPECT_EQ(error_of(load(chart)), "workbook holds a chart sheet, which is not supported: 'A'");

  std::vector<ZipEntry> missing_part = workbook_entries({{"A", "<sheetData/>"}});
  // The worksheet part is the first entry. Its relationship stays in place, so the load knows the
  // path and reports it as missing.
  missing_part.erase(missing_part.begin());
  EXPECT_EQ(error_of(load(missing_part)), "worksheet part is missing: xl/worksheets/sheet1.xml");

  std::vector<ZipEntry> bad_sheet = workbook_entries({{"A", "<sheetData><row></sheetData>"}});
  EXPECT_EQ(error_of(load(bad_sheet)),
            "XML document has mismatched closing tag: xl/worksheets/sheet1.xml (expected </row>, got </sheetData>)");

  std::vector<ZipEntry> bad_sheet_rels = workbook_entries({{"A", "<sheetData/>"}});
  // A sheet may do without a relationships part, as the other packages here do, but one that is
  // present must be well-formed or the load fails.
  bad_sheet_rels.push_back({"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships>"});
  EXPECT_EQ(error_of(load(bad_sheet_rels)), "XML document has unclosed elements: xl/worksheets/_rels/sheet1.xml.rels");
}

TEST(LoadDriver, ExternalLinkPolicy) {
  std::vector<ZipEntry> entries = workbook_entries({{"A", "<sheetData/>"}});
  // Inserted before the closing tag so that the part stays well-formed and keeps the sheet's own
  // relationship. No entry is added for the target: the relationship alone triggers the reject
  // policy, and the other two policies load without the part.
  entries.back().data.insert(entries.back().data.rfind("</Relationships>"),
                             "<Relationship Id='rId9' Type='http://x/externalLink' Target='externalLinks/e1.xml'/>");
  ReadOptions options = default_read_options();
  options.external_links = ExternalLinksPolicy::Reject;
  EXPECT_EQ(error_of(load(entries, options)), "external workbook links are present and external_links policy is reject");
  for (ExternalLinksPolicy policy : {ExternalLinksPolicy::Preserve, ExternalLinksPolicy::Drop}) {
    options.external_links = policy;
    EXPECT_EQ(error_of(load(entries, options)), "");
  }
}

TEST(LoadDriver, BudgetBoundsTheRead) {
  ReadOptions options = default_read_options();
  options.cancellation = new_cancellation_flag();
  // Cancelled before the load starts, so the outcome does not depend on timing.
  options.cancellation->cancel();
  EXPECT_EQ(error_of(load(workbook_entries({{"A", "<sheetData/>"}}), options)),
            "READER_CANCELED: workbook read was canceled");
  options = default_read_options();
  options.max_work_units = 4096 * 3;
  // rfind with position 0 can match at the start alone, which makes this a prefix test. The
  // wording after the code is left free.
  EXPECT_EQ(error_of(load(workbook_entries({{"A", "<sheetData/>"}}), options)).rfind("READER_WORK_BUDGET:", 0), 0u);
}

// The zip with a few bytes in the middle of the named entry's deflated data overwritten.
std::string damage_entry(std::string zip, const std::string& name) {
  // The four bytes that open a local file header. They might also turn up inside packed data, so a
  // hit counts once the name at offset 30 matches too.
  const std::string signature("PK\x03\x04", 4);
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
    // Reads a little-endian 16-bit field. The step through uint8_t matters where char is signed: a
    // byte such as 0xff would otherwise widen to a huge size_t.
    auto u16 = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(zip[i])) | static_cast<size_t>(static_cast<uint8_t>(zip[i + 1])) << 8; };
    if (zip.compare(at + 30, name.size(), name) != 0) continue;
    size_t packed = 0;
    // The compressed size is four little-endian bytes at offset 18, gathered from the highest byte
    // down. It is taken from the local header, so the zip must record it there.
    for (int b = 3; b >= 0; --b) packed = packed << 8 | static_cast<uint8_t>(zip[at + 18 + static_cast<size_t>(b)]);
    // The data follows the 30-byte fixed header, the name (length at offset 26) and the extra
    // field (length at offset 28).
    const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
    // XOR with a nonzero value is sure to change each byte. With 100 packed bytes, bytes 50 to 53
    // change; headers and sizes stay intact, so the archive still opens and the fault shows when
    // the part is read.
    for (size_t i = data + packed / 2; i < data + packed / 2 + 4; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5a);
    return zip;
  }
  // Marks the test as failed without stopping it, so a mistyped part name cannot pass for a
  // damaged archive.
  ADD_FAILURE() << "no entry " << name;
  return zip;
}

TEST(LoadDriver, PartsReadAheadLoadAndFailAsPartsReadInTurn) {
  // Sheets of every size, empty ones among them, each read ahead while the one before is parsed.
  auto rows = [](int n, int tag) {
    // Column A holds tag * 1000 + row, so a value tells which sheet and row it came from, and a
    // mix-up between sheets read ahead would show. Column B refers to shared string 0.
    std::string text = "<sheetData>";
    for (int r = 1; r <= n; ++r) {
      text += "<row r='" + std::to_string(r) + "'><c r='A" + std::to_string(r) + "'><v>" + std::to_string(tag * 1000 + r) +
              "</v></c><c r='B" + std::to_string(r) + "' t='s'><v>0</v></c></row>";
    }
    return text + "</sheetData>";
  };
  std::vector<ZipEntry> entries =
      workbook_entries({{"S1", rows(300, 1)}, {"S2", rows(200, 2)}, {"Empty", "<sheetData/>"}, {"S4", rows(250, 4)},
                        {"Bare", ""}, {"S6", rows(1, 6)}});
  entries.push_back({"xl/sharedStrings.xml", "<sst>" + std::string(3000, ' ') + "<si><t>hello</t></si></sst>"});
  const std::string zip = make_zip(entries);
  Result<PackageArchive> archive = PackageArchive::open_bytes(zip);
  ASSERT_TRUE(archive);
  Result<ParsedWorkbook> book = load_xlsx_package(*archive, default_read_options());
  ASSERT_TRUE(book) << book.error();
  ASSERT_EQ(book->sheets.size(), 6u);
  // Two cells per row: 300 rows give 600. "Empty" has an empty sheetData and "Bare" has none at
  // all; both load as sheets with no cells.
  const std::vector<size_t> counts = {600, 400, 0, 500, 0, 2};
  for (size_t i = 0; i < counts.size(); ++i) {
    EXPECT_EQ(book->sheets[i].cells.size(), counts[i]) << book->sheets[i].name;
    if (counts[i] != 0) {
      EXPECT_EQ(value_debug_text(*book->sheets[i].cells.find(1, 2)), "Str(\"hello\")");
    }
  }
  // Row 250 of the sheet tagged 4: 4 * 1000 + 250.
  EXPECT_EQ(value_debug_text(*book->sheets[3].cells.find(250, 1)), "Integer(4250)");

  // A part whose data does not inflate, that is not UTF-8 or not well-formed fails the load with the
  // message a read of it in turn gives; of several, the first in reading order (shared strings, then
  // the sheets in order) is named, whichever was read ahead first.
  enum class Fault { Inflate, Utf8, Xml };
  struct Case {
    std::vector<std::pair<std::string, Fault>> faults;  // the first in reading order first
  };
  // The pairs put faults of different kinds in neighbouring and in distant parts, with the
  // expected one sometimes found on inflating and sometimes later, on decoding or parsing. An Xml
  // fault can go just into a sheet with a closing sheetData tag, so sheet3 and sheet5 cannot take
  // one.
  const std::vector<Case> cases = {
      {{{"sheet2", Fault::Inflate}, {"sheet4", Fault::Utf8}}},
      {{{"sheet4", Fault::Utf8}, {"sheet6", Fault::Inflate}}},
      {{{"sheet1", Fault::Utf8}, {"sheet2", Fault::Inflate}}},
      {{{"sheet1", Fault::Inflate}, {"sheet2", Fault::Xml}}},
      {{{"sheet2", Fault::Xml}, {"sheet3", Fault::Inflate}}},
      {{{"sheet6", Fault::Xml}}},
      {{{"sharedStrings", Fault::Inflate}, {"sheet1", Fault::Utf8}}},
      {{{"sharedStrings", Fault::Utf8}, {"sheet1", Fault::Inflate}}},
  };
  auto part_name = [](const std::string& part) {
    return part == "sharedStrings" ? "xl/sharedStrings.xml" : "xl/worksheets/" + part + ".xml";
  };
  for (const Case& c : cases) {
    std::vector<ZipEntry> faulty = entries;
    for (const auto& [part, fault] : c.faults) {
      for (ZipEntry& e : faulty) {
        if (e.name != part_name(part)) continue;
        // The byte 0xff cannot occur in UTF-8. It sits inside a comment, so the part has no other
        // fault that could be reported instead.
        if (fault == Fault::Utf8) e.data.insert(e.data.rfind('<'), "<!-- \xff -->");
        // A row opened just before the closing sheetData tag is never closed, which gives the
        // mismatch message expected below.
        if (fault == Fault::Xml) e.data.insert(e.data.rfind("</sheetData>"), "<row>");
      }
    }
    std::string bytes = make_zip(faulty);
    // Inflate faults alter packed bytes, so they must wait until the zip is built, while the text
    // faults above have to be in place before it.
    for (const auto& [part, fault] : c.faults) {
      if (fault == Fault::Inflate) bytes = damage_entry(bytes, part_name(part));
    }
    const auto& [first, fault] = c.faults.front();
    SCOPED_TRACE(first);
    Result<PackageArchive> damaged = PackageArchive::open_bytes(bytes);
    // Opening succeeds in spite of the damage, so the error compared below comes from reading the
    // parts.
    ASSERT_TRUE(damaged);
    std::string expected;
    if (fault == Fault::Inflate) {
      // Reading the part by itself supplies the expected text. The test thus pins that both ways
      // of reading agree, not how the inflate error is worded.
      const Result<std::string> alone = read_part_text(*damaged, part_name(first), default_read_budget());
      ASSERT_FALSE(alone);
      expected = alone.error();
    } else if (fault == Fault::Utf8) {
      expected = kMsgPartNotUtf8;
    } else {
      expected = "XML document has mismatched closing tag: " + part_name(first) + " (expected </row>, got </sheetData>)";
    }
    EXPECT_EQ(error_of(load_xlsx_package(*damaged, default_read_options())), expected);
  }
}

// On a large sheet the scan of the raw text for forbidden characters and declarations runs beside the
// parse: it still decides the outcome before any fault the parse finds, and a sound sheet reads as
// before, references and line ends in its values included.
TEST(LoadDriver, LargeSheetsScanTheirRawTextBesideTheParse) {
  // Values that the parse must change: an entity reference and a CR LF pair in A1, a character
  // reference and a lone CR in B1. They show that the raw text scan leaves decoding intact.
  std::string rows = "<sheetData><row r='1'><c r='A1' t='str'><v>a&amp;b\r\nc</v></c>"
                     "<c r='B1' t='inlineStr'><is><t>x&#65;\ry</t></is></c></row>";
  // Rows are added until the text is past 1 MiB (1048576 bytes plus 1000), so that the sheet
  // counts as large.
  for (int r = 2; rows.size() < (1u << 20) + 1000; ++r) {
    rows += "<row r='" + std::to_string(r) + "'><c r='A" + std::to_string(r) + "'><v>" + std::to_string(r) + "</v></c></row>";
  }
  const std::string tail = "</sheetData>";
  const std::string path = "xl/worksheets/sheet1.xml";
  struct Case {
    const char* what;
    std::string early;  // put into the first row
    std::string late;   // put after the last row
    std::string error;
  };
  // The second and third cases hold two faults, with the one for the scan after the one for the
  // parse. If the first fault in the text won, both would give the mismatched tag message of the
  // last case.
  const std::vector<Case> cases = {
      {"sound", "", "", ""},
      {"a fault early, a control character late", "</x>", "<!-- \x01 -->",
       "XML document contains a forbidden control character: " + path},
      {"a fault early, a declaration late", "</x>", "<!DOCTYPE x>",
       "XML document uses a forbidden DTD or entity declaration: " + path},
      {"a fault early only", "</x>", "",
       "XML document has mismatched closing tag: " + path + " (expected </row>, got </x>)"},
  };
  for (const Case& c : cases) {
    std::string sheet = rows + c.late + tail;
    // find gives the first closing row tag, so the early fault lands in row 1, over a megabyte
    // ahead of the late one.
    sheet.insert(sheet.find("</row>"), c.early);
    const Result<ParsedWorkbook> book = load(workbook_entries({{"S", sheet}}));
    EXPECT_EQ(error_of(book), c.error) << c.what;
    if (!book) continue;
    // The reference becomes a plain ampersand and CR LF becomes a single line feed.
    EXPECT_EQ(value_debug_text(*book->sheets[0].cells.find(1, 1)), "Str(\"a&b\\nc\")");
    // Reference 65 is the letter A, and a CR on its own becomes a line feed as well.
    EXPECT_EQ(value_debug_text(*book->sheets[0].cells.find(1, 2)), "Str(\"xA\\ny\")");
    // A row takes about 50 bytes, so a megabyte holds some 20,000 of them. The bound shows that
    // the bulk of the sheet was read without tying the test to an exact count.
    EXPECT_GT(book->sheets[0].cells.size(), 10'000u);
  }
}

TEST(CommentsPart, CommentCells) {
  // Lists the cells in the order collected, each followed by a blank, so the cases check order and
  // duplicates along with membership.
  auto cells = [](const std::string& comments) {
    std::string out;
    for (const CellAddress& at : collect_comment_cells("<comments><commentList>" + comments + "</commentList></comments>")) {
      out += cell_a1_text(at.row, at.col) + " ";
    }
    return out;
  };
  // Cells come out by row, then column: C1, A2, A1 gives A1 C1 A2. Prefixes, blanks and lower case
  // in a reference are accepted and a repeated cell is kept once. Absolute references, ranges,
  // incomplete references and missing ones are passed over without an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<comment ref='C1'><text/></comment><comment ref='A2'/><comment ref='A1'/>", "A1 C1 A2 "},
      {"<comment ref='A1'/><x:comment x:ref=' a1 '><text><t>again</t></text></x:comment>", "A1 "},
      {"<comment ref='$A$1'/><comment ref='A1:B2'/><comment ref='A'/><comment ref='1'/><comment ref=''/><comment/>", ""},
      {"<comment ref='XFE1'/><comment ref='A0'/>", "A0 XFE1 "},  // sheet bounds are not checked
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(cells(xml), expected) << xml;
}

// The comments parts of a sheet's relationships: all of them, merged; a part that is named but
// absent is passed over, one that is present but not well-formed ends the load.
TEST(LoadDriver, CommentsPartsOfASheet) {
  const std::string comments_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
  auto package = [&](const std::string& second_comments) {
    std::vector<ZipEntry> entries = workbook_entries({{"S", "<sheetData/>"}});
    // Targets resolve against the sheet's folder, so ../comments1.xml is xl/comments1.xml, while a
    // leading slash starts at the package root. The third target has no entry.
    entries.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                       "<Relationships><Relationship Id='rId1' Type='" + comments_type + "' Target='../comments1.xml'/>"
                       "<Relationship Id='rId2' Type='" + comments_type + "' Target='/xl/comments2.xml'/>"
                       "<Relationship Id='rId3' Type='" + comments_type + "' Target='../missing.xml'/></Relationships>"});
    entries.push_back({"xl/comments1.xml", "<comments><commentList><comment ref='B2'/><comment ref='A1'/></commentList></comments>"});
    entries.push_back({"xl/comments2.xml", second_comments});
    return entries;
  };
  Result<ParsedWorkbook> book = load(package("<comments><comment ref='A1'/><comment ref='C1'/></comments>"));
  ASSERT_TRUE(book) << book.error();
  // Pairs are row and column: A1, C1, B2. A1 stands in both parts and appears once, and the order
  // holds across the merged parts.
  EXPECT_EQ(book->sheets[0].comment_cells, (std::vector<CellAddress>{{1, 1}, {1, 3}, {2, 2}}));
  EXPECT_EQ(error_of(load(package("<comments><comment ref='A1'></comments>"))),
            "XML document has mismatched closing tag: xl/comments2.xml (expected </comment>, got </comments>)");
  // Without a relationships part the sheet has no comment cells.
  Result<ParsedWorkbook> plain = load(workbook_entries({{"S", "<sheetData/>"}}));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->sheets[0].comment_cells.empty());
}

TEST(EntryPoints, ExtensionsAndEntryChecks) {
  const ReadOptions options = default_read_options();
  // None of these files has to exist, since the extension is judged before anything is opened. The
  // last suffix decides, so book.xlsx.bak is refused, and a name that is nothing but .xlsx counts
  // as having no extension.
  for (const char* path : {"book.xls", "book.xlsx.bak", "book", "dir/.xlsx", "a.csv"}) {
    EXPECT_EQ(load_workbook_file(path, options).error(), "unsupported input extension; use .xlsx, .xlsm, or .ods") << path;
    EXPECT_EQ(load_xlsx_file(path, options).error(), "unsupported input extension; use .xlsx, .xlsm, or .ods") << path;
  }
  // The xlsx entry point refuses .ods although the shared message lists it; that format goes
  // through load_workbook_file.
  EXPECT_EQ(load_xlsx_file("book.ods", options).error(), "unsupported input extension; use .xlsx, .xlsm, or .ods");
  // The upper-case extension passes the check, so the error is that of the missing file.
  EXPECT_EQ(load_workbook_file("/no/such/Book.XLSX", options).error(),
            "[Errno 2] No such file or directory: '/no/such/Book.XLSX'");
  ReadOptions cancelled = options;
  cancelled.cancellation = new_cancellation_flag();
  cancelled.cancellation->cancel();
  // The path is unsupported too, so this pins the order: cancellation is checked before the
  // extension.
  EXPECT_EQ(load_workbook_file("book.xls", cancelled).error(), "READER_CANCELED: workbook read was canceled");
  ReadOptions zero = options;
  zero.max_work_units = 0;
  EXPECT_EQ(load_xlsx_file("book.xlsx", zero).error(), "max_work_units must be greater than zero");
  // The dot belongs to a folder, so the file name has no extension.
  EXPECT_EQ(path_extension("a.b/c"), std::nullopt);
  EXPECT_EQ(path_extension("dir.x/Book.XlSm"), "XlSm");
}

TEST(OpenWorkbook, ModelTakesOverTheSheets) {
  testing::TempFile file("model.xlsx", make_zip(sample_package()));
  VmState state = new_vm_state();
  Result<std::vector<SheetKey>> keys = open_workbook_for_vm(state, file.path());
  ASSERT_TRUE(keys) << keys.error();
  // Sheet keys are the names in lower case, in workbook order. The name as written is kept in
  // sheet_info, checked below.
  EXPECT_EQ(*keys, (std::vector<SheetKey>{"summary", "data"}));
  const WorkbookState& wb = state.workbook;
  EXPECT_EQ(wb.sheet_order, (std::vector<SheetKey>{"summary", "data"}));
  // A new VM starts with a sheet of its own under this key; loading replaces it instead of adding
  // to it.
  EXPECT_FALSE(wb.sheets.contains("sheet1"));
  EXPECT_EQ(wb.active_sheet, "summary");
  EXPECT_EQ(wb.workbook_file_name, "model.xlsx");
  EXPECT_EQ(wb.source_path, file.path());
  EXPECT_TRUE(state.flags.workbook_date1904);
  EXPECT_EQ(testing::cell_text(state, "summary", 1, 1), "s:hello");
  EXPECT_EQ(testing::cell_text(state, "summary", 1, 3), "1.5");
  const SheetCells& summary = wb.sheets.at("summary");
  EXPECT_EQ(summary.formula_at(1, 4), "B1+1");
  // The formula and its cached result are kept side by side, so the value is there before anything
  // is calculated.
  EXPECT_EQ(summary.value_at(1, 4).as_integer(), 45001);
  EXPECT_EQ(wb.sheet_info.at("summary"), (SheetInfo{"1", "rId1", "xl/worksheets/sheet1.xml", "Summary"}));
  EXPECT_EQ(wb.merged_ranges.at("summary").size(), 1u);
  // A sheet without merges gets no entry at all, so lookups must allow for a missing key.
  EXPECT_FALSE(wb.merged_ranges.contains("data"));
  EXPECT_EQ(wb.hidden_intervals.at("data").rows, (std::vector<AxisInterval>{{2, 2}}));
  EXPECT_EQ(wb.resolved_number_formats.at("summary").size(), 2u);
  EXPECT_EQ(wb.cell_style_indexes.at("summary").size(), 2u);
  EXPECT_EQ(wb.workbook_names.at("total"), "Summary!$B$1");
  // Code names come separately.
  EXPECT_TRUE(wb.code_names.empty());
  ASSERT_TRUE(load_sheet_code_names(state, file.path()));
  // Data declares no code name and is left out, not stored as empty.
  EXPECT_EQ(wb.code_names.size(), 1u);
  EXPECT_EQ(wb.code_names.at("summary"), "SummarySheet");
}

// A run with events reads the code names from the file as it is now, before anything runs; a file
// that can no longer be read stops the run.
TEST(OpenWorkbook, RunWithEventsReadsTheCodeNamesAgain) {
  testing::TempFile file("events.xlsm", make_zip(sample_package()));
  VmState state = new_vm_state();
  ASSERT_TRUE(open_workbook_for_vm(state, file.path()));
  // The two sheets use the two accepted spellings: an attribute on sheetPr and a codeName child
  // element with a val attribute.
  std::vector<ZipEntry> changed = workbook_entries({{"Summary", "<sheetPr codeName='Renamed'/><sheetData/>"},
                                                    {"Data", "<sheetPr><codeName val='DataSheet'/></sheetPr><sheetData/>"}});
  { std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << make_zip(changed); }
  const auto module = testing::parse_module("Sub Main()\nRange(\"E1\") = 1\nEnd Sub\n");
  // The unqualified Range in the module writes to the active sheet, here summary, which is where
  // E1 is looked up below.
  ASSERT_TRUE(run_with_events(state, module, "main"));
  EXPECT_EQ(state.workbook.code_names.at("summary"), "Renamed");
  EXPECT_EQ(state.workbook.code_names.at("data"), "DataSheet");
  EXPECT_EQ(testing::cell_text(state, "summary", 1, 5), "1");

  { std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << "junk"; }
  const auto other = testing::parse_module("Sub Main()\nRange(\"F1\") = 1\nEnd Sub\n");
  EXPECT_EQ(run_with_events(state, other, "main").error(), "Not a zip archive");
  // F1 was not written, which proves that the failed read stopped the run before the macro's first
  // statement.
  EXPECT_EQ(testing::cell_text(state, "summary", 1, 6), "absent");
}

TEST(OpenWorkbook, FailuresKeepTheRecordedSource) {
  VmState state = new_vm_state();
  EXPECT_EQ(open_workbook_for_vm(state, "dir/table.csv").error(), "unsupported input extension; use .xlsx, .xlsm, or .ods");
  // The path and file name are recorded even though the open failed.
  EXPECT_EQ(state.workbook.source_path, "dir/table.csv");
  EXPECT_EQ(state.workbook.workbook_file_name, "table.csv");
  // A read failure is wrapped with "cannot read" and the path, whereas the extension error above
  // is passed on as it stands.
  EXPECT_EQ(open_workbook_for_vm(state, "/no/such.xlsx").error(),
            "cannot read '/no/such.xlsx': [Errno 2] No such file or directory: '/no/such.xlsx'");
  testing::TempFile empty("empty.xlsx", make_zip(workbook_entries({})));
  EXPECT_EQ(open_workbook_for_vm(state, empty.path()).error(), "workbook has no sheets");
  // The sheet the VM started with survives the failed opens.
  EXPECT_TRUE(state.workbook.sheets.contains("sheet1"));
}

TEST(OpenWorkbook, VisibilityFormulasWithoutValuesAndActivation) {
  std::vector<ZipEntry> entries = workbook_entries(
      {{"Hidden", "<sheetData><row r='1'><c r='A1'><f>1+1</f></c><c r='B1'><v>2</v></c></row></sheetData>"},
       {"Deep", "<sheetData/>"}});
  // The two sheet parts come first, so the workbook part is at index 2; another sheet in the list
  // would shift it.
  std::string& workbook = entries[2].data;
  // 11 is the length of sheetId="1" with its quotes, so the attribute is put back unchanged with
  // the state added behind it.
  workbook.replace(workbook.find("sheetId=\"1\""), 11, "sheetId=\"1\" state=\"hidden\"");
  workbook.replace(workbook.find("sheetId=\"2\""), 11, "sheetId=\"2\" state=\"veryHidden\"");
  Result<ParsedWorkbook> book = load(entries);
  ASSERT_TRUE(book) << book.error();
  VmState state = new_vm_state();
  ASSERT_TRUE(load_workbook_model(state, std::move(book->sheets)));
  // With no visible sheet to choose, the first one becomes active although it is hidden.
  EXPECT_EQ(state.workbook.active_sheet, "hidden");
  EXPECT_EQ(state.workbook.sheet_visibility.at("hidden"), SheetState::Hidden);
  EXPECT_EQ(state.workbook.sheet_visibility.at("deep"), SheetState::VeryHidden);
  const SheetCells& cells = state.workbook.sheets.at("hidden");
  EXPECT_EQ(cells.formula_at(1, 1), "1+1");
  // A1 has a formula but no cached value. Its value reads as empty, yet the cell counts, so the
  // size is 2 together with B1.
  EXPECT_TRUE(cells.value_at(1, 1).is_empty());
  EXPECT_EQ(cells.size(), 2u);
}

TEST(OpenWorkbook, DefinedNamesThatAreEntered) {
  VmState state = new_vm_state();
  state.workbook.sheet_order = {"sheet1", "sheet2"};
  // Blanks and a leading equals sign are stripped. Function calls, error values and text constants
  // are not entered, just references. The number is a zero-based position in sheet_order: 1 is
  // sheet2, and 2 is past the end, so Lost is dropped. Of seven entries, two go to the workbook
  // and one to a sheet.
  rebuild_defined_names(state, std::vector<DefinedNameEntry>{{"MyRange", std::nullopt, " =Sheet1!$A$1:$A$3 "},
                                                           {"Total", std::nullopt, "SUM(Sheet1!A:A)"},
                                                           {"Bad", std::nullopt, "#REF!"},
                                                           {"Label", std::nullopt, "\"text\""},
                                                           {"Cell", std::nullopt, "B2"},
                                                           {"Rate", 1, "Sheet2!$C$1"},
                                                           {"Lost", 2, "A1"}});
  EXPECT_EQ(state.workbook.workbook_names.size(), 2u);
  EXPECT_EQ(state.workbook.workbook_names.at("myrange"), "Sheet1!$A$1:$A$3");
  EXPECT_EQ(state.workbook.workbook_names.at("cell"), "B2");
  EXPECT_EQ(state.workbook.sheet_names.size(), 1u);
  EXPECT_EQ(state.workbook.sheet_names.at("sheet2").at("rate"), "Sheet2!$C$1");
}

TEST(SheetCodeNames, RawAttributesAndSheetPr) {
  // The value is returned as it stands in the text, with the entity reference undecoded. Blanks
  // around the equals sign are allowed.
  EXPECT_EQ(raw_attribute_value("<sheetPr codeName = 'Sheet&amp;1'>", "codeName"), "Sheet&amp;1");
  // The whole attribute name has to match, so xcodeName is skipped, and either kind of quote will
  // do.
  EXPECT_EQ(raw_attribute_value("<sheetPr xcodeName='a' codeName=\"b\">", "codeName"), "b");
  EXPECT_EQ(raw_attribute_value("<sheetPr codeName='open", "codeName"), std::nullopt);
  EXPECT_EQ(raw_attribute_value("<sheetPr codeName>", "codeName"), std::nullopt);
  // Namespace prefixes are ignored on both elements, and the child element serves when sheetPr has
  // no such attribute.
  EXPECT_EQ(worksheet_code_name("<worksheet><x:sheetPr><x:codeName val='Inner'/></x:sheetPr></worksheet>"), "Inner");
  // An empty code name counts as none.
  EXPECT_EQ(worksheet_code_name("<worksheet><sheetPr codeName=''/></worksheet>"), std::nullopt);
  EXPECT_EQ(worksheet_code_name("<worksheet><sheetPr filterMode='1'/></worksheet>"), std::nullopt);
}

}  // namespace
}  // namespace vorpane
