// What a save carries of a source part's text into the part it regenerates: the root start tag's
// attributes with the namespaces our writers rely on, hyperlink tags, and a loaded sheet's fragments.
#include "writer/source_fragments.h"
#include "writer/conditional_format_xml.h"
#include "reader/range_records.h"
#include "reader/validation_ranges.h"

#include "reader/xml/xml_validator.h"
#include "vm/vm_state.h"

#include "writer_test_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Checks which pieces of a source worksheet or workbook part are carried into the part a save
// writes anew. The opening tests call the text helpers directly: root attributes are cut out,
// missing namespaces are bound, and hyperlink tags are collected. The SheetFragments tests then
// run source_sheet_fragments over sheet texts, with relationships, kept parts and new tables held
// by the fixture, and one of them passes the result on to write_worksheet_part and validates the
// output. The closing test edits a parsed conditional format and compares the element written from
// it.
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

TEST(SourceFragments, RootStartTagAttributes) {
  struct Case {
    const char* text;
    const char* root;
    std::optional<std::string> expected;
  };
  // The root is matched by its whole local name, so x:worksheet fits and worksheetx does not. Just
  // the first element is considered: a worksheet nested in a chartsheet gives nothing. Attributes
  // come back as written, inner line feed included, without the blanks or slash before the closing
  // bracket; a tag with nothing else in it gives nullopt.
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?>\n<!-- c --><worksheet xmlns=\"a\" xmlns:r=\"b\"\n xmlns:mc=\"c\" "
       "mc:Ignorable=\"x14ac\" ><sheetData/></worksheet>",
       "worksheet", "xmlns=\"a\" xmlns:r=\"b\"\n xmlns:mc=\"c\" mc:Ignorable=\"x14ac\""},
      {"<x:worksheet xmlns:x=\"a\"><x:sheetData/></x:worksheet>", "worksheet", "xmlns:x=\"a\""},
      {"<workbook a='1' />", "workbook", "a='1'"},
      {"<worksheet>", "worksheet", std::nullopt},
      {"<worksheet  / >", "worksheet", std::nullopt},
      {"<chartsheet xmlns=\"a\"><worksheet xmlns=\"a\"/></chartsheet>", "worksheet", std::nullopt},
      {"<worksheetx xmlns=\"a\"/>", "worksheet", std::nullopt},
      {"no markup", "worksheet", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(root_start_tag_attributes(c.text, c.root), c.expected) << c.text;
}

TEST(SourceFragments, EnsureRelationshipsNamespace) {
  const std::string bound = std::string("xmlns=\"m\" xmlns:r=\"") + kRel + "\"";
  // A prefix r that is already bound to the right namespace leaves the text untouched, so the call
  // can be repeated without adding a second declaration.
  EXPECT_EQ(ensure_relationships_namespace(bound), bound);
  EXPECT_EQ(ensure_relationships_namespace("xmlns=\"m\""), std::string("xmlns=\"m\" xmlns:r=\"") + kRel + "\"");
  // Another namespace under the prefix (a Strict part's) is replaced, the other attributes kept.
  EXPECT_EQ(ensure_relationships_namespace("xmlns:r=\"http://purl.oclc.org/ooxml/officeDocument/relationships\" "
                                           "xmlns:mc=\"m\" mc:Ignorable=\"x14ac\""),
            std::string("xmlns:r=\"") + kRel + "\" xmlns:mc=\"m\" mc:Ignorable=\"x14ac\"");
  // Only the first declaration counts; entities are resolved before the comparison.
  EXPECT_EQ(ensure_relationships_namespace(std::string("xmlns:r='urn:other' xmlns:r=\"") + kRel + "\""),
            std::string("xmlns:r='") + kRel + "' xmlns:r=\"" + kRel + "\"");
  // The reference &#115; stands for the letter s, so the resolved value equals kRel. The text
  // comes back with the reference still in it, because a matching declaration is not rewritten.
  const std::string entity = "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationship&#115;'";
  EXPECT_EQ(ensure_relationships_namespace(entity), entity);
  // A prefixed name that merely ends in ":r" is not the declaration.
  EXPECT_EQ(ensure_relationships_namespace("x:xmlns:r=\"q\""), std::string("x:xmlns:r=\"q\" xmlns:r=\"") + kRel + "\"");
}

