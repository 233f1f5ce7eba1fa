// The patchers' searches see elements only: tags end outside quoted values, attributes are found by
// name, and comments, CDATA sections and processing instructions are hidden while a part is patched.
#include "parts/chart/part_text_splice.h"
#include "writer/part_markup_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorpane {
namespace {

TEST(PartTextSpliceQuotes, TagsEndOutsideValuesAndAttributesAreFoundByName) {
  constexpr std::string_view tag = R"(<c:x a="1>2" b='>' val="3"/><next>)";
  EXPECT_EQ(find_opening_tag(tag, 0), (TextSpan{0, 28}));
  // A value left open: the first ">" ends the tag, so the attribute reads as unterminated.
  EXPECT_EQ(find_opening_tag(R"(<c:x val="1/>)", 0), (TextSpan{0, 13}));
  const auto value = [](std::string_view text) {
    return find_attribute_value(text, *find_opening_tag(text, 0), "val=");
  };
  EXPECT_EQ(value(tag), (TextSpan{24, 25}));
  EXPECT_EQ(value(R"(<c:x xval="1" val="2"/>)"), (TextSpan{19, 20}));
  EXPECT_EQ(value(R"(<c:x a="val='1'" val='2'/>)"), (TextSpan{22, 23}));
  EXPECT_EQ(value(R"(<c:x a="val='1'"/>)").error(), AttributeFault::Missing);
}

TEST(PartMarkupMask, HidesEveryRunAndPutsItBack) {
  const std::string_view cases[] = {
      "<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <c:style val='9'/> --><a>x<?pi </a>?>y</a>",
      "<a><![CDATA[</a>]]><![CDATA[]]><!----><b>t</b></ a><!-- after -->\n",
      "<a>1<!--c--><?p?><![CDATA[<b>]]>2</a>",
  };
  for (std::string_view text : cases) {
    const Result<MaskedPart> masked = mask_part_markup(text);
    ASSERT_TRUE(masked) << text;
    for (std::string_view hidden : {"<!--", "CDATA", "<?x", "<?p"}) {
      EXPECT_EQ(masked->text.find(hidden), std::string::npos) << text;
    }
    EXPECT_EQ(unmask_part_markup(masked->text, masked->hidden), text);
  }
  const Result<MaskedPart> masked = mask_part_markup("<a>1<!--c--><?p?>2<![CDATA[x]]></a>");
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->text, "<a>1<?0?>2<?1?></a>");
  EXPECT_FALSE(mask_part_markup("<a><!-- open</a>"));
}

TEST(PartMarkupMask, PatchesSeeElementsAndMalformedPartsAreRefused) {
  const auto upper_b = [](std::string text) -> Result<std::string> {
    for (size_t at = 0; (at = text.find("<b", at)) != std::string::npos; at += 2) text[at + 1] = 'B';
    return text;
  };
  EXPECT_EQ(patch_part_elements("p.xml", "<a><!--<b/>--><b/><![CDATA[<b>]]></a>", upper_b),
            "<a><!--<b/>--><B/><![CDATA[<b>]]></a>");
  // A placeholder the patch drops takes its run with it.
  const auto drop = [](std::string text) -> Result<std::string> { return text.substr(0, 3) + "</a>"; };
  EXPECT_EQ(patch_part_elements("p.xml", "<a><!--x--></a>", drop), "<a></a>");
  const Result<std::string> refused = patch_part_elements("xl/charts/chart1.xml", "<a><b></a></b>", upper_b);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("part xl/charts/chart1.xml is not well-formed XML: ")) << refused.error();
  // Not XML by name: handed over as it is.
  EXPECT_EQ(patch_part_elements("p.bin", "<b", upper_b), "<B");
}

}  // namespace
}  // namespace vorpane
