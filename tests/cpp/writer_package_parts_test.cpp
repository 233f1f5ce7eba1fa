// The texts of a new package's own parts, byte for byte: content types, the root and workbook
// relationships, the workbook part, new table parts and the table part patcher; with the numbering
// rules of worksheet, table and relationship ids.
#include "writer/autofilter_xml.h"
#include "writer/content_types_part.h"
#include "writer/package_relationships.h"
#include "writer/part_numbering.h"
#include "writer/save_guards.h"
#include "writer/table_parts.h"
#include "writer/workbook_part_writer.h"
#include "writer/xlsx_package.h"

#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Ends with a line break after the root tag, as the relationship parts written from scratch put
// one element on each line. The table relationships below have no such break, so their test builds
// its own head from kDecl.
constexpr char kRelsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
// The trailing slash lets a test append the short type name, such as "worksheet" or "table".
constexpr char kOfficeRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Uses n for both the relationship id and the part number, so a test that needs them to differ
// must change part_path afterwards. The key is the name as given, not lowercased, and the fields
// not set here keep their defaults.
SheetPlan plan(std::string name, std::string id, int n) {
  SheetPlan p;
  // The key copies the name before the next line moves it away; the two lines cannot trade places.
  p.sheet_key = name;
  p.sheet_name = std::move(name);
  p.sheet_id = std::move(id);
  p.relationship_id = "rId" + std::to_string(n);
  p.part_path = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
  return p;
}

// The fixed parts come first, with one Override for each sheet between the workbook and the shared
// strings, then the extra overrides in the order given, with their part names escaped. The flag
// only picks the workbook's main type: true gives the macro-enabled one, false the plain one
// checked at the end.
TEST(PackageParts, ContentTypesText) {
  const std::vector<SheetPlan> sheets = {plan("A", "1", 1), plan("B", "2", 2)};
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"/xl/charts/chart-new-1.xml", kChartContentType}, {"/xl/tables/a&b.xml", kTableContentType}};
  const std::string text = write_content_types_part(sheets, true, overrides);
  EXPECT_EQ(text,
            std::string(kDecl) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>\n"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
                "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>\n"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n"
                "<Override PartName=\"/xl/charts/chart-new-1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>\n"
                "<Override PartName=\"/xl/tables/a&amp;b.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml\"/>\n"
                "</Types>\n");
  EXPECT_NE(write_content_types_part(sheets, false, {}).find(
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\""),
            std::string::npos);
}

TEST(PackageParts, SourceContentTypesLookups) {
  const SourceContentTypes source = parse_content_types(
      "<Types xmlns=\"x\"><Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"PNG\" ContentType=\"upper\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<x:Override x:PartName=\"/xl/theme/theme1.xml\" ContentType=\"theme\"/><Override PartName=\"/only\"/>"
      "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"second\"/></Types>");
  // "png" and "PNG" remain two separate entries, as extensions are not folded.
  ASSERT_EQ(source.defaults.size(), 3u);
  ASSERT_EQ(source.overrides.size(), 2u);
  struct Case {
    const char* part;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"xl/theme/theme1.xml", "theme"},  // the first Override wins, any prefix
      {"xl/media/image1.png", "image/png"},
      {"xl/media/image1.Png", std::nullopt},  // extensions compare exactly
      {"customXml/item1.xml", std::nullopt},  // xml and rels are the output's Defaults
      {"xl/_rels/x.rels", std::nullopt},
      {"xl/vbaProject.bin", kVbaProjectContentType},
      {"noextension", std::nullopt},
  };
  for (const Case& c : cases) {
    // The lookup in the source runs first and content_type_of_part then has the last word. It
    // drops the source's answer for xml, which the output's own Default covers, and supplies a
    // type for vbaProject.bin, which the source does not list. An empty result therefore means
    // either that no Override is needed or that no type is known.
    EXPECT_EQ(content_type_of_part(c.part, content_type_from_source(c.part, source)), c.type) << c.part;
  }
}

