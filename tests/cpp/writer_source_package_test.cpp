// The source side of a save that rewrites a loaded package: the scan and its name tests, the parts
// that only deleted sheets lead to, the carried relationships, the queued part edit checks, the
// tables that keep their source part and the bookViews positions.
#include "writer/memory_zip.h"
#include "writer/package_relationships.h"
#include "writer/source_package_plan.h"
#include "writer/source_package_scan.h"
#include "writer/workbook_chunks.h"

#include "reader/package_archive.h"
#include "vm/vm_state.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Prefix that rels() puts before each short type name, so a test can write "theme" and still
// produce the full relationship type. Expected values that compare whole types have to be built
// from the same constant, as the carried relationship tests do through their local r.
constexpr char kPackageRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds the text of a relationships part from type and target pairs. Ids follow the position in
// the list, starting at rId1, and some tests depend on that: the second pair of a list is rId2, so
// inserting a pair in the middle shifts the Ids that the XML in those tests refers to.
std::string rels(std::initializer_list<std::pair<const char*, const char*>> type_targets) {
  std::string out = "<Relationships>";
  int id = 1;
  for (const auto& [type, target] : type_targets) {
    out += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kPackageRel + type + "\" Target=\"" + target +
           "\"/>";
  }
  return out + "</Relationships>";
}

// Packs the entries into a ZIP held in memory and opens it again as an archive, so the scan tests
// run against real archive bytes without touching the disk. Entries are added in the order given.
PackageArchive archive_of(std::initializer_list<std::pair<const char*, std::string>> entries) {
  Result<MemoryZip> zip = MemoryZip::create();
  for (const auto& [name, data] : entries) EXPECT_TRUE(zip->add(name, data, ZipCompression::Deflated));
  Result<std::string> bytes = zip->finish();
  Result<PackageArchive> archive = PackageArchive::open_bytes(std::move(*bytes));
  return std::move(*archive);
}

TEST(SourcePackageScan, NameTests) {
  // The two flags are independent. The shared strings part is regenerated but not rewritable,
  // while a sheet's relationships part is the opposite. For sheets, only an .xml name directly
  // under xl/worksheets/ counts as regenerated; a subfolder or a .bin there is merely rewritable.
  // Matching is case sensitive, so XL/Styles.xml gets neither flag. The suffix test needs the dot:
  // ".rels" alone passes and "rels" does not.
  const struct {
    const char* name;
    bool regenerated, rewritable;
  } cases[] = {
      {"_rels/.rels", true, true},
      {"xl/_rels/workbook.xml.rels", true, true},
      {"xl/workbook.xml", true, true},
      {"xl/styles.xml", true, true},
      {"[Content_Types].xml", true, true},
      {"xl/sharedStrings.xml", true, false},
      {"xl/worksheets/sheet1.xml", true, true},
      {"xl/worksheets/a.xml", true, true},
      {"xl/worksheets/_rels/sheet1.xml.rels", false, true},
      {"xl/worksheets/sub/sheet1.xml", false, true},
      {"xl/worksheets/sheet1.bin", false, true},
      {"XL/Styles.xml", false, false},
      {"xl/theme/theme1.xml", false, false},
      {"x.rels", false, true},
      {".rels", false, true},
      {"rels", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_regenerated_part(c.name), c.regenerated) << c.name;
    EXPECT_EQ(is_rewritable_part(c.name), c.rewritable) << c.name;
  }
}

