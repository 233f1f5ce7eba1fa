// Relationship references inside elements a save carries: the walk that proves they land on kept
// parts, the renumbering to the workbook's carried relationships, and the drawing and page setup
// filters of a worksheet.
#include "writer/relationship_references.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr char kOffice[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rels(const std::vector<std::vector<std::string>>& entries) {
  std::string text = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\">";
  for (const auto& e : entries) {
    text += "<Relationship Id=\"" + e[0] + "\" Type=\"" + kOffice + e[1] + "\" Target=\"" + e[2] + "\"";
    text += e.size() > 3 ? " TargetMode=\"External\"/>" : "/>";
  }
  return text + "</Relationships>";
}

// A sheet with a drawing that holds a picture and a chart; the chart has user shapes drawn on a
// drawing whose relationships lead back to the chart (a cycle).
struct Package {
  PassthroughSet passthrough = {"xl/drawings/drawing1.xml", "xl/media/image1.png",   "xl/charts/chart1.xml",
                                "xl/drawings/drawing2.xml", "xl/comments1.xml",      "xl/drawings/vmlDrawing1.vml",
                                "xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords1.xml",
                                "xl/theme/theme1.xml"};
  KeptRelationshipTexts kept = {
      {"xl/worksheets/_rels/sheet1.xml.rels",
       rels({{"rId1", "drawing", "../drawings/drawing1.xml"},
             {"rId2", "vmlDrawing", "/xl/drawings/vmlDrawing1.vml"},
             {"rId3", "comments", "../comments1.xml"},
             {"rId4", "hyperlink", "https://example.com/a", "ext"},
             {"rId5", "hyperlink", "mailto:someone@example.com", "ext"},
             {"rId6", "hyperlink", "other.xlsx", "ext"},
             {"rId7", "printerSettings", "../printerSettings/printerSettings1.bin"}})},
      {"xl/drawings/_rels/drawing1.xml.rels",
       rels({{"rId1", "image", "../media/image1.png"}, {"rId2", "chart", "../charts/chart1.xml"}})},
      {"xl/charts/_rels/chart1.xml.rels", rels({{"rId1", "chartUserShapes", "../drawings/drawing2.xml"}})},
      {"xl/drawings/_rels/drawing2.xml.rels", rels({{"rId1", "chart", "../charts/chart1.xml"}})},
  };
  const std::string& sheet_rels() const { return kept.at("xl/worksheets/_rels/sheet1.xml.rels"); }
};

TEST(RelationshipReferences, ResolveToKeptParts) {
  const Package p;
  struct Case {
    const char* element;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"<drawing r:id=\"rId1\"/>", true},                  // picture, chart, user shapes and back (cycle)
      {"<legacyDrawing r:id=\"rId2\"/>", true},            // a target written from the package root
      {"<x a:id=\"rId3\" b:id=\"rId4\"/>", true},          // every prefix counts; a web address passes
      {"<hyperlink r:id=\"rId5\"/>", false},               // a mail address is no kept part
      {"<hyperlink r:id=\"rId6\"/>", false},               // nor a relative external path
      {"<pageSetup r:id=\"rId7\"/>", false},               // printer settings not carried
      {"<drawing r:id=\"rId9\"/>", false},                 // no such relationship
      {"<drawing r:id=\"rId1\" x:id=\"rId9\"/>", false},   // one bad reference is enough
      {"<drawing r:id=\"rId1/>", false},                   // a reference without its closing quote
      {"<drawing r:id='rId9'/>", true},                    // single quotes are not seen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relationships_resolve_to_kept_parts(c.element, "xl/worksheets/_rels/sheet1.xml.rels", p.sheet_rels(),
                                                  p.kept, p.passthrough),
              c.expected)
        << c.element;
  }
}