// The workbook holds rId1 in the root relationships, and carried ones follow in order from rId2. A
// carried relationship brings a type and a target but no id, so its number comes from its position
// alone.
TEST(PackageParts, RootAndWorkbookRelationships) {
  const std::vector<CarriedRelationship> carried = {{"t&1", "docProps/app.xml"}, {"t2", "a\"b"}};
  EXPECT_EQ(write_root_relationships({}),
            std::string(kRelsHead) + "<Relationship Id=\"rId1\" Type=\"" + kOfficeRel +
                "officeDocument\" Target=\"xl/workbook.xml\"/>\n</Relationships>\n");
  EXPECT_NE(write_root_relationships(carried).find(
                "<Relationship Id=\"rId2\" Type=\"t&amp;1\" Target=\"docProps/app.xml\"/>\n"
                "<Relationship Id=\"rId3\" Type=\"t2\" Target=\"a&quot;b\"/>\n</Relationships>\n"),
            std::string::npos);

  std::vector<SheetPlan> sheets = {plan("A", "1", 1), plan("C", "3", 2)};
  // Now the second sheet has rId2 but part number 7, which shows that the target comes from the
  // part path and not from the id. Targets are written relative to xl/.
  sheets[1].part_path = "xl/worksheets/sheet7.xml";
  const std::string rels = write_workbook_relationships(sheets, false, {});
  EXPECT_EQ(rels, std::string(kRelsHead) + "<Relationship Id=\"rId1\" Type=\"" + kOfficeRel +
                      "worksheet\" Target=\"worksheets/sheet1.xml\"/>\n<Relationship Id=\"rId2\" Type=\"" + kOfficeRel +
                      "worksheet\" Target=\"worksheets/sheet7.xml\"/>\n<Relationship Id=\"rId3\" Type=\"" + kOfficeRel +
                      "sharedStrings\" Target=\"sharedStrings.xml\"/>\n<Relationship Id=\"rId4\" Type=\"" + kOfficeRel +
                      "styles\" Target=\"styles.xml\"/>\n</Relationships>\n");
  // Two sheets take rId1 and rId2, shared strings rId3 and styles rId4. The macro project then
  // takes rId5 and pushes the first carried relationship to rId6; without it, the carried one gets
  // rId5.
  const std::string with_vba = write_workbook_relationships(sheets, true, carried);
  EXPECT_NE(with_vba.find("<Relationship Id=\"rId5\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
                          "vbaProject\" Target=\"vbaProject.bin\"/>\n<Relationship Id=\"rId6\" Type=\"t&amp;1\""),
            std::string::npos);
  EXPECT_NE(write_workbook_relationships(sheets, false, carried).find("<Relationship Id=\"rId5\" Type=\"t&amp;1\""),
            std::string::npos);
}

// States match sheets by index, and a visible sheet gets no state attribute. The sheet id is text
// and is written as it stands, so "+7" keeps its sign. Unlike the other parts tested here, this
// one has no XML declaration.
TEST(PackageParts, WorkbookPartWithStatesAndChunks) {
  const std::vector<SheetPlan> sheets = {plan("a&<>\"'", "1", 1), plan("H", "5", 2), plan("V", "+7", 3)};
  const std::vector<SheetState> states = {SheetState::Visible, SheetState::Hidden, SheetState::VeryHidden};
  EXPECT_EQ(write_workbook_part(sheets, states, {}),
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n<sheets>\n"
            "<sheet name=\"a&amp;&lt;&gt;&quot;&apos;\" sheetId=\"1\" r:id=\"rId1\"/>\n"
            "<sheet name=\"H\" sheetId=\"5\" state=\"hidden\" r:id=\"rId2\"/>\n"
            "<sheet name=\"V\" sheetId=\"+7\" state=\"veryHidden\" r:id=\"rId3\"/>\n</sheets>\n</workbook>\n");
  WorkbookChunks chunks;
  // Given root attributes replace the default namespace declarations altogether, so they must bind
  // the r prefix that the sheet elements use.
  chunks.root_attributes = "xmlns=\"m\" xmlns:r=\"r\"";
  chunks.workbook_pr = "<workbookPr/>";
  chunks.book_views = "<bookViews/>";
  // Set here before the external references but written after calcPr: the writer fixes the order,
  // which the schema prescribes for the children of workbook.
  chunks.pivot_caches = "<pivotCaches/>";
  chunks.external_references = "<externalReferences/>";
  chunks.defined_names = "<definedNames/>";
  chunks.calc_pr = "<calcPr/>";
  chunks.ext_lst = "<extLst/>";
  EXPECT_EQ(write_workbook_part({}, {}, chunks),
            "<workbook xmlns=\"m\" xmlns:r=\"r\">\n<workbookPr/>\n<bookViews/>\n<sheets>\n</sheets>\n"
            "<externalReferences/>\n<definedNames/>\n<calcPr/>\n<pivotCaches/>\n<extLst/>\n</workbook>\n");
}

