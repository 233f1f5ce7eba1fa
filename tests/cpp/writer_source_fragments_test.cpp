// What a save carries of a source part's text into the part it regenerates: the root start tag's
// attributes with the namespaces our writers rely on, hyperlink tags, and a loaded sheet's fragments.
#include "writer/source_fragments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

TEST(SourceFragments, RootStartTagAttributes) {
  struct Case {
    const char* text;
    const char* root;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?>\n<!-- c --><worksheet xmlns=\"a\" xmlns:r=\"b\"\n xmlns:mc=\"c\" mc:Ignorable=\"x14ac\" >"
       "<sheetData/></worksheet>",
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
  EXPECT_EQ(ensure_relationships_namespace(bound), bound);
  EXPECT_EQ(ensure_relationships_namespace("xmlns=\"m\""), std::string("xmlns=\"m\" xmlns:r=\"") + kRel + "\"");
  EXPECT_EQ(ensure_relationships_namespace("xmlns:r=\"urn:other\""), std::nullopt);
  // Only the first declaration counts; entities are resolved before the comparison.
  EXPECT_EQ(ensure_relationships_namespace(std::string("xmlns:r=\"urn:other\" xmlns:r=\"") + kRel + "\""),
            std::nullopt);
  const std::string entity = "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationship&#115;'";
  EXPECT_EQ(ensure_relationships_namespace(entity), entity);
  // A prefixed name that merely ends in ":r" is not the declaration.
  EXPECT_EQ(ensure_relationships_namespace("x:xmlns:r=\"q\""), std::string("x:xmlns:r=\"q\" xmlns:r=\"") + kRel + "\"");
}

TEST(SourceFragments, EnsureSpreadsheetNamespace) {
  const std::string main = std::string("xmlns=\"") + kMain + "\"";
  EXPECT_EQ(ensure_spreadsheet_namespace(main + " xmlns:r=\"r\""), main + " xmlns:r=\"r\"");
  EXPECT_EQ(ensure_spreadsheet_namespace("xmlns:x=\"" + std::string(kMain) + "\""),
            "xmlns:x=\"" + std::string(kMain) + "\" " + main);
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
  EXPECT_EQ(carried_root_attributes("<x:workbook xmlns:x=\"" + std::string(kMain) + "\" xmlns=\"urn:o\">", "workbook"),
            "xmlns:x=\"" + std::string(kMain) + "\" xmlns=\"" + kMain + "\"" + rel);
  // An ordinary root is kept byte for byte.
  const std::string usual = std::string("xmlns=\"") + kMain + "\"" + rel + " xmlns:mc=\"m\" mc:Ignorable=\"x14ac\"";
  EXPECT_EQ(carried_root_attributes("<worksheet " + usual + ">", "worksheet"), usual);
  EXPECT_EQ(carried_root_attributes("<worksheet xmlns:r=\"urn:o\">", "worksheet"), std::nullopt);
  EXPECT_EQ(carried_root_attributes("<worksheet>", "worksheet"), std::nullopt);
}

TEST(SourceFragments, HasRelationshipIdAttribute) {
  EXPECT_TRUE(has_relationship_id_attribute("<pageSetup orientation=\"landscape\" r:id=\"rId1\"/>"));
  EXPECT_TRUE(has_relationship_id_attribute("<pageSetup id=\"1\"/>"));
  EXPECT_FALSE(has_relationship_id_attribute("<pageSetup paperSize=\"9\" orientation=\"portrait\"/>"));
  EXPECT_FALSE(has_relationship_id_attribute("<pageSetup uid=\"1\"/><x r:id=\"rId1\"/>"));
  EXPECT_FALSE(has_relationship_id_attribute(""));
}

TEST(SourceFragments, CollectHyperlinkTags) {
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
  EXPECT_EQ(collect_hyperlink_tags(text, true), all);
  EXPECT_EQ(collect_hyperlink_tags(text, false), (std::vector<std::string>{all[1], all[2]}));
  EXPECT_TRUE(collect_hyperlink_tags("<worksheet><sheetData/></worksheet>", true).empty());
  // A start tag whose end tag never comes cannot be written well-formed: left out.
  EXPECT_EQ(collect_hyperlink_tags("<hyperlinks><hyperlink ref=\"A1\"><hyperlink ref=\"B1\"/></hyperlinks>", true),
            std::vector<std::string>{"<hyperlink ref=\"B1\"/>"});
}

}  // namespace
}  // namespace vorpane