TEST(SourcePackageScan, ReadsOnlyRewritableParts) {
  // The first entry ends in a slash and stands for a directory, which must not turn up as a part.
  // XL/Styles.xml checks that a name differing only in case is listed under its own spelling but
  // not read.
  const PackageArchive archive = archive_of({{"xl/media/", ""},
                                             {"xl/media/image1.png", "png bytes"},
                                             {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"},
                                             {"xl/theme/theme1.xml", "<theme/>"},
                                             {"XL/Styles.xml", "<styleSheet/>"},
                                             {"xl/workbook.xml", "<workbook/>"}});
  Result<SourcePartTexts> parts = read_rewritable_parts(archive);
  ASSERT_TRUE(parts) << parts.error();
  // Parts that are not rewritable keep their key with an empty text, so the map doubles as the
  // list of parts the source has. A lookup therefore answers whether a part exists, while an empty
  // value does not mean that the part itself is empty.
  const SourcePartTexts expected = {{"xl/media/image1.png", ""},
                                    {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"},
                                    {"xl/theme/theme1.xml", ""},
                                    {"XL/Styles.xml", ""},
                                    {"xl/workbook.xml", "<workbook/>"}};
  EXPECT_EQ(*parts, expected);
  // An archive holding nothing but a directory entry yields an empty map and not an error.
  EXPECT_TRUE(read_rewritable_parts(archive_of({{"xl/", ""}}))->empty());
}

TEST(SourcePackageScan, PassthroughSet) {
  const SourcePartTexts parts = {{"xl/workbook.xml", ""},          {"xl/vbaProject.bin", ""},
                                 {"xl/vbaProjectSignature.bin", ""}, {"xl/externalLinks/externalLink1.xml", ""},
                                 {"xl/drawings/drawing1.xml", ""},   {"xl/media/image1.png", ""}};
  const PassthroughSet orphaned = {"xl/drawings/drawing1.xml"};
  // Each part but the image falls to a different rule: the workbook is regenerated, the two VBA
  // parts need the second argument to be true, the drawing is in the orphaned set, and the last
  // argument set to true drops the external link.
  EXPECT_EQ(collect_passthrough_parts(parts, false, orphaned, true), PassthroughSet({"xl/media/image1.png"}));
  // With the flags reversed and nothing orphaned, only the workbook part is missing, because a
  // regenerated part is not copied whatever the flags say.
  EXPECT_EQ(collect_passthrough_parts(parts, true, {}, false),
            PassthroughSet({"xl/vbaProject.bin", "xl/vbaProjectSignature.bin", "xl/externalLinks/externalLink1.xml",
                            "xl/drawings/drawing1.xml", "xl/media/image1.png"}));
  EXPECT_TRUE(has_vba_project_part(parts));
  // The test goes by the start of the name, so no extension is needed. It is case sensitive, and a
  // shorter name such as xl/vba.bin does not match.
  EXPECT_TRUE(has_vba_project_part({{"xl/vbaProject", ""}}));
  EXPECT_FALSE(has_vba_project_part({{"XL/vbaProject.bin", ""}, {"xl/vba.bin", ""}}));
}

TEST(SourcePackageScan, ReadOneEntryAndItsTruncation) {
  const PackageArchive archive = archive_of({{"xl/tables/table1.xml", std::string(600, 'x')}});
  std::string bytes;
  ASSERT_TRUE(read_source_part_bytes(archive, "xl/tables/table1.xml", bytes));
  EXPECT_EQ(bytes, std::string(600, 'x'));
  // The error text starts with the part name, so a failed copy can be traced to one entry of the
  // package.
  EXPECT_EQ(read_source_part_bytes(archive, "xl/tables/table2.xml", bytes).error(),
            "xl/tables/table2.xml: specified file not found in archive");

  // The same archive declaring ten bytes more than its data inflates to (with a matching CRC): the
  // reader delivers the short content without complaint, the copy refuses it.
  Result<MemoryZip> zip = MemoryZip::create();
  ASSERT_TRUE(zip->add("xl/tables/table1.xml", std::string(600, 'x'), ZipCompression::Deflated));
  std::string raw = *zip->finish();
  // Overwrites a four byte size field in little-endian order, as ZIP stores it: 610 is 0x0262, so
  // the bytes become 62 02 00 00.
  const auto patch_size = [&](size_t at) {
    const uint32_t size = 610;
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // The uncompressed size is stored twice, at offset 22 of the local file header and at offset 24
  // of the central directory record. The archive has a single entry, whose local header starts at
  // byte 0, so 22 can be used directly, while the central record is found by its signature. Both
  // copies are changed so that they agree with each other and only the inflated data disagrees.
  patch_size(22);
  patch_size(raw.find("PK\x01\x02") + 24);
  const PackageArchive lying = *PackageArchive::open_bytes(raw);
  EXPECT_EQ(read_source_part_bytes(lying, "xl/tables/table1.xml", bytes).error(),
            "ZIP passthrough entry was truncated: xl/tables/table1.xml (600 of 610 bytes)");
}

TEST(SourcePackageScan, SmallNameOperations) {
  PerSheet<SheetInfo> info;
  // The question is asked of the map's keys, not of the list: an empty map gives false even for an
  // empty list. The order of the list does not matter, and a single key missing from it is enough
  // for true.
  EXPECT_FALSE(any_key_not_in_list(info, {}));
  info["a"] = {};
  info["b"] = {};
  const std::vector<SheetKey> both = {"b", "a"};
  const std::vector<SheetKey> one = {"a"};
  EXPECT_FALSE(any_key_not_in_list(info, both));
  EXPECT_TRUE(any_key_not_in_list(info, one));
  EXPECT_TRUE(any_key_not_in_list(info, {}));

  const std::vector<CarriedRelationship> carried = {{"x/externalLink", "a"}, {"x/theme", "b"}, {"x/externalLinkPath", "c"}};
  // Only the relationship whose last type segment is exactly externalLink goes. The third entry,
  // externalLinkPath, guards against a match on the beginning of that segment. The remaining
  // entries keep their order.
  EXPECT_EQ(drop_external_link_rels(carried), std::vector<CarriedRelationship>(carried.begin() + 1, carried.end()));

  std::vector<NewChart> charts(3);
  charts[0].drawing_part = "d1";
  charts[1].drawing_part = "d2";
  charts[2].drawing_part = "d1";
  EXPECT_TRUE(any_new_chart_on_drawing(charts, "d2"));
  EXPECT_FALSE(any_new_chart_on_drawing(charts, "d3"));
  EXPECT_EQ(count_new_charts_on_drawing(charts, "d1"), 2u);
  // The search starts at the given index, so beginning at 1 passes over chart 0, which is also on
  // d1, and finds chart 2. A start equal to the number of charts gives no result, which lets a
  // caller step from one match to the next until nothing is left.
  EXPECT_EQ(next_new_chart_on_drawing(charts, 1, "d1")->second, 2u);
  EXPECT_FALSE(next_new_chart_on_drawing(charts, 3, "d1"));
}

// A kept sheet A, a deleted sheet B: what only B leads to is left out.
TEST(PackageRelationships, OrphanedSheetParts) {
  // Sheet 1 leads to drawing 1 and on to the shared chart; sheet 2 leads to drawing 2, a comments
  // part and a hyperlink. Drawing 2 in turn reaches the shared chart and an image of its own.
  // Targets come in several forms on purpose: relative to the folder of the owning part, absolute
  // with a leading slash, and an outside address that names no part.
  SourcePartTexts parts = {
      {"xl/_rels/workbook.xml.rels", rels({{"worksheet", "worksheets/sheet1.xml"},
                                           {"worksheet", "worksheets/sheet2.xml"},
                                           {"theme", "theme/theme1.xml"}})},
      {"_rels/.rels", rels({{"officeDocument", "xl/workbook.xml"}})},
      {"xl/workbook.xml", ""},
      {"xl/theme/theme1.xml", ""},
      {"xl/worksheets/sheet1.xml", ""},
      {"xl/worksheets/sheet2.xml", ""},
      {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"drawing", "../drawings/drawing1.xml"}})},
      {"xl/worksheets/_rels/sheet2.xml.rels",
       rels({{"drawing", "../drawings/drawing2.xml"}, {"comments", "/xl/comments2.xml"}, {"hyperlink", "http://x/"}})},
      {"xl/drawings/drawing1.xml", ""},
      {"xl/drawings/drawing2.xml", ""},
      {"xl/drawings/_rels/drawing1.xml.rels", rels({{"chart", "../charts/chart1.xml"}})},
      {"xl/drawings/_rels/drawing2.xml.rels",
       rels({{"chart", "../charts/chart1.xml"}, {"image", "../media/image2.png"}, {"image", "../../../x.png"}})},
      {"xl/charts/chart1.xml", ""},
      {"xl/media/image2.png", ""},
      {"xl/comments2.xml", ""},
  };
  PerSheet<SheetInfo> info;
  // The part path is what ties a sheet key to its place in the package. A key present in this map
  // but absent from the order list below is what makes a sheet count as deleted.
  info["a"].part_path = "xl/worksheets/sheet1.xml";
  info["b"].part_path = "xl/worksheets/sheet2.xml";
  info["c"] = {};  // a sheet without a source part adds nothing
  std::vector<SheetKey> order = {"a", "c"};
  // The chart both drawings use stays; ".." at the root is ignored, so x.png names no part.
  EXPECT_EQ(orphaned_sheet_parts(parts, info, order),
            PassthroughSet({"xl/worksheets/sheet2.xml", "xl/drawings/drawing2.xml", "xl/media/image2.png",
                            "xl/comments2.xml"}));
  // With b back in the order no sheet is deleted, so there is nowhere to start from and the set is
  // empty. Sheet c is missing from the order now, but it has no part path and adds nothing.
  order = {"a", "b"};
  EXPECT_TRUE(orphaned_sheet_parts(parts, info, order).empty());
  // A part of the deleted sheet that the workbook still reaches stays, with what it reaches.
  order = {"a"};
  // The target is relative to xl/, so this new relationship names drawing 2 directly and keeps
  // both it and image 2. The comments part is still reached from sheet 2 alone. The theme has lost
  // its relationship here but is not reported, because no deleted sheet leads to it.
  parts["xl/_rels/workbook.xml.rels"] =
      rels({{"worksheet", "worksheets/sheet1.xml"}, {"customXml", "drawings/drawing2.xml"}});
  EXPECT_EQ(orphaned_sheet_parts(parts, info, order),
            PassthroughSet({"xl/worksheets/sheet2.xml", "xl/comments2.xml"}));
}