// Leading zeros and a plus sign are accepted, so sheet+07 and sheet007 both give 7. A minus sign,
// missing digits, another letter case in the name or the extension, and a value above 4294967295
// give no number. Different names can thus share one number.
TEST(PackageParts, PartAndRelationshipNumbers) {
  struct Case {
    const char* name;
    std::optional<uint32_t> sheet;
    std::optional<uint32_t> table;
  };
  const Case cases[] = {
      {"xl/worksheets/sheet1.xml", 1, {}}, {"xl/worksheets/sheet+07.xml", 7, {}},
      {"xl/worksheets/sheet007.xml", 7, {}}, {"xl/worksheets/Sheet2.xml", {}, {}},
      {"xl/worksheets/sheet.xml", {}, {}}, {"xl/worksheets/sheet-2.xml", {}, {}},
      {"xl/worksheets/sheet+.xml", {}, {}}, {"xl/worksheets/sheet4294967296.xml", {}, {}},
      {"xl/worksheets/sheet4294967295.xml", 4294967295u, {}}, {"xl/worksheets/sheet3.XML", {}, {}},
      {"xl/tables/table12.xml", {}, 12}, {"xl/tables/table.xml", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worksheet_part_number(c.name), c.sheet) << c.name;
    EXPECT_EQ(table_part_number(c.name), c.table) << c.name;
  }
  SourcePartTexts parts = {{"xl/worksheets/sheet1.xml", ""}, {"xl/worksheets/sheet3.xml", ""},
                           {"xl/worksheets/sheet+07.xml", ""}, {"xl/tables/table2.xml", ""}};
  // The numbers follow the byte order of the part names, not their own size: "+" sorts before "1",
  // so 7 comes first. The table part is passed over.
  EXPECT_EQ(collect_worksheet_part_numbers(parts), (std::vector<uint32_t>{7, 1, 3}));
  EXPECT_EQ(collect_table_part_numbers(parts), (std::vector<uint32_t>{2}));

  // Only the first relationship has an id, a type and a target. The others each lack something or
  // carry an id without a readable number, so the functions below give different answers for the
  // same text.
  const char* rels =
      "<Relationships><Relationship Id=\"rId2\" Type=\"t\" Target=\"a\"/><Relationship Id=\"rId10\" Type=\"t\"/>"
      "<Relationship Id=\"rId+3\"></Relationship><Relationship Id=\"rIdx\"/><Relationship Id=\"rel5\"/>"
      "<Relationship Id=\"rId\"/></Relationships>";
  // "rId+3" counts as 3, while "rIdx", "rel5" and the bare "rId" do not count, which leaves 10 as
  // the highest.
  EXPECT_EQ(highest_relationship_number(rels), 10u);
  // One more than a uint32_t can hold, so the id is passed over and the result is 0, as no other
  // id is there to count.
  EXPECT_EQ(highest_relationship_number("<Relationship Id=\"rId4294967296\"/>"), 0u);
  // Every id is listed in document order, whether or not it has a number.
  EXPECT_EQ(relationship_ids(rels), (std::vector<std::string>{"rId2", "rId10", "rId+3", "rIdx", "rel5", "rId"}));
  // Both parsers keep just the relationship that has a target; rId10 has a type but no target and
  // is dropped.
  EXPECT_EQ(parse_part_relationships(rels).size(), 1u);
  EXPECT_EQ(parse_relationship_list(rels).size(), 1u);
  // The base is a directory with its closing slash. Each ".." takes one directory off it, a
  // leading slash starts over from the package root, and a ".." too many at the root has no
  // effect.
  EXPECT_EQ(resolve_relationship_target("xl/drawings/", "../media/image1.png"), "xl/media/image1.png");
  EXPECT_EQ(resolve_relationship_target("xl/", "/xl/theme/theme1.xml"), "xl/theme/theme1.xml");
  EXPECT_EQ(resolve_relationship_target("", "../../a.xml"), "a.xml");
}

