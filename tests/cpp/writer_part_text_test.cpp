// Escaping texts for written parts: cell texts with the _xHHHH_ escape (read back through the
// shared-strings reader), and element and attribute texts with references or a refusal.
#include "reader/shared_strings.h"
#include "reader/xml/xml_part_text.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

TEST(PartText, CellTextEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"a\rb", "a_x000D_b"},
      {std::string("\0\x01\x08\x0b\x0c\x0e\x1f", 7), "_x0000__x0001__x0008__x000B__x000C__x000E__x001F_"},
      {"del\x7f", "del_x007F_"},
      {"c1\xc2\x80\xc2\x9f", "c1_x0080__x009F_"},
      {"nb\xc2\xa0sp", "nb\xc2\xa0sp"},  // U+00A0 is an ordinary character
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "_xFFFE__xFFFF_\xef\xbf\xbd"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      // A literal escape keeps its underscore as an escape of its own; near misses stay.
      {"_x0041_", "_x005F_x0041_"},
      {"_x00ff_ _x00G1_ _x0041 _X0041_ _x041_", "_x005F_x00ff_ _x00G1_ _x0041 _X0041_ _x041_"},
      // "_x0041" followed by a character whose escape begins with "_" would read as an escape too.
      {"_x0041\x01", "_x005F_x0041_x0001_"},
      {"_x0041\t", "_x0041\t"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(cell_text_xml(text), written) << text;
}

TEST(PartText, CellTextsComeBackThroughTheSharedStringsReader) {
  const std::vector<std::string> texts = {
      std::string("\0bell\x07vt\x0b\x0c\r\n\x1f", 11), "\x7f\xc2\x85\xc2\x9f", "\xef\xbf\xbe\xef\xbf\xbf",
      "_x0041_", "__x0041__x005F_", "_x0041\x01", "_xABCD\r", "a & <b>", "caf\xc3\xa9 \xe2\x82\xac",
  };
  std::string part = "<sst>";
  for (const std::string& t : texts) part += "<si><t>" + cell_text_xml(t) + "</t></si>";
  part += "</sst>";
  const SharedStringTable table = parse_shared_strings(part);
  ASSERT_EQ(table.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(table.at(i), texts[i]) << i;
}

TEST(PartText, ElementAndAttributeTexts) {
  struct Case {
    std::string text, element, attribute;
  };
  const std::vector<Case> cases = {
      {"a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
      {"\x7f\xc2\x80\xc2\x9f\xc2\xa0", "&#127;&#128;&#159;\xc2\xa0", "&#127;&#128;&#159;\xc2\xa0"},
      {"<'&\">", "&lt;&apos;&amp;&quot;&gt;", "&lt;&apos;&amp;&quot;&gt;"},
      {"_x0041_", "_x0041_", "_x0041_"},
      // Characters XML cannot hold are refused by check_xml_text; written anyway, they are references.
      {"\x01\xef\xbf\xbf", "&#1;&#65535;", "&#1;&#65535;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml_text(c.text, XmlTextKind::Element), c.element) << c.text;
    EXPECT_EQ(xml_text(c.text, XmlTextKind::Attribute), c.attribute) << c.text;
  }
}

TEST(PartText, CharactersXmlCannotHold) {
  const std::vector<std::pair<std::string, std::optional<char32_t>>> cases = {
      {"ok\t\n\r\x7f\xc2\x85", std::nullopt},
      {std::string("a\0", 2), 0},
      {"\x08", 8},
      {"x\x0by", 0x0B},
      {"\x0c", 0x0C},
      {"\x0e\x01", 0x0E},
      {"\x1f", 0x1F},
      {"\xef\xbf\xbe", 0xFFFE},
      {"\xef\xbf\xbf", 0xFFFF},
      {"\xef\xbf\xbd", std::nullopt},
  };
  for (const auto& [text, bad] : cases) EXPECT_EQ(first_unwritable_xml_char(text), bad) << text;
  EXPECT_EQ(check_xml_text("a\x07", "cell Data!B3").error(),
            "cannot save: cell Data!B3 contains a character that cannot be written to XML (U+0007)");
  EXPECT_TRUE(check_xml_text("fine", "the name of sheet 2"));
}

}  // namespace
}  // namespace vorpane