TEST(PackageRelationships, CarriedRelationshipsSortedByTarget) {
  const SourcePartTexts parts = {
      {"xl/_rels/workbook.xml.rels",
       rels({{"worksheet", "worksheets/sheet1.xml"}, {"theme", "theme/theme1.xml"}, {"styles", "styles.xml"},
             {"calcChain", "calcChain.xml"}, {"externalLink", "/xl/externalLinks/externalLink1.xml"},
             {"customXml", "../customXml/item1.xml"}})},
      {"_rels/.rels", rels({{"officeDocument", "xl/workbook.xml"}, {"core", "docProps/core.xml"},
                            {"app", "docProps/app.xml"}})},
      {"xl/_rels/bad.rels", "\xff"},
  };
  // styles.xml is in the kept set on purpose: it must still be absent from the result, which shows
  // that the excluded types are applied apart from the kept set. The customXml item is the reverse
  // case, dropped because its part is not kept.
  const PassthroughSet kept = {"xl/theme/theme1.xml", "xl/calcChain.xml", "xl/externalLinks/externalLink1.xml",
                               "docProps/core.xml", "docProps/app.xml", "xl/styles.xml"};
  // Targets are resolved against the "xl/" base just for the lookup in the kept set, whose names
  // are full part names. The carried entry keeps the target as the source wrote it, so the
  // external link below still has its leading slash.
  std::vector<CarriedRelationship> wb =
      carried_relationships(parts, "xl/_rels/workbook.xml.rels", "xl/", kept, workbook_excluded_relationship_types());
  sort_carried_relationships(wb);
  const std::string r = kPackageRel;
  // Sorting compares the target texts as written, not the resolved part names. The slash comes
  // before the letters in byte order, so the absolute target leads, followed by calcChain.xml and
  // the theme.
  EXPECT_EQ(wb, (std::vector<CarriedRelationship>{{r + "externalLink", "/xl/externalLinks/externalLink1.xml"},
                                                   {r + "calcChain", "calcChain.xml"},
                                                   {r + "theme", "theme/theme1.xml"}}));
  std::vector<CarriedRelationship> root =
      carried_relationships(parts, "_rels/.rels", "", kept, root_excluded_relationship_types());
  sort_carried_relationships(root);
  EXPECT_EQ(root, (std::vector<CarriedRelationship>{{r + "app", "docProps/app.xml"}, {r + "core", "docProps/core.xml"}}));
  // Text that cannot be parsed and a part that does not exist give the same result, an empty list,
  // so callers need no separate branch for either.
  EXPECT_TRUE(relationship_targets(parts, "xl/_rels/bad.rels").empty());
  EXPECT_TRUE(relationship_targets(parts, "xl/_rels/none.rels").empty());

  // The cache remembers the highest rId number per part name, here 7. The second call passes no
  // texts and still gets 7, so one cache must not be shared between saves whose texts differ. A
  // part without a text counts as 0.
  RelationshipNumberCache cache;
  const KeptRelationshipTexts texts = {{"a.rels", "<Relationships><Relationship Id=\"rId7\"/></Relationships>"}};
  EXPECT_EQ(cache.highest("a.rels", texts), 7u);
  EXPECT_EQ(cache.highest("a.rels", {}), 7u);  // cached for the save
  EXPECT_EQ(cache.highest("b.rels", texts), 0u);
}