TEST(PackageParts, TableRelationshipsNumberAboveTheText) {
  const std::string table = std::string(kOfficeRel) + "table";
  // The second argument is the number of the table part, not of the relationship. Without an
  // existing text a whole new part is made, and its first id is 1.
  auto [fresh, first] = add_table_relationship(std::nullopt, 4);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(fresh, std::string(kDecl) +
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + table + "\" Target=\"../tables/table4.xml\"/>"
                       "</Relationships>\n");
  auto [second_text, second] = add_table_relationship(fresh, 5);
  EXPECT_EQ(second, 2u);
  // The ids in use are 1 and 3. The new one is the highest plus one, so the gap at 2 stays open
  // and no id can be used twice.
  auto [source, n] = add_table_relationship(
      std::string("<Relationships><Relationship Id=\"rId1\"/><Relationship Id=\"rId3\"/></Relationships>"), 9);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(source, "<Relationships><Relationship Id=\"rId1\"/><Relationship Id=\"rId3\"/><Relationship Id=\"rId4\" "
                    "Type=\"" + table + "\" Target=\"../tables/table9.xml\"/></Relationships>");
  // Here the argument is the relationship number. The fragment declares the r prefix itself, so it
  // can go into a worksheet whose root does not bind it; the 67 characters are the namespace
  // without its closing slash.
  EXPECT_EQ(table_part_fragment(4), "<tablePart xmlns:r=\"" + std::string(kOfficeRel).substr(0, 67) +
                                        "\" r:id=\"rId4\"/>");
}

// The range spans rows 2 to 9 and columns 2 to 4, which is B2:D9 and matches the three columns.
// Only the first column has a stored id, and the names contain characters that need escaping.
TableDef new_table() {
  TableDef t;
  t.name = "T&1";
  t.display_name = "T<1>";
  t.ref = CellRect{2, 2, 9, 4};
  t.columns = {TableColumn{std::string("9"), "a\"b", {}, {}, {}}, TableColumn{{}, "c'd", {}, {}, {}},
               TableColumn{{}, "e", {}, {}, {}}};
  return t;
}

TEST(TableParts, NewTablePartText) {
  TableDef t = new_table();
  const std::string head =
      std::string(kDecl) +
      "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"3\" name=\"T&amp;1\" "
      "displayName=\"T&lt;1&gt;\" ref=\"B2:D9\" headerRowCount=\"1\" totalsRowShown=\"0\">";
  // Columns are numbered by position, 1 to 3; the stored id "9" is not used in a new part.
  const std::string columns =
      "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"a&quot;b\"/><tableColumn id=\"2\" name=\"c&apos;d\"/>"
      "<tableColumn id=\"3\" name=\"e\"/></tableColumns>";
  // The autoFilter element is there even without filter columns and covers the table's whole
  // range.
  EXPECT_EQ(write_new_table_part(t, 3), head + "<autoFilter ref=\"B2:D9\"/>" + columns + "</table>\n");

  t.totals_row_shown = true;
  t.style_name = "S&";
  // The 1 is a column offset within the table counted from zero, so with the range B2:D9 it means
  // column C.
  t.autofilter_columns.push_back(FilterColumn{std::nullopt, ValuesCriteria{{"x"}}, 1, false, true, false});
  const std::string text = write_new_table_part(t, 3);
  EXPECT_NE(text.find("<autoFilter ref=\"B2:D9\"><filterColumn colId=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("</autoFilter>" + columns +
                      "<tableStyleInfo name=\"S&amp;\" showFirstColumn=\"0\" showLastColumn=\"0\" "
                      "showRowStripes=\"1\" showColumnStripes=\"0\"/></table>\n"),
            std::string::npos);
  EXPECT_NE(text.find("totalsRowShown=\"0\""), std::string::npos);
  // A single cell is still written with both corners.
  EXPECT_EQ(table_ref_text(CellRect{1, 1, 1, 1}), "A1:A1");
}

