// Setting one attribute on the first start tag of a fragment.
#include "reader/xml/xml_set_attribute.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

TEST(XmlSetAttribute, Cases) {
  struct Case {
    std::string fragment, name, value, expected;
  };
  const Case cases[] = {
      {"<c:style val=\"2\"/>", "val", "5", "<c:style val=\"5\"/>"},
      // The set attribute moves to the end.
      {"<xf numFmtId=\"0\" fontId=\"0\" applyFont=\"1\"/>", "fontId", "3",
       "<xf numFmtId=\"0\" applyFont=\"1\" fontId=\"3\"/>"},
      // Single quotes become double quotes; values are re-escaped.
      {"<a x='1' y=\"&amp;\" z=\"it&apos;s\"/>", "n", "<&>", "<a x=\"1\" y=\"&amp;\" z=\"it&apos;s\" n=\"&lt;&amp;&gt;\"/>"},
      // A line feed, tab or carriage return in a value survives the rewrite as a reference.
      {"<dataValidation prompt=\"one&#10;two&#9;&#13;\" sqref=\"A1\"/>", "sqref", "B2",
       "<dataValidation prompt=\"one&#10;two&#9;&#13;\" sqref=\"B2\"/>"},
      {"<v a=\"1\"/>", "b", "x\ny", "<v a=\"1\" b=\"x&#10;y\"/>"},
      // Extra spaces and a space before "/>" are normalised; the self-closing form is kept.
      {"<tableStyleInfo   name=\"Old\"\n showRowStripes=\"1\"   />", "name", "New",
       "<tableStyleInfo showRowStripes=\"1\" name=\"New\"/>"},
      // Every attribute with that local name goes, whatever its prefix; content and end tag stay.
      {"<c:dLbl x:val=\"1\" val=\"2\" k=\"3\">text <b/></c:dLbl>tail", "val", "9",
       "<c:dLbl k=\"3\" val=\"9\">text <b/></c:dLbl>tail"},
      // Leading text, comments and declarations are not part of the result.
      {"\n<?xml version=\"1.0\"?><!-- c --><r a=\"1\"/>after", "a", "2", "<r a=\"2\"/>"},
      {"plain text", "a", "1", "plain text"},
      // Attributes after a malformed pair are lost.
      {"<r a=\"1\" b c=\"3\"/>", "d", "4", "<r a=\"1\" d=\"4\"/>"},
      {"<r a=\"1\" b=2 c=\"3\"/>", "d", "4", "<r a=\"1\" d=\"4\"/>"},
      {"<r>", "a", "1", "<r a=\"1\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_set_attribute(c.fragment, c.name, c.value), c.expected) << c.fragment;
}

}  // namespace
}  // namespace vorpane