TEST(SourcePackagePlan, PartEditChecksInAFixedOrder) {
  // Drawing 1 has a relationships part and drawing 2 has none. This lets the new chart cases tell
  // a missing drawing from a drawing that lacks its relationships.
  const SourcePartTexts parts = {{"xl/charts/chart1.xml", ""}, {"xl/drawings/drawing1.xml", ""},
                                 {"xl/drawings/drawing2.xml", ""}, {"xl/drawings/_rels/drawing1.xml.rels", ""}};
  // Most rejected cases with several edits queue more than one bad edit, and the expected message
  // shows which check runs first. The message names a single part, so moving a check changes the
  // error that users see.
  const struct {
    const char* what;
    void (*queue)(PartEditQueue&);
    const char* message;  // empty: accepted
  } cases[] = {
      {"parts present",
       [](PartEditQueue& q) {
         q.chart_titles["xl/charts/chart1.xml"] = "t";
         q.drawing_shape_geometries["xl/drawings/drawing1.xml"][0] = "ellipse";
         q.new_charts.emplace_back().drawing_part = "xl/drawings/drawing1.xml";
       },
       ""},
      {"series before title",
       [](PartEditQueue& q) {
         q.chart_titles["xl/charts/a.xml"] = "t";
         q.chart_series["xl/charts/b.xml"][0] = {};
       },
       "chart series edit rejected: source workbook has no xl/charts/b.xml"},
      {"keys in byte order",
       [](PartEditQueue& q) {
         // The keys go in as c, B, a, and B is reported because an upper case letter sorts before
         // the lower case ones. The reported part therefore depends neither on the order of
         // queueing nor on the container's own order.
         for (const char* key : {"xl/charts/c.xml", "xl/charts/B.xml", "xl/charts/a.xml"}) q.chart_styles[key] = 2;
       },
       "chart style edit rejected: source workbook has no xl/charts/B.xml"},
      {"new chart after series, before line colors",
       [](PartEditQueue& q) {
         q.chart_series_line_colors["xl/charts/x.xml"][0] = "000000";
         // The first chart is accepted, since drawing 1 and its relationships part are both
         // present. The second one fails on drawing 2, and that error is returned ahead of the
         // line color edit queued above.
         q.new_charts.emplace_back().drawing_part = "xl/drawings/drawing1.xml";
         q.new_charts.emplace_back().drawing_part = "xl/drawings/drawing2.xml";
       },
       "chart creation rejected: drawing has no relationship part xl/drawings/_rels/drawing2.xml.rels"},
      {"new chart on a missing drawing",
       [](PartEditQueue& q) { q.new_charts.emplace_back().drawing_part = "xl/drawings/drawing9.xml"; },
       "chart creation rejected: source workbook has no xl/drawings/drawing9.xml"},
      {"pivot before drawings",
       [](PartEditQueue& q) {
         q.drawing_anchors["xl/drawings/x.xml"][0] = {};
         q.pivot_caches["xl/pivotCache/x.xml"] = {};
       },
       "Pivot source edit rejected: source workbook has no xl/pivotCache/x.xml"},
      {"one message for three maps",
       [](PartEditQueue& q) { q.drawing_shape_titles["xl/drawings/x.xml"][0] = "t"; },
       "drawing shape edit rejected: source workbook has no xl/drawings/x.xml"},
      {"text runs",
       [](PartEditQueue& q) { q.drawing_shape_text_runs["xl/drawings/x.xml"][{0, 0}] = "t"; },
       "drawing shape text run edit rejected: source workbook has no xl/drawings/x.xml"},
      {"geometry last",
       [](PartEditQueue& q) {
         q.drawing_shape_geometries["xl/drawings/a.xml"][0] = "ellipse";
         q.drawing_shape_line_dashes["xl/drawings/b.xml"][0] = "dash";
       },
       "drawing shape line-dash edit rejected: source workbook has no xl/drawings/b.xml"},
      {"geometry",
       [](PartEditQueue& q) { q.drawing_shape_geometries["xl/drawings/a.xml"][0] = "ellipse"; },
       "drawing shape geometry edit rejected: source workbook has no xl/drawings/a.xml"},
  };
  for (const auto& c : cases) {
    // A fresh queue for each case keeps edits from one case out of the next.
    PartEditQueue queue;
    c.queue(queue);
    const Result<void> checked = check_part_edits(queue, parts);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(checked) << c.what;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.message) << c.what;
    }
  }
}