TEST(SourceFragments, EnsureSpreadsheetNamespace) {
  const std::string main = std::string("xmlns=\"") + kMain + "\"";
  EXPECT_EQ(ensure_spreadsheet_namespace(main + " xmlns:r=\"r\""), main + " xmlns:r=\"r\"");
  // Binding the namespace to a prefix does not make it the default one, so a plain xmlns is still
  // added at the end.
  EXPECT_EQ(ensure_spreadsheet_namespace("xmlns:x=\"" + std::string(kMain) + "\""),
            "xmlns:x=\"" + std::string(kMain) + "\" " + main);
  // The value is swapped in place: the blanks around the equals sign, the single quotes and the
  // neighbouring attributes stay as they were.
  EXPECT_EQ(ensure_spreadsheet_namespace("a=\"1\" xmlns = 'urn:other' b=\"2\""),
            "a=\"1\" xmlns = '" + std::string(kMain) + "' b=\"2\"");
  EXPECT_EQ(ensure_spreadsheet_namespace("xmlns=\"\""), main);
}

TEST(SourceFragments, CarriedRootAttributesOfPrefixedRoots) {
  const std::string rel = std::string(" xmlns:r=\"") + kRel + "\"";
  const std::string main = std::string(" xmlns=\"") + kMain + "\"";
  // A root written with a prefix and no default namespace: both namespaces the writers use are bound.
  EXPECT_EQ(carried_root_attributes("<x:worksheet xmlns:x=\"" + std::string(kMain) + "\"><x:sheetData/></x:worksheet>",
                                    "worksheet"),
            "xmlns:x=\"" + std::string(kMain) + "\"" + rel + main);
  // A wrong default namespace is corrected where it stands, while the missing r is added at the
  // end. The text stops after the start tag, so no end tag is needed.
  EXPECT_EQ(carried_root_attributes("<x:workbook xmlns:x=\"" + std::string(kMain) + "\" xmlns=\"urn:o\">", "workbook"),
            "xmlns:x=\"" + std::string(kMain) + "\" xmlns=\"" + kMain + "\"" + rel);
  // An ordinary root is kept byte for byte.
  const std::string usual = std::string("xmlns=\"") + kMain + "\"" + rel + " xmlns:mc=\"m\" mc:Ignorable=\"x14ac\"";
  EXPECT_EQ(carried_root_attributes("<worksheet " + usual + ">", "worksheet"), usual);
  // The two repairs are independent: r is replaced in place, and the absent default namespace is
  // added after it.
  EXPECT_EQ(carried_root_attributes("<worksheet xmlns:r=\"urn:o\">", "worksheet"),
            std::string("xmlns:r=\"") + kRel + "\"" + main);
  // A root without attributes gives nullopt rather than the two bindings alone, so a caller must
  // handle the empty result itself.
  EXPECT_EQ(carried_root_attributes("<worksheet>", "worksheet"), std::nullopt);
}

TEST(SourceFragments, HasRelationshipIdAttribute) {
  EXPECT_TRUE(has_relationship_id_attribute("<pageSetup orientation=\"landscape\" r:id=\"rId1\"/>"));
  // The local name is what counts, so an id without a prefix is also taken for a relationship
  // reference.
  EXPECT_TRUE(has_relationship_id_attribute("<pageSetup id=\"1\"/>"));
  EXPECT_FALSE(has_relationship_id_attribute("<pageSetup paperSize=\"9\" orientation=\"portrait\"/>"));
  // The name must be exactly id, which rules out uid, and the search ends with the first tag: the
  // r:id on the following element is not seen.
  EXPECT_FALSE(has_relationship_id_attribute("<pageSetup uid=\"1\"/><x r:id=\"rId1\"/>"));
  EXPECT_FALSE(has_relationship_id_attribute(""));
}