// Built to catch the patcher out: two columns share the name "a", the highest column id is 7
// although there are three columns, and one filter column writes its number as "+2".
constexpr char kSourceTable[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:C4\">"
    "<autoFilter ref=\"A1:C4\"><filterColumn colId=\"0\"><filters><filter val=\"a\"/></filters></filterColumn>"
    "<filterColumn colId=\"+2\"><filters/></filterColumn></autoFilter>"
    "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"a\"/><tableColumn id=\"2\" name=\"b\"/>"
    "<tableColumn id=\"7\" name=\"a\"/></tableColumns>"
    "<tableStyleInfo name=\"Old\" showRowStripes=\"1\"/></table>";

std::string patched(std::vector<TableEdit> edits, std::string_view source = kSourceTable) {
  return patch_table_part(source, edits);
}

TEST(TableParts, PatchEachEditKind) {
  const std::string s = kSourceTable;
  // Swaps the first match only. The searched text must occur in the source, since replace throws
  // when find comes back with npos.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = s;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  // Everything behind the root start tag. The three edits of root attributes are expected to leave
  // this as it is, and their expected texts begin at the table element, without the declaration,
  // while edits further inside keep it.
  const std::string after_start = s.substr(s.find("<autoFilter"));
  struct Case {
    const char* what;
    TableEdit edit;
    std::string expected;
  };
  // A changed attribute is taken out and added again at the end of its tag, so displayName ends up
  // behind ref. A new column gets the highest id plus one, 7 + 1 = 8, and count follows. Its
  // insert position is looked up in the unpatched text, which works only because "3" and "4" have
  // the same length. Removing "a" takes both columns of that name, and a replaced filter moves
  // behind the others. Clearing filter 2 finds "+2", as the ids compare as numbers.
  const Case cases[] = {
      {"display name", SetDisplayName{"N&"},
       "<table xmlns=\"m\" id=\"1\" name=\"T\" ref=\"A1:C4\" displayName=\"N&amp;\">" + after_start},
      {"ref", SetRef{CellRect{1, 1, 1, 1}},
       "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:A1\">" + after_start},
      {"totals", SetTotalsRowShown{true},
       "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:C4\" totalsRowShown=\"1\">" + after_start},
      {"autofilter ref", SetAutoFilterRef{CellRect{1, 1, 9, 3}}, replaced("<autoFilter ref=\"A1:C4\">", "<autoFilter ref=\"A1:C9\">")},
      {"style removed", SetStyleName{std::nullopt}, replaced("<tableStyleInfo name=\"Old\" showRowStripes=\"1\"/>", "")},
      {"style renamed", SetStyleName{"New"},
       replaced("<tableStyleInfo name=\"Old\" showRowStripes=\"1\"/>", "<tableStyleInfo showRowStripes=\"1\" name=\"New\"/>")},
      {"column added", AddColumn{"z<"},
       replaced("<tableColumns count=\"3\">", "<tableColumns count=\"4\">")
           .replace(s.find("</tableColumns>") , 0, "<tableColumn id=\"8\" name=\"z&lt;\"/>")},
      {"column removed twice", RemoveColumn{"a"},
       replaced("<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"a\"/><tableColumn id=\"2\" name=\"b\"/>"
                "<tableColumn id=\"7\" name=\"a\"/></tableColumns>",
                "<tableColumns count=\"1\"><tableColumn id=\"2\" name=\"b\"/></tableColumns>")},
      {"filter replaced", SetFilterColumn{0, BlankCriteria{}},
       replaced("<filterColumn colId=\"0\"><filters><filter val=\"a\"/></filters></filterColumn>"
                "<filterColumn colId=\"+2\"><filters/></filterColumn>",
                "<filterColumn colId=\"+2\"><filters/></filterColumn>" +
                    write_filter_column_xml(FilterColumn{std::nullopt, BlankCriteria{}, 0, false, true, false}))},
      {"filter cleared", ClearFilterColumn{2}, replaced("<filterColumn colId=\"+2\"><filters/></filterColumn>", "")},
  };
  for (const Case& c : cases) EXPECT_EQ(patched({c.edit}), c.expected) << c.what;
  // With no edits the source comes back byte for byte.
  EXPECT_EQ(patched({}), s);
}

TEST(TableParts, PatchWhereTargetsAreMissing) {
  const std::string bare = "<?xml version=\"1.0\"?>\n<table ref=\"A1:B2\"><extLst/></table>";
  // No autofilter: its three edits leave no trace.
  EXPECT_EQ(patched({SetAutoFilterRef{CellRect{1, 1, 2, 2}}, SetFilterColumn{0, BlankCriteria{}}, ClearFilterColumn{0}},
                    bare),
            bare);
  // Removing a style that is not there changes nothing, while setting one creates the element.
  EXPECT_EQ(patched({SetStyleName{std::nullopt}}, bare), bare);
  EXPECT_EQ(patched({SetStyleName{"S"}}, bare),
            "<?xml version=\"1.0\"?>\n<table ref=\"A1:B2\"><extLst/><tableStyleInfo name=\"S\"/></table>");
  // Without tableColumns and without readable ids, the first id is 1; the declaration stays.
  EXPECT_EQ(patched({AddColumn{"c"}}, bare),
            "<?xml version=\"1.0\"?>\n<table ref=\"A1:B2\"><extLst/><tableColumns count=\"1\">"
            "<tableColumn id=\"1\" name=\"c\"/></tableColumns></table>");
  EXPECT_EQ(patched({AddColumn{"c"}}, "<table><tableColumns><tableColumn id=\"4294967295\" name=\"a\"/></tableColumns>"
                                      "<tableStyleInfo/></table>"),
            "<table><tableColumns count=\"2\"><tableColumn id=\"4294967295\" name=\"a\"/><tableColumn id=\"0\" "
            "name=\"c\"/></tableColumns><tableStyleInfo/></table>");
}

// A table's name and display name are claimed as a pair and share one suffix. If either is taken,
// both get _2, then _3 and so on until neither clashes. The two may equal each other without
// clashing.
TEST(SaveGuards, TableNamesClashIgnoringAsciiCase) {
  TableNameRegistry names;
  names.claim("Sales", "Sales");
  EXPECT_EQ(names.claim_unique("Other", "Other"), (std::pair<std::string, std::string>{"Other", "Other"}));
  EXPECT_EQ(names.claim_unique("SALES", "Fresh"), (std::pair<std::string, std::string>{"SALES_2", "Fresh_2"}));
  // "sales" is taken, and "sales_2" clashes with the SALES_2 claimed just before, so the pair
  // moves on to _3 although "New" by itself was free.
  EXPECT_EQ(names.claim_unique("New", "sales"), (std::pair<std::string, std::string>{"New_3", "sales_3"}));
  EXPECT_EQ(names.claim_unique("other", "x"), (std::pair<std::string, std::string>{"other_2", "x_2"}));
  // Non-ASCII letters are compared as written.
  EXPECT_EQ(names.claim_unique("Ä", "Ä"), (std::pair<std::string, std::string>{"Ä", "Ä"}));
  EXPECT_EQ(names.claim_unique("ä", "ä"), (std::pair<std::string, std::string>{"ä", "ä"}));
}

TEST(SavePlanRecords, SheetPlansNumberAboveTheSource) {
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
  add_sheet(wb, "Kept");
  add_sheet(wb, "New");
  // This record ties the sheet to its source part: the sheet id 4 and the part path are kept, but
  // rId9 is not, because relationship ids are given out again by position.
  wb.sheet_info["kept"] = SheetInfo{"4", "rId9", "xl/worksheets/sheet3.xml", "Kept"};
  // A deleted sheet's record still numbers the parts.
  wb.sheet_info["gone"] = SheetInfo{"9", "rId2", "xl/worksheets/sheet5.xml", "Gone"};
  // The kept sheet has id 4, so the new ones get 5 and 6. Their parts start at 6, since the
  // deleted sheet's record still holds sheet5.xml.
  const std::vector<SheetPlan> plans = build_sheet_plans(wb, 5, 4);
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(plans[0], (SheetPlan{"sheet1", "Sheet1", "5", "rId1", "xl/worksheets/sheet6.xml",
                                 "xl/worksheets/_rels/sheet6.xml.rels", false}));
  // The last field is true just for this sheet, the one with a source record.
  EXPECT_EQ(plans[1], (SheetPlan{"kept", "Kept", "4", "rId2", "xl/worksheets/sheet3.xml",
                                 "xl/worksheets/_rels/sheet3.xml.rels", true}));
  EXPECT_EQ(plans[2], (SheetPlan{"new", "New", "6", "rId3", "xl/worksheets/sheet7.xml",
                                 "xl/worksheets/_rels/sheet7.xml.rels", false}));
}

}  // namespace
}  // namespace vorpane
