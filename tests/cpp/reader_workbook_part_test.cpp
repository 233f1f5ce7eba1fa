// The workbook part: sheet list and its checks, relationships and targets, date system, defined names.
#include "reader/part_paths.h"
#include "reader/workbook_part.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

// Wraps sheet elements in a workbook that declares just the r prefix. Cases that write x:sheet
// therefore depend on a parser that accepts a prefix without looking up its declaration.
std::string workbook(const std::string& sheets) {
  return "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
}

// An empty message means the part is accepted. In the second case the first sheet is complete and
// the error comes from the second, so checking goes on past a good element. sheets2 has neither
// attribute and still passes, because the element name must match as a whole.
TEST(WorkbookPart, SheetElementChecks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // An end tag, right after or after white space, closes the same empty element.
      {"<sheet name=\"A\" r:id=\"rId1\"></sheet>", ""},
      {"<sheet name=\"A\" r:id=\"rId1\">\n  </sheet><sheet r:id=\"rId2\"></sheet >", "worksheet is missing its name attribute"},
      {"<sheet r:id=\"rId1\"/>", "worksheet is missing its name attribute"},
      {"<x:sheet name=\"A\"/>", "worksheet is missing its relationship id"},
      {"<sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\"/>", "worksheet is missing its relationship id"},
      {"<sheet name=\"A\" r:id=\"rId1\"/><sheets2/>", ""},
  };
  for (const auto& [sheets, message] : cases) {
    Result<void> checked = check_sheet_elements(workbook(sheets));
    EXPECT_EQ(checked ? "" : checked.error(), message) << sheets;
  }
}

TEST(WorkbookPart, SheetEntriesInDocumentOrder) {
  const std::vector<SheetEntry> entries = parse_workbook_sheet_entries(
      workbook("<sheet name=\"B &amp; C\" sheetId=\"2\" r:id=\"rId2\" state=\"hidden\"/><x:sheet name=\"A\" r:id=\"rId1\"/>"
               "<sheet name=\"C\" r:id=\"rId3\"></sheet><sheet name=\"D\" r:id=\"rId4\">\r\n</sheet>"));
  ASSERT_EQ(entries.size(), 4u);
  // The fields are name, relationship id, sheetId and state. The last two are nullopt when the
  // attribute is missing, which validation accepts, unlike an empty sheetId.
  EXPECT_EQ(entries[2], (SheetEntry{"C", "rId3", std::nullopt, std::nullopt}));
  EXPECT_EQ(entries[3], (SheetEntry{"D", "rId4", std::nullopt, std::nullopt}));
  EXPECT_EQ(entries[0], (SheetEntry{"B & C", "rId2", "2", "hidden"}));
  EXPECT_EQ(entries[1], (SheetEntry{"A", "rId1", std::nullopt, std::nullopt}));
}