TEST(SourceFragments, CollectHyperlinkTags) {
  // Covers self-closing, prefixed, empty and line-broken hyperlinks, plus two decoys: a longer
  // element name inside a comment, and a hyperlink after the closing hyperlinks tag. Neither decoy
  // may be collected.
  const std::string text =
      "<worksheet><sheetData/><hyperlinks>\n"
      "<hyperlink ref=\"A1\" r:id=\"rId1\"/>\n"
      "<x:hyperlink display='Home'  location=\"Sheet2!A1\" ref=\"B2\" />\n"
      "<hyperlink ref=\"C3\" location=\"'S'!A1\"></hyperlink>\n"
      "<hyperlink ref=\"D4\" r:id=\"rId2\">\n</hyperlink>\n"
      "<!-- <hyperlinkx ref=\"E5\"/> -->"
      "</hyperlinks><hyperlink ref=\"Z9\"/></worksheet>";
  const std::vector<std::string> all = {
      "<hyperlink ref=\"A1\" r:id=\"rId1\"/>", "<x:hyperlink display='Home'  location=\"Sheet2!A1\" ref=\"B2\" />",
      "<hyperlink ref=\"C3\" location=\"'S'!A1\"></hyperlink>", "<hyperlink ref=\"D4\" r:id=\"rId2\">\n</hyperlink>"};
  // Tags are returned exactly as written, including the double blank and single quotes of the
  // second and the line feed inside the fourth.
  EXPECT_EQ(collect_hyperlink_tags(text, true), all);
  // With false, tags that refer to a relationship are left out. That removes A1 and D4 and keeps
  // the two that have just a location inside the workbook.
  EXPECT_EQ(collect_hyperlink_tags(text, false), (std::vector<std::string>{all[1], all[2]}));
  EXPECT_TRUE(collect_hyperlink_tags("<worksheet><sheetData/></worksheet>", true).empty());
  // A start tag whose end tag never comes cannot be written well-formed: left out.
  EXPECT_EQ(collect_hyperlink_tags("<hyperlinks><hyperlink ref=\"A1\"><hyperlink ref=\"B1\"/></hyperlinks>", true),
            std::vector<std::string>{"<hyperlink ref=\"B1\"/>"});
}

// A loaded sheet with most of what a worksheet carries: a cell with its own extension list, a custom
// sheet view holding print settings and a filter of its own, a data bar rule whose extension lives in
// the worksheet's extension list together with an x14 validation, and both forms of hyperlink.
constexpr char kSheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetPr><tabColor rgb=\"FFFF0000\"/></sheetPr><dimension ref=\"A1\"/>"
    "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
    "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v><extLst><ext uri=\"c\"/></extLst></c></row></sheetData>"
    "<sheetProtection sheet=\"1\"/>"
    "<protectedRanges><protectedRange sqref=\"A1\" name=\"p\"/></protectedRanges>"
    "<customSheetViews><customSheetView guid=\"{G}\"><autoFilter ref=\"Z1:Z9\"/><printOptions gridLines=\"1\"/>"
    "<pageMargins left=\"9\"/><pageSetup r:id=\"rId9\"/><headerFooter><oddHeader>view</oddHeader></headerFooter>"
    "<rowBreaks count=\"1\"><brk id=\"9\"/></rowBreaks></customSheetView></customSheetViews>"
    "<conditionalFormatting sqref=\"A1\"><cfRule type=\"dataBar\" priority=\"1\"><dataBar/>"
    "<extLst><ext uri=\"{B025F937}\"><x14:id xmlns:x14=\"x\">{1}</x14:id></ext></extLst></cfRule>"
    "</conditionalFormatting>\n"
    "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" location=\"S!A1\"></hyperlink>"
    "</hyperlinks>"
    "<printOptions headings=\"1\"/><pageMargins left=\"0.7\"/><pageSetup orientation=\"landscape\"/>"
    "<headerFooter><oddHeader>&amp;CPage</oddHeader></headerFooter>"
    "<rowBreaks count=\"1\"><brk id=\"5\" man=\"1\"/></rowBreaks><colBreaks count=\"1\"><brk id=\"3\"/></colBreaks>"
    "<ignoredErrors><ignoredError sqref=\"A1\" numberStoredAsText=\"1\"/></ignoredErrors>"
    "<drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId3\"/>"
    "<tableParts count=\"1\"><tablePart r:id=\"rId4\"/></tableParts>"
    "<extLst><ext uri=\"{78C0D931}\" xmlns:x14=\"x\"><x14:conditionalFormattings>"
    "<x14:conditionalFormatting xmlns:xm=\"m\"><x14:cfRule type=\"iconSet\"/><xm:sqref>B1</xm:sqref>"
    "</x14:conditionalFormatting></x14:conditionalFormattings></ext>"
    "<ext uri=\"{CCE6A557}\" xmlns:x14=\"x\"><x14:dataValidations count=\"1\"><x14:dataValidation type=\"list\">"
    "<xm:sqref xmlns:xm=\"m\">C1</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>\n"
    "</worksheet>";