TEST(RelationshipReferences, WalkFollowsEveryReachedPart) {
  Package p;
  // A chart the output leaves out, reached only through the drawing's own relationships.
  p.passthrough.erase("xl/charts/chart1.xml");
  EXPECT_FALSE(relationships_resolve_to_kept_parts("<drawing r:id=\"rId1\"/>", "xl/worksheets/_rels/sheet1.xml.rels",
                                                   p.sheet_rels(), p.kept, p.passthrough));
  // The comments part has no relationships part: it passes.
  EXPECT_TRUE(relationships_resolve_to_kept_parts("<x r:id=\"rId3\"/>", "xl/worksheets/_rels/sheet1.xml.rels",
                                                  p.sheet_rels(), p.kept, p.passthrough));
  // A pivot cache definition whose records part is kept passes; left out, the element is refused.
  const std::string workbook_rels = rels({{"rId2", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"}});
  p.kept["xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"] =
      rels({{"rId1", "pivotCacheRecords", "pivotCacheRecords1.xml"}});
  const char* caches = "<pivotCaches><pivotCache cacheId=\"3\" r:id=\"rId2\"/></pivotCaches>";
  EXPECT_TRUE(relationships_resolve_to_kept_parts(caches, "xl/_rels/workbook.xml.rels", workbook_rels, p.kept,
                                                  p.passthrough));
  p.passthrough.erase("xl/pivotCache/pivotCacheRecords1.xml");
  EXPECT_FALSE(relationships_resolve_to_kept_parts(caches, "xl/_rels/workbook.xml.rels", workbook_rels, p.kept,
                                                   p.passthrough));
  // Two relationships under one Id: which one is meant cannot be told.
  const std::string doubled =
      rels({{"rId1", "image", "../media/image1.png"}, {"rId1", "image", "../media/image1.png"}});
  EXPECT_FALSE(relationships_resolve_to_kept_parts("<x r:id=\"rId1\"/>", "xl/drawings/_rels/drawing1.xml.rels",
                                                   doubled, p.kept, p.passthrough));
}

TEST(RelationshipReferences, RemapRelationshipIds) {
  // Source workbook relationships; one sheet and no VBA project, so carried ones start at rId4.
  const std::string source = rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                   {"rId2", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
                                   {"rId3", "theme", "theme/theme1.xml"},
                                   {"rId4", "styles", "styles.xml"},
                                   {"rId5", "sharedStrings", "sharedStrings.xml"},
                                   {"rId6", "externalLink", "externalLinks/externalLink1.xml"}});
  const std::vector<CarriedRelationship> carried = {
      {std::string(kOffice) + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
      {std::string(kOffice) + "theme", "theme/theme1.xml"},
      {std::string(kOffice) + "externalLink", "externalLinks/externalLink1.xml"}};
  struct Case {
    const char* element;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      // rId4 was the styles relationship's Id in the source; it is now the pivot cache's.
      {"<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId2\"/></pivotCaches>",
       "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId4\"/></pivotCaches>"},
      // Values are renumbered once and never tested again: rId2 becomes rId4, which the dropped
      // styles relationship held in the source.
      {"<e><r r:id=\"rId6\"/><r rel:id=\"rId2\"/></e>", "<e><r r:id=\"rId6\"/><r rel:id=\"rId4\"/></e>"},
      {"<x r:id=\"rId3\" r:id=\"rId2\"/>", "<x r:id=\"rId5\" r:id=\"rId4\"/>"},
      {"<x r:id=\"rId4\"/>", std::nullopt},   // the styles relationship is not carried
      {"<x r:id=\"rId9\"/>", std::nullopt},   // no source relationship, not a new Id
      {"<x r:id=\"rId2/>", std::nullopt},     // no closing quote
      {"<x xr:id=\"rId2\"/>", std::nullopt},  // another prefix is not renumbered, and rId2 is no new Id
      {"<x r:id='rId4'/>", "<x r:id='rId4'/>"},  // single quotes are not seen
      {"<x/>", "<x/>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remap_relationship_ids(c.element, source, carried, 4), c.expected) << c.element;
  }
  // A later carried relationship with the same Type and Target takes the mapping.
  const std::vector<CarriedRelationship> twice = {carried[0], carried[0]};
  EXPECT_EQ(remap_relationship_ids("<x r:id=\"rId2\"/>", source, twice, 7), "<x r:id=\"rId8\"/>");
}

TEST(RelationshipReferences, DrawingAndPageSetupFilters) {
  const Package p;
  const std::string_view rels_path = "xl/worksheets/_rels/sheet1.xml.rels";
  const std::optional<std::string> drawing = "<drawing r:id=\"rId1\"/>";
  EXPECT_EQ(keep_drawing_reference(drawing, true, p.sheet_rels(), rels_path, p.kept, p.passthrough), drawing);
  EXPECT_EQ(keep_drawing_reference(drawing, false, p.sheet_rels(), rels_path, p.kept, p.passthrough), std::nullopt);
  EXPECT_EQ(keep_drawing_reference(drawing, true, std::nullopt, rels_path, p.kept, p.passthrough), std::nullopt);
  EXPECT_EQ(keep_drawing_reference("<drawing r:id=\"rId7\"/>", true, p.sheet_rels(), rels_path, p.kept, p.passthrough),
            std::nullopt);
  EXPECT_EQ(keep_drawing_reference(std::nullopt, true, p.sheet_rels(), rels_path, p.kept, p.passthrough), std::nullopt);

  EXPECT_EQ(keep_page_setup("<pageSetup paperSize=\"9\" orientation=\"landscape\"/>", false),
            "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>");
  EXPECT_EQ(keep_page_setup("<pageSetup paperSize=\"9\" r:id=\"rId7\"/>", true),
            "<pageSetup paperSize=\"9\" r:id=\"rId7\"/>");
  // Printer settings out of reach: the reference goes, the print settings stay.
  EXPECT_EQ(keep_page_setup("<pageSetup paperSize=\"9\"\n r:id=\"rId7\" orientation='landscape'/>", false),
            "<pageSetup paperSize=\"9\" orientation='landscape'/>");
  EXPECT_EQ(keep_page_setup("<pageSetup r:id='rId7'/>", false), "<pageSetup/>");
  EXPECT_EQ(keep_page_setup(std::nullopt, false), std::nullopt);
}

}  // namespace
}  // namespace vorpane