TEST(WorkbookPart, SheetEntryValidation) {
  // The sheetId and state default to absent, so each case spells out just the field it is about.
  auto entry = [](std::string name, std::string rel, std::optional<std::string> id = std::nullopt,
                  std::optional<std::string> state = std::nullopt) {
    return SheetEntry{std::move(name), std::move(rel), std::move(id), std::move(state)};
  };
  const std::string name31(31, 'n');
  // Names are compared without regard to case, so Data and DATA clash, but ß is not expanded to SS
  // and the Straße pair passes. A sheetId is checked as a number but compared as text: 1 and 01
  // are both allowed together, while 1 twice is not. The length limit is 31 characters, so 31
  // letters plus é is one too many.
  const std::vector<std::pair<std::vector<SheetEntry>, std::string>> cases = {
      {{entry("   ", "rId1")}, "worksheet name must not be empty"},
      {{entry(" lead", "rId1")}, ""},
      {{entry(name31, "rId1")}, ""},
      {{entry(name31 + "n", "rId1")}, "worksheet name exceeds the 31-character limit: " + name31 + "n"},
      {{entry(std::string(31, 'a') + "é", "rId1")}, "worksheet name exceeds the 31-character limit: " + std::string(31, 'a') + "é"},
      {{entry("a[1]", "rId1")}, "worksheet name contains a forbidden character: a[1]"},
      {{entry("a", " ")}, "worksheet relationship id must not be empty"},
      {{entry("Data", "rId1"), entry("DATA", "rId2")}, "duplicate worksheet name is not allowed: DATA"},
      {{entry("Straße", "rId1"), entry("STRASSE", "rId2")}, ""},
      {{entry("a", "rId1"), entry("b", "rId1")}, "duplicate worksheet relationship reference is not allowed: rId1"},
      {{entry("a", "rId1", "+5")}, ""},
      {{entry("a", "rId1", "1"), entry("b", "rId2", "01")}, ""},
      {{entry("a", "rId1", "1"), entry("b", "rId2", "1")}, "duplicate worksheet sheetId is not allowed: 1"},
      {{entry("a", "rId1", "Hidden")}, "invalid worksheet sheetId is not allowed: Hidden"},
      {{entry("a", "rId1", std::nullopt, "Hidden")}, "invalid worksheet state is not allowed: Hidden"},
      {{entry("a", "rId1", std::nullopt, "veryHidden")}, ""},
  };
  for (const auto& [entries, message] : cases) {
    Result<void> checked = validate_sheet_entries(entries);
    // The failure message reads the first entry's name, so a case added here needs at least one
    // entry.
    EXPECT_EQ(checked ? "" : checked.error(), message) << entries[0].name;
  }
  // A sheetId must be a whole number from 1 to 4294967295. The loop covers zero, a negative,
  // missing digits, one past the top and a decimal point; the line after it checks that the top
  // value itself passes.
  for (const char* bad : {"0", "-1", "", "+", "4294967296", "1.0"}) {
    EXPECT_EQ(validate_sheet_entries({entry("a", "r", bad)}).error(),
              std::string("invalid worksheet sheetId is not allowed: ") + bad);
  }
  EXPECT_TRUE(validate_sheet_entries({entry("a", "r", "4294967295")}));
}

TEST(WorkbookPart, SheetCount) {
  // The limit is inclusive: 2148 sheets pass and 2149 do not.
  EXPECT_TRUE(check_sheet_count(2148));
  EXPECT_EQ(check_sheet_count(2149).error(), "workbook has too many sheets (2149; maximum is 2148)");
}

TEST(WorkbookPart, Date1904) {
  EXPECT_TRUE(read_workbook_date1904("<workbook><workbookPr date1904=\"1\"/></workbook>"));
  EXPECT_TRUE(read_workbook_date1904("<x:workbook><x:workbookPr x:date1904=\"TRUE\"></x:workbookPr></x:workbook>"));
  // 1 and TRUE switch the 1904 date system on, but the mixed-case True does not, nor do yes, 0 or
  // an empty value.
  for (const char* value : {"True", "yes", "0", ""}) {
    EXPECT_FALSE(read_workbook_date1904(std::string("<workbook><workbookPr date1904=\"") + value + "\"/></workbook>"));
  }
  // The first workbookPr decides even though it has no date1904 attribute; the 1 on the second is
  // not looked at.
  EXPECT_FALSE(read_workbook_date1904("<workbook><workbookPr/><workbookPr date1904=\"1\"/></workbook>"));
  EXPECT_FALSE(read_workbook_date1904("<workbook/>"));
}

// The full type is needed where a relationship must be taken for a worksheet. Tests that match by
// the end of the type use short made-up ones.
constexpr char kWorksheetType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

std::string rels(const std::string& body) { return "<Relationships>" + body + "</Relationships>"; }
// The values are inserted unescaped, and extra goes straight after the Target attribute, so it has
// to begin with its own space.
std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         const std::string& extra = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" + extra + "/>";
}

// The chart sheet and the external hyperlink are left out without an error, since an external
// target is refused just for worksheets. That leaves rId1 and rId4.
TEST(WorkbookRelationships, WorksheetsOnly) {
  Result<RelationshipMap> map = parse_workbook_relationships(
      rels(relationship("rId1", kWorksheetType, "worksheets/sheet1.xml") +
           relationship("rId2", "http://x/chartsheet", "chartsheets/c.xml") +
           relationship("rId3", "http://x/hyperlink", "http://example.com", " TargetMode=\"External\"") +
           "<Relationship Id=\"rId4\" Type=\"" + kWorksheetType + "\" Target=\"worksheets/s4.xml\"></Relationship>"));
  ASSERT_TRUE(map);
  // An end tag right after the start tag closes the same empty element.
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("rId1"), "worksheets/sheet1.xml");
  EXPECT_EQ(map->at("rId4"), "worksheets/s4.xml");
  // The mode is compared without regard to case, so EXTERNAL is refused just as External would be.
  EXPECT_EQ(parse_workbook_relationships(
                rels(relationship("rId1", kWorksheetType, "http://x/s.xml", " TargetMode=\"EXTERNAL\"")))
                .error(),
            "external worksheet relationship target is not allowed: http://x/s.xml");
  // A repeated id is an error here, because a sheet naming rId1 could mean either a.xml or b.xml.
  EXPECT_EQ(parse_workbook_relationships(rels(relationship("rId1", kWorksheetType, "a.xml") +
                                              relationship("rId1", kWorksheetType, "b.xml")))
                .error(),
            "duplicate worksheet relationship id is not allowed: rId1");
}