// Key of the sheet's entry in kept and also the path given to source_sheet_fragments, so the two
// must agree. Targets are relative to the sheet's folder: ../drawings/drawing1.xml means
// xl/drawings/drawing1.xml, the form used in passthrough.
constexpr char kRelsPath[] = "xl/worksheets/_rels/sheet1.xml.rels";

// GoogleTest builds a new fixture for each test, so a part erased from passthrough or a table
// added in one test does not reach the next.
class SheetFragments : public ::testing::Test {
 protected:
  // The relationships that the sheet's fragments may refer to. The target of rId9 is missing from
  // passthrough, and in kSheet just the custom view uses that Id.
  KeptRelationshipTexts kept = {
      {kRelsPath,
       "<Relationships xmlns=\"p\">"
       "<Relationship Id=\"rId1\" Type=\"h\" Target=\"https://example.com/\" TargetMode=\"External\"/>"
       "<Relationship Id=\"rId2\" Type=\"d\" Target=\"../drawings/drawing1.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"v\" Target=\"../drawings/vmlDrawing1.vml\"/>"
       "<Relationship Id=\"rId4\" Type=\"t\" Target=\"../tables/table1.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"s\" Target=\"../slicers/slicer1.xml\"/>"
       "<Relationship Id=\"rId9\" Type=\"p\" Target=\"../printerSettings/printerSettings1.bin\"/>"
       "</Relationships>"}};
  // Paths of the parts the output keeps. A reference into the package resolves only while its
  // target is listed here, so tests erase an entry to make one fail.
  PassthroughSet passthrough = {"xl/drawings/drawing1.xml", "xl/drawings/vmlDrawing1.vml", "xl/tables/table1.xml",
                                "xl/slicers/slicer1.xml"};
  // Finished tablePart tags for tables that the source part does not have.
  std::vector<std::string> new_tables;

  // Reads kept, passthrough and new_tables at the time of the call, so a test must change them
  // first and call again to see the effect. Without a source text the record list is empty, as for
  // a sheet added after the load.
  SourceSheetFragments fragments(std::optional<std::string_view> text, bool relationships_kept = true,
                                 StructureFlags structure = {}) {
    // The records as the load reads them, unedited.
    const std::vector<SheetRangeRecord> records = text ? parse_range_records(*text) : std::vector<SheetRangeRecord>();
    return source_sheet_fragments({.source_text = text,
                                   .relationships_kept = relationships_kept,
                                   .rels_path = kRelsPath,
                                   .kept_relationships = kept,
                                   .passthrough = passthrough,
                                   .structure = structure,
                                   .new_table_parts = new_tables,
                                   .range_records = records});
  }
};

