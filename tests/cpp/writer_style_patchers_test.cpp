// Style records patched at text level: fonts, borders, alignment and protection, children placed in
// schema order, named styles and numeric attributes.
#include "writer/styles/style_element_patchers.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// Hands small XML records and partly filled style structs to the patchers and compares the
// returned text byte for byte, so attribute order and self-closing tags are pinned too. Each
// patcher takes the old record as text and returns new text, which lets one call's result serve as
// the next call's input. A field left unset keeps what the record already has, while a field that
// is set is written even when it is false or zero. The cases share no state and can run in any
// order.
TEST(StylePatchers, FontChildrenReplacedInPlaceOrAppendedInOrder) {
  FontStyle bold_red{.color = "FFFF0000", .bold = false};
  // The color child is replaced as a whole, so theme="1" does not survive beside the new rgb. Bold
  // set to false stays as val="0" instead of being removed.
  EXPECT_EQ(patch_font_xml("<font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>",
                           bold_red),
            "<font><b val=\"0\"/><sz val=\"11\"/><color rgb=\"FFFF0000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>");
  EXPECT_EQ(patch_font_xml("<font/>", FontStyle{.italic = true, .underline = true}),
            "<font><i val=\"1\"/><u val=\"single\"/></font>");
  EXPECT_EQ(patch_font_xml("<font><u/><sz val=\"9\"/></font>", FontStyle{.underline = false}),
            "<font><u val=\"none\"/><sz val=\"9\"/></font>");
  // The order of new children is the writer's own, not that of the struct: strike is the last
  // field set here and comes out first. A whole size loses its decimals, 12.0 giving "12".
  EXPECT_EQ(patch_font_xml("<font/>", FontStyle{.size = 12.0, .name = "A&B", .strike = true}),
            "<font><strike val=\"1\"/><sz val=\"12\"/><name val=\"A&amp;B\"/></font>");
  EXPECT_EQ(patch_font_xml("<font/>", FontStyle{.size = 10.5}), "<font><sz val=\"10.5\"/></font>");
}

TEST(StylePatchers, BorderSides) {
  const BorderStyle thin_left{.left = BorderSide{"thin", "FF000000"}};
  EXPECT_EQ(patch_border_xml("<border><left/><right/><top/><bottom/><diagonal/></border>", thin_left),
            "<border><left style=\"thin\"><color rgb=\"FF000000\"/></left><right/><top/><bottom/><diagonal/></border>");
  std::string border = patch_border_xml("<border/>", BorderStyle{.top = BorderSide{"thick", std::nullopt}});
  EXPECT_EQ(border, "<border><top style=\"thick\"/></border>");
  // The input already holds top, and left still has to land in front of it, so the patcher cannot
  // simply append.
  EXPECT_EQ(patch_border_xml(border, thin_left),
            "<border><left style=\"thin\"><color rgb=\"FF000000\"/></left><top style=\"thick\"/></border>");
  // A side that is given but has neither style nor colour clears the border: its element stays,
  // emptied of attribute and child.
  EXPECT_EQ(patch_border_xml("<border><left style=\"thin\"><color rgb=\"FF000000\"/></left></border>",
                             BorderStyle{.left = BorderSide{}}),
            "<border><left/></border>");
  EXPECT_EQ(border_side_xml("left", BorderSide{std::nullopt, "FF000000"}), "<left><color rgb=\"FF000000\"/></left>");
}

TEST(StylePatchers, AlignmentAndProtectionElements) {
  EXPECT_EQ(patch_alignment_xml("<xf/>", AlignmentStyle{.horizontal = "center"}), "<alignment horizontal=\"center\"/>");
  // The result is the alignment element alone, without its xf. Attributes already there keep their
  // place and new ones follow them.
  EXPECT_EQ(patch_alignment_xml("<xf><alignment vertical=\"top\"/></xf>", AlignmentStyle{.horizontal = "center"}),
            "<alignment vertical=\"top\" horizontal=\"center\"/>");
  EXPECT_EQ(patch_alignment_xml("<xf/>", AlignmentStyle{.indent = 0, .wrap_text = false}),
            "<alignment wrapText=\"0\" indent=\"0\"/>");
  EXPECT_EQ(patch_protection_xml("<xf><protection hidden=\"1\"/></xf>", ProtectionStyle{.locked = false}),
            "<protection hidden=\"1\" locked=\"0\"/>");
  EXPECT_EQ(upsert_child_element("<xf/>", "alignment", kXfChildOrder, "<alignment horizontal=\"center\"/>"),
            "<xf><alignment horizontal=\"center\"/></xf>");
  // The element is placed by its rank in kXfChildOrder, where alignment comes before protection,
  // whatever the record held first.
  EXPECT_EQ(upsert_child_element("<xf><protection/></xf>", "alignment", kXfChildOrder, "<alignment/>"),
            "<xf><alignment/><protection/></xf>");
  // Elements outside the order list are not considered: protection goes after extLst.
  EXPECT_EQ(upsert_child_element("<xf><alignment/><extLst/></xf>", "protection", kXfChildOrder, "<protection/>"),
            "<xf><alignment/><extLst/><protection/></xf>");
  EXPECT_EQ(upsert_child_element("<xf><alignment/><protection/></xf>", "alignment", kXfChildOrder, std::nullopt),
            "<xf><protection/></xf>");
  // Removing a child that is not there must leave the self-closing tag as it was.
  EXPECT_EQ(upsert_child_element("<xf/>", "alignment", kXfChildOrder, std::nullopt), "<xf/>");
}

TEST(StylePatchers, NamedStyleAndNumericAttribute) {
  // The first "Good" has an xfId that is no number, so the search has to go on to the second and
  // return 3.
  const std::string styles =
      "<styleSheet><cellStyles count=\"3\"><cellStyle name=\"Good\" xfId=\"x\"/><cellStyle name=\"Good\" xfId=\"3\"/>"
      "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
  EXPECT_EQ(find_named_style_xf_id(styles, "Good"), 3u);
  EXPECT_EQ(find_named_style_xf_id(styles, "Normal"), 0u);
  EXPECT_EQ(find_named_style_xf_id(styles, "good"), std::nullopt);
  // A leading plus or zeros are accepted; a minus, a space, no digits or a value above 4294967295
  // give 0, which a caller cannot tell from a missing attribute. A prefixed name matches as well,
  // and the first match wins, hence 5 and not 6.
  const std::pair<std::string, uint32_t> cases[] = {
      {"<xf fontId=\"+7\"/>", 7}, {"<xf fontId=\"007\"/>", 7}, {"<xf fontId=\"-1\"/>", 0},
      {"<xf fontId=\" 7\"/>", 0}, {"<xf fontId=\"\"/>", 0},     {"<xf fontId=\"4294967296\"/>", 0},
      {"<xf fontId=\"4294967295\"/>", 4294967295u}, {"<xf x:fontId=\"5\" fontId=\"6\"/>", 5}, {"<xf/>", 0}, {"", 0}};
  for (const auto& [xf, value] : cases) EXPECT_EQ(tag_u32_attribute(xf, "fontId"), value) << xf;
}

}  // namespace
}  // namespace vorpane