TEST(WorkbookRelationships, ByTypeSuffixAndExternalLinks) {
  const std::string text = rels(relationship("rId1", "http://x/table", "../tables/t1.xml") +
                                relationship("rId1", "http://x/table", "../tables/t2.xml") +
                                relationship("rId2", "http://x/comments", "../c.xml"));
  const RelationshipMap tables = relationships_by_type_suffix(text, "/table");
  ASSERT_EQ(tables.size(), 1u);
  // Unlike the worksheet map, this lookup accepts a repeated id and keeps the later target,
  // t2.xml.
  EXPECT_EQ(tables.at("rId1"), "../tables/t2.xml");
  EXPECT_FALSE(has_external_link_relationship(text));
  EXPECT_TRUE(has_external_link_relationship(rels(relationship("rId9", "http://x/externalLink", "e.xml"))));
}

TEST(WorkbookRelationships, WorksheetTargets) {
  // Without a base, relative targets start in xl/ and a leading slash starts at the root. From xl/
  // one step up is the root, so ../xl/worksheets/s.xml is fine while ../../a.xml goes one step too
  // far. Targets that name nothing beyond the starting folder, such as a/.., are refused as empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"//xl/./worksheets//s.xml", "xl/worksheets/s.xml"},
      {"../xl/worksheets/s.xml", "xl/worksheets/s.xml"},
      {"../../a.xml", "worksheet relationship escapes ZIP root: ../../a.xml"},
      {"./", "worksheet relationship has an empty target: ./"},
      {"a/..", "worksheet relationship has an empty target: a/.."},
      {"/", "worksheet relationship has an empty target: /"},
  };
  for (const auto& [target, expected] : cases) {
    Result<std::string> resolved = resolve_worksheet_target(target);
    // The expected column holds either the path or the error text, and this picks whichever one
    // the call produced.
    EXPECT_EQ(resolved ? *resolved : resolved.error(), expected) << target;
  }
  // A workbook in another folder (or at the root): relative targets start from its folder.
  const std::vector<std::tuple<std::string, std::string, std::string>> based = {
      {"book/main/", "sheets/s1.xml", "book/main/sheets/s1.xml"},
      {"book/main/", "../s1.xml", "book/s1.xml"},
      {"book/main/", "/xl/s1.xml", "xl/s1.xml"},
      {"book/main/", ".", "worksheet relationship has an empty target: ."},
      {"book/main/", "../../../s.xml", "worksheet relationship escapes ZIP root: ../../../s.xml"},
      {"", "s1.xml", "s1.xml"},
      {"", "./", "worksheet relationship has an empty target: ./"},
      {"", "../s1.xml", "worksheet relationship escapes ZIP root: ../s1.xml"},
  };
  for (const auto& [base, target, expected] : based) {
    Result<std::string> resolved = resolve_worksheet_target(target, base);
    EXPECT_EQ(resolved ? *resolved : resolved.error(), expected) << base << target;
  }
  EXPECT_EQ(join_relationship_target("xl/worksheets/", "../tables/table1.xml"), "xl/tables/table1.xml");
  // Three steps up from a folder two deep end at the root without an error. That is the difference
  // from resolve_worksheet_target, which reports the same kind of path as an escape.
  EXPECT_EQ(join_relationship_target("xl/worksheets/", "../../../x.xml"), "x.xml");
  EXPECT_EQ(join_relationship_target("xl/worksheets/", "/xl/comments1.xml"), "xl/comments1.xml");
}

