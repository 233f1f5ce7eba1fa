/*
 * Pins the exact results of the XML scanning helpers, on malformed text as well as on good input.
 * The helpers work on raw text without building a tree: tags are found bracket by bracket,
 * elements are cut out up to a textual closing tag, and attributes are read from the resulting
 * fragments. Several expectations therefore differ from what a real parser would give, and callers
 * may meet them. Only the last test goes through the pull reader, because its function takes
 * attributes that are already parsed.
 */
#include "reader/xml/xml_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

using Strings = std::vector<std::string>;

TEST(XmlScan, NextStartTagSkipsMarkupOneBracketAtATime) {
  const std::string_view text = "<?xml?><!-- c --><x:a b='>'/>";
  // The tag starts at 17, after 7 characters of declaration and 10 of comment. Its end is the
  // offset of the closing '>' itself, 28 of 29 characters; the quoted '>' does not count.
  const std::optional<TagSpan> tag = xml_next_start_tag(text, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, "x:a");
  EXPECT_EQ(tag->start, text.find("<x:a"));
  EXPECT_EQ(tag->end, text.size() - 1);

  // Tag-like text inside a comment is found like any other tag.
  const std::optional<TagSpan> inner = xml_next_start_tag("<!-- <b> -->", 0);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->name, "b");

  EXPECT_FALSE(xml_next_start_tag("<a b='>", 0));  // no '>' outside quotes
  EXPECT_FALSE(xml_next_start_tag("</a>", 0));
  EXPECT_FALSE(xml_next_start_tag("<a>", 1));
  // A start offset beyond the text gives no tag rather than an error.
  EXPECT_FALSE(xml_next_start_tag("<a>", 99));
  const std::optional<TagSpan> unnamed = xml_next_start_tag("x<>", 0);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "");
  EXPECT_EQ(unnamed->end, 2u);
}

struct FindCase {
  std::string_view text;
  std::string_view local_name;
  std::optional<std::string_view> element;
};

TEST(XmlScan, FindElement) {
  // The opening tag is matched by its local name, so a prefix is ignored, but <ab/> is not taken
  // for b. The element then ends at the first matching closing tag, and without one there is no
  // result.
  const std::vector<FindCase> cases = {
      {"<worksheet><x:sheetPr codeName='S'/></worksheet>", "sheetPr", "<x:sheetPr codeName='S'/>"},
      {"<a><a>1</a></a>", "a", "<a><a>1</a>"},  // nesting is not understood
      {"<a>1", "a", std::nullopt},
      {"<r><ab/><b>2</b></r>", "b", "<b>2</b>"},
      {"<x:b>1</b>", "b", std::nullopt},  // the closing tag looked for is the exact qualified name
      {"<b >1</b >2</b>", "b", "<b >1</b >2</b>"},  // no white space inside the closing tag looked for
      {"<b  / >", "b", "<b  / >"},
      {"<r/>", "zzz", std::nullopt},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(xml_find_element(c.text, c.local_name), c.element) << c.text << " / " << c.local_name;
  }
}

TEST(XmlScan, WalksOverLongAndHostileTags) {
  // Scans past 1 KiB are remembered rather than repeated; the results are those of the plain walk.
  const std::string long_value = "<r><x a='" + std::string(3000, 'y') + "<zz/>'><zz b='1'/></r>";
  EXPECT_EQ(xml_find_element(long_value, "zz"), "<zz/>");  // found inside the quoted value
  // After a match the walk goes on right behind it, here still inside the quoted value, and so
  // reaches the real element too.
  EXPECT_EQ(xml_find_all_elements(long_value, "zz"), (Strings{"<zz/>", "<zz b='1'/>"}));

  // One long name holding many '<', ended by a far delimiter.
  const std::string long_name = "<r>" + std::string(5000, '<') + " ><zz/></r>";
  EXPECT_EQ(xml_find_element(long_name, "zz"), "<zz/>");
  EXPECT_EQ(xml_find_all_elements(long_name, "zz"), Strings{"<zz/>"});

  // Quoted stretches chained across thousands of tag-like openings: the quote of the last one never
  // closes, so every walk stops there.
  std::string chained = "<r>";
  // Read from the first opening, the 3000 quotes pair up; from the second, 2999 remain and one
  // stays open. The walk ends there, short of zz.
  for (int i = 0; i < 3000; ++i) chained += "<a '";
  chained += "><zz/></r>";
  EXPECT_EQ(xml_find_element(chained, "zz"), std::nullopt);
  EXPECT_EQ(xml_find_all_elements(chained, "a"), Strings{});
}

TEST(XmlScan, FindAllElements) {
  EXPECT_EQ(xml_find_all_elements("<cellXfs><xf a='1'/><xf a='2'><alignment/></xf></cellXfs>", "xf"),
            (Strings{"<xf a='1'/>", "<xf a='2'><alignment/></xf>"}));
  // The second xf has no closing tag and is dropped, while the match before it is kept.
  EXPECT_EQ(xml_find_all_elements("<cellXfs><xf a='1'/><xf a='2'><alignment/></cellXfs>", "xf"),
            (Strings{"<xf a='1'/>"}));
  // Elements inside a match are not matched themselves.
  EXPECT_EQ(xml_find_all_elements("<r><f><f/></f><x:f/></r>", "f"), (Strings{"<f><f/></f>", "<x:f/>"}));
  EXPECT_EQ(xml_find_all_elements("<r/>", "f"), Strings{});
}