TEST(SourcePackagePlan, TablesKeepTheirSourcePartOnce) {
  WorkbookState wb;
  // The copy comes first and names table1.xml just as orig does, but it has no source part and so
  // cannot take the table from the sheet it was copied from.
  wb.sheet_order = {"copy", "orig", "new", "also"};
  wb.sheet_info["orig"].part_path = "xl/worksheets/sheet1.xml";
  wb.sheet_info["also"].part_path = "xl/worksheets/sheet2.xml";
  wb.sheet_info["copy"] = {};  // a copy has no source part
  const auto table = [](std::string part) {
    TableDef t;
    t.part_path = std::move(part);
    return t;
  };
  wb.sheet_tables["copy"] = {table("xl/tables/table1.xml")};
  wb.sheet_tables["orig"] = {table("xl/tables/table1.xml"), table(""), table("xl/tables/table2.xml")};
  wb.sheet_tables["also"] = {table("xl/tables/table2.xml"), table("xl/tables/table3.xml")};
  // One flag per table, in the order of the sheet's list. Sheets are visited in sheet order, so
  // orig takes table2.xml and the later sheet that names it gets false, though it still claims
  // table3.xml. A table without a part path is false, and a sheet without tables gets no entry.
  const PerSheet<std::vector<bool>> claims = claim_source_tables(wb);
  EXPECT_EQ(claims.at("copy"), std::vector<bool>({false}));
  EXPECT_EQ(claims.at("orig"), std::vector<bool>({true, false, true}));
  EXPECT_EQ(claims.at("also"), std::vector<bool>({false, true}));
  EXPECT_FALSE(claims.contains("new"));
}