TEST(PartPaths, RelationshipsPartNames) {
  EXPECT_EQ(part_rels_path("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_EQ(part_rels_path("book.xml"), "_rels/book.xml.rels");
  // This goes back from a relationships part to the folder its targets start from. The result
  // keeps its trailing slash, or is empty at the root, which is the form a base folder has in the
  // target tests above.
  EXPECT_EQ(rels_base_dir("xl/worksheets/_rels/sheet1.xml.rels"), "xl/worksheets/");
  EXPECT_EQ(rels_base_dir("_rels/.rels"), "");
  // Empty and dot segments vanish, and b is cancelled by the two dots after it, leaving a/c with
  // no slash at either end. Steps above the root are dropped in the next line.
  EXPECT_EQ(normalize_part_path("/a/./b//../c/"), "a/c");
  EXPECT_EQ(normalize_part_path("../../x"), "x");
  // The names readers take for one part.
  for (const char* same : {"xl/sharedStrings.xml", "XL//SharedStrings.XML", "xl%2FsharedStrings.xml",
                           "xl/%73haredStrings.xml", "xl\\sharedStrings.xml", "./xl/a/../sharedStrings.xml"}) {
    // The identity is for comparing names: case, doubled slashes, backslashes, percent escapes and
    // dot segments all stop mattering. An escaped slash counts as a separator, so xl%2F is the
    // folder xl.
    EXPECT_EQ(part_name_identity(same), "xl/sharedstrings.xml") << same;
  }
  // %20 is a full escape and becomes a space. %2. and the final % lack two hex digits and stay as
  // written.
  EXPECT_EQ(part_name_identity("xl/media/a%20b%2.png%"), "xl/media/a b%2.png%");
}

TEST(DefinedNames, TextIsConcatenatedAsIs) {
  Result<std::vector<DefinedNameEntry>> names = parse_defined_names(
      "<workbook><definedNames>"
      "<definedName name=\"Rate\" localSheetId=\"+1\"> Sheet1!$A$1 </definedName>"
      "<definedName name=\"Split\">Sheet1!&amp;<!-- c -->A1<![CDATA[:B2]]></definedName>"
      "<definedName name=\"Empty\"/>"
      "<definedName>no name</definedName>"
      "</definedNames></workbook>");
  ASSERT_TRUE(names) << names.error();
  // Five elements give two entries: the one without a name and the one without text are both left
  // out.
  ASSERT_EQ(names->size(), 2u);
  // The sheet number is read as a number, so +1 becomes 1, while the spaces around the formula are
  // kept.
  EXPECT_EQ((*names)[0], (DefinedNameEntry{"Rate", 1, " Sheet1!$A$1 "}));
  // The entity, the text after the comment and the CDATA section are joined into one formula; the
  // comment itself leaves no trace.
  EXPECT_EQ((*names)[1], (DefinedNameEntry{"Split", std::nullopt, "Sheet1!&A1:B2"}));
}

TEST(DefinedNames, Limits) {
  // This element has no name and would otherwise be skipped, so the error shows that a bad
  // localSheetId is reported even then. An empty one, as in the next case, is also invalid and not
  // treated as absent.
  EXPECT_EQ(parse_defined_names("<w><definedName localSheetId=\"x\">A1</definedName></w>").error(),
            "invalid defined-name localSheetId");
  EXPECT_EQ(parse_defined_names("<w><definedName name=\"n\" localSheetId=\"\">A1</definedName></w>").error(),
            "invalid defined-name localSheetId");
  // One character over the limit of 1,048,576. Dropping the first character with substr(1) further
  // down gives the longest formula that still passes.
  const std::string long_text(1'048'577, 'a');
  EXPECT_EQ(parse_defined_names("<w><definedName name=\"n\">" + long_text + "</definedName></w>").error(),
            "defined-name formula is too large (more than 1048576; maximum is 1048576)");
  EXPECT_TRUE(parse_defined_names("<w><definedName name=\"n\">" + long_text.substr(1) + "</definedName></w>"));
  std::string many = "<w>";
  // All entries share one name, so the limit counts elements and not distinct names, and repeated
  // names are kept. The text stays open so that one more element can be added for the failing
  // case.
  for (int i = 0; i < 100'000; ++i) many += "<definedName name=\"n\">1</definedName>";
  EXPECT_EQ(parse_defined_names(many + "</w>")->size(), 100'000u);
  EXPECT_EQ(parse_defined_names(many + "<definedName name=\"n\">1</definedName></w>").error(),
            "defined-name table is too large (more than 100000; maximum is 100000)");
}

}  // namespace
}  // namespace vorpane