TEST(XmlScan, ChildElements) {
  const std::string_view styles = "<styleSheet><font id='0'/><fonts><font id='1'/><x><font id='2'/></x></fonts></styleSheet>";
  // Font 0 lies outside the container and is left out, but font 2 is returned although it is
  // nested deeper: children of any depth count.
  EXPECT_EQ(xml_child_elements(styles, "fonts", "font"), (Strings{"<font id='1'/>", "<font id='2'/>"}));
  EXPECT_EQ(xml_child_elements("<styleSheet><font/></styleSheet>", "fonts", "font"), Strings{});
  // The container's own start tag takes part in the walk.
  EXPECT_EQ(xml_child_elements("<list><item/></list>", "list", "list"), (Strings{"<list><item/></list>"}));
}

TEST(XmlScan, AppendChild) {
  // A self-closing element is opened up, and its new closing tag repeats the qualified name,
  // prefix included.
  EXPECT_EQ(xml_append_child("<x:list a='1'/>", "<c/>"), "<x:list a='1'><c/></x:list>");
  EXPECT_EQ(xml_append_child("<list><b/></list>", "<c/>"), "<list><b/><c/></list>");
  // Text before and after the element is not part of the result.
  EXPECT_EQ(xml_append_child("pre<list a='1' / >post", "<c/>"), "<list a='1' ><c/></list>");
  EXPECT_EQ(xml_append_child("<a><a></a></a>", "<c/>"), "<a><a></a><c/></a>");  // the last closing tag
  // Without a closing tag there is no place to insert, so the input comes back unchanged.
  EXPECT_EQ(xml_append_child("<list>", "<c/>"), "<list>");
  EXPECT_EQ(xml_append_child("text only", "<c/>"), "text only");
}

TEST(XmlScan, ParseAttributesLeniently) {
  const auto names_and_values = [](std::string_view text) {
    std::string out;
    for (const XmlAttribute& attribute : xml_parse_attributes(text)) {
      out.append(attribute.name).append("=").append(attribute.value().view()).append(";");
    }
    return out;
  };
  // An unquoted value ends the parse: what came before is kept, and c is lost although it is well
  // formed.
  EXPECT_EQ(names_and_values(" a='1' b=2 c='3'"), "a=1;");
  // A value whose quote never closes runs to the end of the text.
  EXPECT_EQ(names_and_values("a='1' b='x"), "a=1;b=x;");
  EXPECT_EQ(names_and_values("a = \"<&amp;>\"x y='2'"), "a=<&>;x y=2;");  // lenient: no name is refused
  EXPECT_EQ(names_and_values(" =''"), "");
  EXPECT_EQ(names_and_values(""), "");
}

TEST(XmlScan, TagAttributes) {
  EXPECT_EQ(xml_tag_attribute("<table id='7'>", "id"), "7");
  EXPECT_EQ(xml_tag_attribute("<sheet r:id='rId1' name='A &amp; B'/>", "id"), "rId1");
  EXPECT_EQ(xml_tag_attribute("<sheet r:id='rId1' name='A &amp; B'/>", "name"), "A & B");
  // A prefixed request must match the whole qualified name, so the plain id before it is passed
  // over.
  EXPECT_EQ(xml_tag_attribute("<sheet id='1' r:id='rId1'/>", "r:id"), "rId1");
  // The slash belongs to the quoted value and is not taken for the end of a self-closing tag.
  EXPECT_EQ(xml_tag_attribute("<sheet a='x/'/>", "a"), "x/");
  EXPECT_EQ(xml_tag_attribute("<sheet name='1'/>", "id"), std::nullopt);
  EXPECT_EQ(xml_tag_attribute("no tag", "id"), std::nullopt);

  // Ids must fit 32 bits: 4294967295 is the largest accepted, and one more gives no id instead of
  // wrapping to 0. A leading plus is allowed, a leading space is not.
  const std::vector<std::pair<std::string_view, std::optional<uint32_t>>> ids = {
      {"<table id='7'>", 7u},
      {"<table id='+42'/>", 42u},
      {"<table id='4294967295'/>", 4'294'967'295u},
      {"<table id='4294967296'/>", std::nullopt},
      {"<table id='x'>", std::nullopt},
      {"<table id=''>", std::nullopt},
      {"<table id='+'>", std::nullopt},
      {"<table id=' 7'>", std::nullopt},
      {"<table>", std::nullopt},
  };
  for (const auto& [fragment, id] : ids) EXPECT_EQ(tag_id_attribute(fragment), id) << fragment;
}

TEST(XmlScan, BoolAttribute) {
  // Only 1, true and TRUE count as true, so the comparison is not simply case-insensitive. The
  // attribute is matched by local name.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"<workbookPr date1904='1'/>", true},
      {"<workbookPr date1904='true'/>", true},
      {"<workbookPr x:date1904='TRUE'/>", true},
      {"<workbookPr date1904='True'/>", false},
      {"<workbookPr date1904='on'/>", false},
      {"<workbookPr date1904='0'/>", false},
      {"<workbookPr date1904='1' date1904='0'/>", true},  // the first in document order
      {"<workbookPr/>", false},
  };
  for (const auto& [document, expected] : cases) {
    // Each document is a single tag, so the first event already carries the attributes.
    XmlPullReader reader(document);
    const std::optional<XmlEvent> event = xml_next_event(reader);
    ASSERT_TRUE(event) << document;
    EXPECT_EQ(xml_bool_attribute(event->attributes, "date1904"), expected) << document;
  }
}

}  // namespace
}  // namespace vorpane