TEST(WorkbookChunks, BookViewsPointAtTheFirstVisibleSheet) {
  using S = SheetState;
  // A tab index that points at a visible sheet is left alone, as in the first case. In the second,
  // activeTab 2 lies beyond the two sheets and becomes 1, the first visible one; firstSheet was
  // absent and is not added. In the third, both indexes point at a very hidden sheet, so both
  // become 2 and move behind tabRatio. The other texts come back unchanged, including one without
  // any workbookView.
  const struct {
    const char* views;
    std::vector<SheetState> states;
    const char* expected;
  } cases[] = {
      {"<bookViews><workbookView activeTab=\"1\" firstSheet=\"0\"/></bookViews>", {S::Visible, S::Visible},
       "<bookViews><workbookView activeTab=\"1\" firstSheet=\"0\"/></bookViews>"},
      {"<bookViews><workbookView xWindow=\"5\" activeTab=\"2\"/></bookViews>", {S::Hidden, S::Visible},
       "<bookViews><workbookView xWindow=\"5\" activeTab=\"1\"/></bookViews>"},
      {"<bookViews>\n <workbookView activeTab=\"0\" firstSheet=\"0\" tabRatio=\"600\"></workbookView></bookViews>",
       {S::VeryHidden, S::Hidden, S::Visible},
       "<bookViews>\n <workbookView tabRatio=\"600\" activeTab=\"2\" firstSheet=\"2\"></workbookView></bookViews>"},
      {"<x:bookViews><x:workbookView activeTab=\"x\"/></x:bookViews>", {S::Hidden, S::Visible},
       "<x:bookViews><x:workbookView activeTab=\"x\"/></x:bookViews>"},
      {"<bookViews/>", {S::Visible}, "<bookViews/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(repoint_book_views(c.views, c.states), c.expected) << c.views;
}

TEST(WorkbookChunks, PivotCachesAndExternalReferencesRenumbered) {
  // By position, the pivot cache definition is rId2, styles is rId4 and the external link is rId6.
  // The blocks below use these source Ids, which have to be translated into the Ids of the output.
  const std::string wb_rels =
      rels({{"worksheet", "worksheets/sheet1.xml"}, {"pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
            {"theme", "theme/theme1.xml"}, {"styles", "styles.xml"}, {"sharedStrings", "sharedStrings.xml"},
            {"externalLink", "externalLinks/externalLink1.xml"}});
  const std::string r = kPackageRel;
  // Sorted by target: the external link, the pivot cache definition, the theme.
  const std::vector<CarriedRelationship> carried = {{r + "externalLink", "externalLinks/externalLink1.xml"},
                                                     {r + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
                                                     {r + "theme", "theme/theme1.xml"}};
  const PassthroughSet kept = {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/theme/theme1.xml",
                               "xl/externalLinks/externalLink1.xml"};
  const std::string caches = "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId2\"/></pivotCaches>";
  // One sheet, no VBA project: carried relationships from rId4; rId4 was the source's styles Id.
  EXPECT_EQ(keep_pivot_caches(caches, false, false, wb_rels, 1, false, {}, kept, carried),
            "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId5\"/></pivotCaches>");
  // The VBA project takes one more Id, so carried relationships start at rId5 and the cache
  // definition, second in the list, becomes rId6. The two leading flags work together: true with
  // true keeps the block, while true with false drops it in the next check.
  EXPECT_EQ(keep_pivot_caches(caches, true, true, wb_rels, 1, true, {}, kept, carried),
            "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId6\"/></pivotCaches>");
  EXPECT_FALSE(keep_pivot_caches(caches, true, false, wb_rels, 1, false, {}, kept, carried));
  // Without the source's workbook relationships rId2 cannot be traced to a part, so there is
  // nothing to renumber and no block is returned.
  EXPECT_FALSE(keep_pivot_caches(caches, false, false, std::nullopt, 1, false, {}, kept, carried));
  // The cache definition reaches a records part the output leaves out.
  const KeptRelationshipTexts definition_rels = {
      {"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", rels({{"pivotCacheRecords", "pivotCacheRecords1.xml"}})}};
  EXPECT_FALSE(keep_pivot_caches(caches, false, false, wb_rels, 1, false, definition_rels, kept, carried));

  const std::string refs = "<externalReferences><externalReference r:id=\"rId6\"/></externalReferences>";
  // Two sheets move the first carried Id to rId5, and the external link is first in the list, so
  // the source's rId6 becomes rId5.
  EXPECT_EQ(keep_external_references(refs, wb_rels, carried, 2, false),
            "<externalReferences><externalReference r:id=\"rId5\"/></externalReferences>");
  EXPECT_FALSE(keep_external_references(refs, std::nullopt, carried, 2, false));
  // Leaving out the first carried entry removes the external link itself. The reference then has
  // no relationship to point at, and the whole block is refused instead of keeping a dangling Id.
  EXPECT_FALSE(keep_external_references(refs, wb_rels, std::span(carried).subspan(1), 2, false));
}

}  // namespace
}  // namespace vorpane