TEST_F(SheetFragments, LoadedSheetCarriesItsOwnElements) {
  const SourceSheetFragments f = fragments(kSheet);
  // Both namespaces are already bound in kSheet, so the attributes come back unchanged.
  EXPECT_EQ(f.root_attributes,
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
  EXPECT_EQ(f.sheet_pr, "<sheetPr><tabColor rgb=\"FFFF0000\"/></sheetPr>");
  EXPECT_EQ(f.sheet_views, "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>");
  EXPECT_EQ(f.sheet_format_pr, "<sheetFormatPr defaultRowHeight=\"15\"/>");
  EXPECT_EQ(f.sheet_protection, "<sheetProtection sheet=\"1\"/>");
  EXPECT_EQ(f.protected_ranges, "<protectedRanges><protectedRange sqref=\"A1\" name=\"p\"/></protectedRanges>");
  // The custom view's filter and print settings are the view's, not the sheet's.
  EXPECT_EQ(f.auto_filter, std::nullopt);
  EXPECT_EQ(f.print_options, "<printOptions headings=\"1\"/>");
  EXPECT_EQ(f.page_margins, "<pageMargins left=\"0.7\"/>");
  // This is the sheet's own element. The one in the custom view, which refers to rId9, comes
  // earlier in the text and would be found first by a plain search.
  EXPECT_EQ(f.page_setup, "<pageSetup orientation=\"landscape\"/>");
  EXPECT_EQ(f.header_footer, "<headerFooter><oddHeader>&amp;CPage</oddHeader></headerFooter>");
  EXPECT_EQ(f.row_breaks, "<rowBreaks count=\"1\"><brk id=\"5\" man=\"1\"/></rowBreaks>");
  EXPECT_EQ(f.col_breaks, "<colBreaks count=\"1\"><brk id=\"3\"/></colBreaks>");
  EXPECT_EQ(f.ignored_errors, "<ignoredErrors><ignoredError sqref=\"A1\" numberStoredAsText=\"1\"/></ignoredErrors>");
  // The conditional formats come from the model; the x14 validation stays inside the extension list.
  EXPECT_TRUE(f.conditional_formats.empty());
  // The dataValidations element in kSheet has the x14 prefix and sits in the extension list.
  // Matching it here by local name would write it a second time, outside that list.
  EXPECT_EQ(f.data_validations, std::nullopt);
  EXPECT_EQ(f.hyperlinks, (std::vector<std::string>{"<hyperlink ref=\"A1\" r:id=\"rId1\"/>",
                                                     "<hyperlink ref=\"B1\" location=\"S!A1\"></hyperlink>"}));
  EXPECT_EQ(f.drawing, "<drawing r:id=\"rId2\"/>");
  EXPECT_EQ(f.legacy_drawing, "<legacyDrawing r:id=\"rId3\"/>");
  EXPECT_EQ(f.table_parts, "<tableParts count=\"1\"><tablePart r:id=\"rId4\"/></tableParts>");
  // Stops the test if the list is missing, since the next two lines read through the optional.
  ASSERT_TRUE(f.ext_lst);
  // Three extension lists occur in kSheet. This start belongs to the worksheet's own, not to that
  // of the cell (uri c) or of the data bar rule ({B025F937}), both of which come earlier.
  EXPECT_TRUE(f.ext_lst->starts_with("<extLst><ext uri=\"{78C0D931}\""));
  // The end shows that the list is taken whole, with its second extension and without the line
  // feed that follows it.
  EXPECT_TRUE(f.ext_lst->ends_with("</x14:dataValidations></ext></extLst>"));
}

TEST_F(SheetFragments, WrittenPartIsWellFormedWithPrefixesOnlyInTheExtensionList) {
  VmState state = new_vm_state();
  // The index has to come from the same workbook that is written below, since text cells are
  // written as numbers into it.
  const SharedStringIndex strings = build_shared_string_index(state.workbook);
  StringEntry entry;
  CancellableOutput out(entry, nullptr);
  // Cells come from the fresh workbook and the surrounding elements from kSheet, so the check
  // covers fragments placed into a newly written part.
  ASSERT_TRUE(write_worksheet_part(state.workbook, "sheet1", strings, fragments(kSheet), {}, out));
  ASSERT_TRUE(out.flush());
  const std::string& part = entry.taken;
  EXPECT_TRUE(xml_validate_document("xl/worksheets/sheet1.xml", part)) << part;
  // The leading line feed singles out the list the writer puts on a line of its own. All text
  // before that point must be free of x14 elements.
  const size_t ext = part.find("\n<extLst>");
  ASSERT_NE(ext, std::string::npos);
  EXPECT_EQ(part.substr(0, ext).find("x14:conditionalFormatting"), std::string::npos) << part;
  EXPECT_EQ(part.substr(0, ext).find("x14:dataValidation"), std::string::npos) << part;
}

// The protected and ignored-error ranges are records the edits move, always written; an extension
// whose records the save does not follow (these uris are none of the known ones) only while no cell
// has moved.
TEST_F(SheetFragments, UnfollowedExtensionsOnlyWhilePositionsStand) {
  // In the structure values, the first flag alone means that cells may have moved and withdraws
  // the extension list. With the second flag set as well, the edits were renames, positions still
  // stand and the list is kept.
  struct Case {
    const char* name;
    StructureFlags structure;
    bool positions_stand;
  };
  const std::vector<Case> cases = {
      {"no structural edit", {false, false}, true},
      {"renames only", {true, true}, true},
      {"rows or columns edited", {true, false}, false},
  };
  for (const Case& c : cases) {
    const SourceSheetFragments f = fragments(kSheet, true, c.structure);
    EXPECT_EQ(f.ext_lst.has_value(), c.positions_stand) << c.name;
    // These two are rebuilt from range_records, so they stay available when the flags report moved
    // cells.
    EXPECT_TRUE(f.protected_ranges && f.ignored_errors) << c.name;
    // Always carried, drawings included: pictures and comments keep their old anchors. Page breaks
    // move with the sheet's line edits.
    for (const auto* slot : {&f.sheet_protection, &f.print_options, &f.header_footer, &f.drawing, &f.legacy_drawing,
                             &f.row_breaks, &f.col_breaks}) {
      EXPECT_TRUE(slot->has_value()) << c.name;
    }
  }
}

TEST_F(SheetFragments, RelationshipReferencesNeedTheSheetsRelationships) {
  // The texts in kept are unchanged; the false argument alone puts the sheet's relationships out
  // of reach.
  SourceSheetFragments f = fragments(kSheet, false);
  // A hyperlink is judged on its own: A1 needs rId1 and goes, while B1 has just a location and
  // stays.
  EXPECT_EQ(f.hyperlinks, std::vector<std::string>{"<hyperlink ref=\"B1\" location=\"S!A1\"></hyperlink>"});
  EXPECT_EQ(f.drawing, std::nullopt);
  EXPECT_EQ(f.legacy_drawing, std::nullopt);
  EXPECT_EQ(f.table_parts, std::nullopt);
  EXPECT_TRUE(f.sheet_pr && f.header_footer && f.ext_lst);  // nothing in these refers to a relationship

  // A drawing whose part the output leaves out is dropped; the rest stays.
  passthrough.erase("xl/drawings/drawing1.xml");
  f = fragments(kSheet);
  // The relationship rId2 still exists, but its target is no longer among the kept parts, and that
  // is enough to drop the element.
  EXPECT_EQ(f.drawing, std::nullopt);
  EXPECT_EQ(f.legacy_drawing, "<legacyDrawing r:id=\"rId3\"/>");

  // An extension list with a slicer: kept while its relationship resolves.
  const std::string slicers = std::string(kSheet).replace(
      std::string(kSheet).find("</extLst>\n</worksheet>"), 9,
      "<ext uri=\"{A8765BA9}\"><x14:slicerList xmlns:x14=\"x\"><x14:slicer r:id=\"rId5\"/></x14:slicerList>"
      "</ext></extLst>");
  // The nine characters replaced above are the closing extLst tag directly before the worksheet's
  // end tag, so the slicer joins the worksheet's list and not that of the cell or the rule.
  EXPECT_TRUE(fragments(slicers).ext_lst);
  // One reference that cannot be resolved costs the whole list, including the two extensions that
  // refer to no relationship.
  EXPECT_EQ(fragments(slicers, false).ext_lst, std::nullopt);
  passthrough.erase("xl/slicers/slicer1.xml");
  EXPECT_EQ(fragments(slicers).ext_lst, std::nullopt);
}

TEST_F(SheetFragments, NewTablesJoinTheSourceTableParts) {
  // These Ids are absent from kept, yet the tags are written: new tables are not checked against
  // the source relationships. Each tag binds the prefix r itself.
  new_tables = {"<tablePart xmlns:r=\"r\" r:id=\"rId10\"/>", "<tablePart xmlns:r=\"r\" r:id=\"rId11\"/>"};
  // The count is worked out again, one source table plus two new ones giving 3, and source tables
  // come first.
  EXPECT_EQ(fragments(kSheet).table_parts,
            "<tableParts count=\"3\"><tablePart r:id=\"rId4\"/><tablePart xmlns:r=\"r\" r:id=\"rId10\"/>"
            "<tablePart xmlns:r=\"r\" r:id=\"rId11\"/></tableParts>");
  // Without the source relationships the tag for rId4 is dropped, but the element is still written
  // for the new tables, with a count of 2.
  EXPECT_EQ(fragments(kSheet, false).table_parts,
            "<tableParts count=\"2\"><tablePart xmlns:r=\"r\" r:id=\"rId10\"/>"
            "<tablePart xmlns:r=\"r\" r:id=\"rId11\"/></tableParts>");
  // A sheet without a source part: only the new tables.
  const SourceSheetFragments added = fragments(std::nullopt, false);
  EXPECT_EQ(added.table_parts, fragments(kSheet, false).table_parts);
  EXPECT_EQ(added.root_attributes, std::nullopt);
  new_tables.clear();
  // With neither source nor new tables there is no element at all, rather than one with a count of
  // 0.
  EXPECT_EQ(fragments(std::nullopt, false).table_parts, std::nullopt);
}

TEST_F(SheetFragments, PrefixedSourceRoot) {
  const char* text =
      "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:sheetPr/><x:sheetData><x:row r=\"1\"/></x:sheetData><x:pageMargins left=\"1\"/></x:worksheet>";
  // Elements are found by local name and keep their prefix. The carried x:sheetPr is therefore
  // well-formed only together with the x binding in the root attributes, while r and the default
  // namespace are added for the writer's own elements.
  const SourceSheetFragments f = fragments(text);
  EXPECT_EQ(f.root_attributes,
            "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
  EXPECT_EQ(f.sheet_pr, "<x:sheetPr/>");
  EXPECT_EQ(f.page_margins, "<x:pageMargins left=\"1\"/>");
}

TEST_F(SheetFragments, SheetDataIsNotSearched) {
  // Tag-like text in the cells, and a sheet whose cells never end, yield nothing from the cells.
  const std::string text =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;drawing/&gt;</t></is></c></row>"
      "</sheetData><pageMargins left=\"1\"/></worksheet>";
  EXPECT_EQ(fragments(text).page_margins, "<pageMargins left=\"1\"/>");
  const std::string cdata =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[</sheetData><drawing "
      "r:id=\"rId2\"/>]]></t></is></c></row></sheetData><pageMargins left=\"1\"/></worksheet>";
  // The CDATA text contains a literal closing sheetData tag followed by a drawing. A plain text
  // search would end the cells there and accept the drawing, since rId2 does resolve in this
  // fixture.
  EXPECT_EQ(fragments(cdata).drawing, std::nullopt);
  EXPECT_EQ(fragments(cdata).page_margins, "<pageMargins left=\"1\"/>");
  // The cells never end, so nothing after their start is searched: sheetPr before them is found,
  // and the pageMargins inside the row is not taken.
  const SourceSheetFragments open = fragments("<worksheet><sheetPr/><sheetData><row r=\"1\"><pageMargins/>");
  EXPECT_EQ(open.sheet_pr, "<sheetPr/>");
  EXPECT_EQ(open.page_margins, std::nullopt);
}

}  // namespace
TEST(ConditionalFormats, WrittenBackWithTheEditedRangesAndFormulas) {
  const std::string element =
      R"(<conditionalFormatting sqref="B2:B5"><cfRule type="colorScale"><colorScale><cfvo type="num" )"
      R"(val='Lists!$A$1'/><cfvo type="max"/></colorScale></cfRule><cfRule type="expression">)"
      R"(<formula>B2&gt;0</formula></cfRule></conditionalFormatting>)";
  ConditionalFormat format = *parse_conditional_format(element);
  EXPECT_EQ(conditional_format_xml(format), element);  // unchanged: as read, byte for byte
  // New formulas go in by position in document order: the first replaces the val attribute of the
  // first cfvo, the second the text of the formula element. The cfvo of type max has no val and
  // takes no place in the list.
  format.formulas = {"'My List'!$A$3", "AND(C2>0,C2<\"&\")"};
  format.formulas_changed = true;
  // A range is first row, first column, last row, last column: {2, 3, 5, 3} becomes C2:C5, and {9,
  // 1, 9, 1} shrinks to the single cell A9.
  format.sqref = {{2, 3, 5, 3}, {9, 1, 9, 1}};
  format.sqref_changed = true;
  // Changes are made inside the source text, so the single quotes around val remain. The
  // apostrophes of the sheet name must then be written as &apos;, or the first one would end the
  // attribute.
  EXPECT_EQ(conditional_format_xml(format),
            R"(<conditionalFormatting sqref="C2:C5 A9"><cfRule type="colorScale"><colorScale><cfvo type="num" )"
            R"(val='&apos;My List&apos;!$A$3'/><cfvo type="max"/></colorScale></cfRule><cfRule type="expression">)"
            R"(<formula>AND(C2&gt;0,C2&lt;&quot;&amp;&quot;)</formula></cfRule></conditionalFormatting>)");
}

}  // namespace vorpane
