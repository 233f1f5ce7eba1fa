/*
 * Feeds short documents to the XML pull tokenizer and compares the events, the failure flag and
 * the unread remainder with expected values. Many cases go through events_of, which drains a
 * reader into one string, so a single comparison covers the order, names and resolved values of
 * the events. Other tests hold the reader themselves, to look at raw views, borrowing and the
 * position after a failure. Two tests set one way of reading against another: xml_next_event
 * against xml_next_event_general, and the one-step leaf read against the events of the same bytes.
 * The last group checks unescaping, its size count and line-end handling, mostly without a reader.
 */
#include "reader/xml/xml_tokenizer.h"

#include "reader/xml/xml_tokenizer_detail.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// Every event of a document in a compact form: Start/Empty as "<name a=v ...>" / "<name .../>", End as
// "</name>", Text as "'text'" (resolved) or "[cdata]"; a failure adds "!" as the last item.
std::string events_of(std::string_view document) {
  XmlPullReader reader(document);
  std::string out;
  // No event means either the end of the document or a failure, so the loop stops the same way for
  // both.
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (!out.empty()) out += ' ';
    switch (event->kind) {
      case XmlEventKind::Start:
      case XmlEventKind::Empty:
        out += '<';
        out += event->name;
        for (const XmlAttribute& attribute : event->attributes) {
          // value() may own its resolved bytes. The view of that temporary is used up within this
          // one statement, while the temporary still lives.
          out.append(" ").append(attribute.name).append("=").append(attribute.value().view());
        }
        out += event->kind == XmlEventKind::Empty ? "/>" : ">";
        break;
      case XmlEventKind::End:
        out.append("</").append(event->name).append(">");
        break;
      case XmlEventKind::Text:
        // The brackets show that the content was taken literally: "&amp;" inside CDATA comes out
        // as "&amp;", in ordinary text as "&".
        if (event->cdata) {
          out.append("[").append(event->text().view()).append("]");
        } else {
          out.append("'").append(event->text().view()).append("'");
        }
        break;
    }
  }
  // The flag is read after the loop, so events given before the failure stay in the result:
  // "<b/><" yields "<b/> !".
  if (reader.failed) out += out.empty() ? "!" : " !";
  return out;
}

struct TokenCase {
  std::string_view document;
  std::string_view events;
};

TEST(XmlTokenizer, EventSequences) {
  // Some rows are easy to misread. In "<!-->" and "<?>" the closing mark shares characters with
  // the opening one, and both still count as complete. An empty CDATA section gives no event, yet
  // it keeps the tags around it apart, so the result is "<a> </a>" and not "<a/>". Attributes need
  // no white space between them, and a '>' inside quotes does not end the tag.
  const std::vector<TokenCase> cases = {
      {"<a>x</a>", "<a> 'x' </a>"},
      {"<r>\n  <c/>\n</r>", "<r> '\n  ' <c/> '\n' </r>"},
      {"<?xml version='1.0'?><a/>", "<a/>"},
      {"<!-- x --><a/>", "<a/>"},
      {"<!--><a/>", "<a/>"},
      {"<?><a/>", "<a/>"},
      {"<a><![CDATA[x &amp; <y>]]></a>", "<a> [x &amp; <y>] </a>"},
      {"<a><![CDATA[]]></a>", "<a> </a>"},
      {"<x:a y:b='1'/>", "<x:a y:b=1/>"},
      {"<a b='x>y' c=\"2\">", "<a b=x>y c=2>"},
      {"<a b='1'c='2'>", "<a b=1 c=2>"},
      {"<a b = \"it's\" />", "<a b=it's/>"},
      {"<a\tb='1'\n/>", "<a b=1/>"},
      {"<a b='&lt;&#65;'>", "<a b=<A>"},
      {"</a >", "</a>"},
      {"a &lt; b &amp;&amp; c", "'a < b && c'"},
      // Nothing between a start tag and its end tag: one empty element, as if self-closing. Any
      // content, white space included, or another name keeps both tags.
      {"<a/><b></b>", "<a/> <b/>"},
      {"<b x='1'></b ><c></cd><d> </d>", "<b x=1/> <c> </cd> <d> ' ' </d>"},
      // Refused or unterminated markup: no event from there on.
      {"<!DOCTYPE a><a/>", "!"},
      {"<!ELEMENT", "!"},
      {"<a", "!"},
      {"<a b='>", "!"},
      {"<!-- x", "!"},
      {"<![CDATA[x", "!"},
      {"<?xml", "!"},
      {"<!-", "!"},
      {"<b/><", "<b/> !"},
      {"</a", "!"},
      // Bad tag names and attribute lists.
      {"</a b>", "!"},
      {"<a&b/>", "!"},
      {"<a<b/>", "!"},
      {"<a&#x<b c='1'/>", "!"},
      {"<a b>", "!"},
      {"<a b=1>", "!"},
      {"<a b='<'>", "!"},
      {"<a b c='1'>", "!"},
      {"< a>", "!"},
      {"<>", "!"},
      {"</ >", "!"},
      {"<a =''>", "!"},
      {"<a b=>", "!"},
  };
  // A failed row prints its document and the loop goes on, so one run shows each broken row.
  for (const TokenCase& c : cases) EXPECT_EQ(events_of(c.document), c.events) << c.document;
}

// One mark at offset 0 is dropped; of two in a row, the second comes back as text. A document
// holding just the mark gives neither an event nor a failure, while its first two bytes alone are
// plain text.
TEST(XmlTokenizer, ByteOrderMarkIsSkippedOnlyAtTheVeryStart) {
  const std::vector<TokenCase> cases = {
      {"\xEF\xBB\xBF<a/>", "<a/>"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "'\xEF\xBB\xBF' <a/>"},
      {" \xEF\xBB\xBF<a/>", "' \xEF\xBB\xBF' <a/>"},
      {"<a>\xEF\xBB\xBF</a>", "<a> '\xEF\xBB\xBF' </a>"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "'\xEF\xBB'"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(events_of(c.document), c.events) << c.document;
}

TEST(XmlTokenizer, EndIsNotAFailure) {
  XmlPullReader reader("<a/>");
  ASSERT_TRUE(xml_next_event(reader));
  EXPECT_FALSE(xml_next_event(reader));
  // Asking again after the end is allowed: it still gives nothing and does not turn the end into a
  // failure.
  EXPECT_FALSE(xml_next_event(reader));
  EXPECT_FALSE(reader.failed);
}

TEST(XmlTokenizer, UnterminatedMarkupEndsTheTextButABadTagOnlyItself) {
  XmlPullReader unterminated("<!DOCTYPE a><b/>");
  EXPECT_FALSE(xml_next_event(unterminated));
  EXPECT_TRUE(unterminated.failed);
  // The rest of the document is dropped with the refused markup, so the well-formed <b/> behind it
  // is never read.
  EXPECT_TRUE(unterminated.remaining.empty());

  XmlPullReader bad_tag("<a b><c/>");
  EXPECT_FALSE(xml_next_event(bad_tag));
  EXPECT_TRUE(bad_tag.failed);
  // Here the tag has its closing '>', so the reader stands right after it, although the failure
  // flag is set.
  EXPECT_EQ(bad_tag.remaining, "<c/>");
  EXPECT_TRUE(bad_tag.attributes.empty());
}

TEST(XmlTokenizer, EventsAreViewsIntoTheDocument) {
  const std::string document = "<row r='1' s=\"a&amp;b\">x &amp; y<![CDATA[&lt;]]>plain</row>";
  // Compares addresses, not characters: an equal string copied elsewhere would not pass.
  const auto inside = [&](std::string_view view) {
    return view.data() >= document.data() && view.data() + view.size() <= document.data() + document.size();
  };
  XmlPullReader reader(document);
  const std::optional<XmlEvent> row = xml_next_event(reader);
  ASSERT_TRUE(row);
  EXPECT_TRUE(inside(row->name));
  ASSERT_EQ(row->attributes.size(), 2u);
  EXPECT_TRUE(inside(row->attributes[1].raw_value));
  EXPECT_EQ(row->attributes[1].raw_value, "a&amp;b");
  // "1" has nothing to resolve and stays a view of the document. "a&amp;b" becomes the shorter
  // "a&b", which is nowhere in the document and so needs storage of its own.
  EXPECT_TRUE(row->attributes[0].value().is_borrowed());
  EXPECT_FALSE(row->attributes[1].value().is_borrowed());
  EXPECT_EQ(row->attributes[1].value(), "a&b");

  const std::optional<XmlEvent> text = xml_next_event(reader);
  ASSERT_TRUE(text);
  EXPECT_TRUE(inside(text->raw_text));
  EXPECT_EQ(text->raw_text, "x &amp; y");
  EXPECT_EQ(text->text(), "x & y");
  // The size counts resolved bytes: the 9 raw bytes of "x &amp; y" become 5.
  EXPECT_EQ(text->text_size(), 5u);

  // CDATA ends the run of text before it, so text, CDATA and the text after it arrive as three
  // events.
  const std::optional<XmlEvent> cdata = xml_next_event(reader);
  ASSERT_TRUE(cdata);
  EXPECT_EQ(cdata->text(), "&lt;");
  EXPECT_TRUE(cdata->text().is_borrowed());
  // All 4 raw bytes count, because CDATA is not resolved; as ordinary text "&lt;" would count as
  // 1.
  EXPECT_EQ(cdata->text_size(), 4u);

  const std::optional<XmlEvent> plain = xml_next_event(reader);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->text().is_borrowed());
}

TEST(XmlTokenizer, AttributeParsingOnItsOwn) {
  // The same list goes through each call below, which shows that success appends to it and failure
  // empties it.
  std::vector<XmlAttribute> list;
  EXPECT_TRUE(xml_parse_tag_attributes(" a='1'  b:c = \"2\" ", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "b:c");
  EXPECT_EQ(list[1].raw_value, "2");
  EXPECT_TRUE(xml_parse_tag_attributes("", list));  // appends nothing
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(xml_parse_tag_attributes(" a='1' b", list));
  // The two entries from the first call are gone as well, not just those of the failed call.
  EXPECT_TRUE(list.empty());
  // Unicode white space (here U+00A0) trims like ASCII white space, but an ASCII white-space
  // character inside a name is refused.
  EXPECT_TRUE(xml_parse_tag_attributes("\xC2\xA0" "a\xC2\xA0=\xC2\xA0'1'", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "a");
}

TEST(XmlTokenizer, NamesAndAttributeLookup) {
  // The local name starts after the last colon, so "a:b:c" gives "c", and a name ending in a colon
  // gives an empty one.
  EXPECT_EQ(xml_local_name("x:sheetPr"), "sheetPr");
  EXPECT_EQ(xml_local_name("a:b:c"), "c");
  EXPECT_EQ(xml_local_name("plain"), "plain");
  EXPECT_EQ(xml_local_name("x:"), "");

  // Each initialiser holds the raw value first and the name second: the first entry stands for
  // r:id='1'.
  const std::vector<XmlAttribute> attributes = {{"1", "r:id"}, {"2", "id"}, {"3", "t"}};
  ASSERT_NE(xml_find_attribute(attributes, "id"), nullptr);
  EXPECT_EQ(xml_find_attribute(attributes, "id")->raw_value, "1");  // first match in document order
  EXPECT_EQ(xml_find_attribute(attributes, "r:id")->raw_value, "1");
  EXPECT_EQ(xml_find_attribute(attributes, "s"), nullptr);
}

// In the list, "\xC2\xA0" "b='1'>" is split in two because 'b' is a hex digit and would otherwise
// be read as part of the escape.
TEST(XmlTokenizer, PlainTagShortcutAgreesWithTheGeneralRules) {
  // Shapes at the border of the one-pass reading of common tags; each must come out exactly as the
  // general rules read it, failures and the position after them included.
  const std::vector<std::string_view> documents = {
      "<a>", "<a/>", "<a />", "<a/ >", "<a / >", "<a b='1'/>", "<a b='1' />", "<a b='1'c=\"2\">",
      "<a b = '1'>", "<a b='1' c>", "<a b='x/'/>", "<a b='1'/ c='2'>", "<a/b>", "<a\fb='1'>",
      "<a\vb='1'>", "<a\xC2\xA0/>", "<a b\xC2\xA0='1'>", "<a\xC2\xA0" "b='1'>", "<a b='<'><c/>",
      "<a b='>'>", "<a b=\"x'y\">", "<a'b'>", "<a b='1'\"c\"='2'>", "<a b=''>", "<a:b c:d='e'/>",
      "</a>", "</a >", "</ a>", "</a b>", "</>", "<a b='1", "<a b='1'", "<a", "<a b='1'/", "<a/b/>",
      "<a b='1'=>", "<a ='1'>", "<\xC3\xA9 b='1'/>",
  };
  for (std::string_view document : documents) {
    // Each way of reading gets its own reader, and the two advance in step, so the first event
    // where they part is the one reported.
    XmlPullReader fast(document);
    XmlPullReader general(document);
    for (;;) {
      const std::optional<XmlEvent> a = xml_next_event(fast);
      const std::optional<XmlEvent> b = xml_detail::xml_next_event_general(general);
      // This has to stop the test, since b is dereferenced below whenever a holds an event.
      ASSERT_EQ(a.has_value(), b.has_value()) << document;
      EXPECT_EQ(fast.failed, general.failed) << document;
      EXPECT_EQ(fast.remaining, general.remaining) << document;
      // The break comes after the flag and the remainder are compared, so the final step without
      // an event is checked too.
      if (!a) break;
      EXPECT_EQ(a->kind, b->kind) << document;
      EXPECT_EQ(a->name, b->name) << document;
      EXPECT_EQ(a->raw_text, b->raw_text) << document;
      // Also fatal on a mismatch: the loop below indexes both lists up to the size of the first.
      ASSERT_EQ(a->attributes.size(), b->attributes.size()) << document;
      for (size_t i = 0; i < a->attributes.size(); ++i) {
        EXPECT_EQ(a->attributes[i].name, b->attributes[i].name) << document;
        EXPECT_EQ(a->attributes[i].raw_value, b->attributes[i].raw_value) << document;
      }
    }
  }
}

// A leaf element in the compact form of events_of.
std::string leaf_events(const XmlLeafElement& leaf) {
  std::string out = "<" + std::string(leaf.name);
  for (const XmlAttribute& attribute : leaf.attributes) {
    out.append(" ").append(attribute.name).append("=").append(attribute.value().view());
  }
  // Returns before the child fields are looked at, as a self-closing element has no child.
  if (leaf.self_closing) return out + "/>";
  // A child with nothing between its tags is one empty element, as the event reader gives it.
  if (leaf.child_text.empty()) return out.append("> <").append(leaf.child_name).append("/> </").append(leaf.name).append(">");
  out.append("> <").append(leaf.child_name).append(">");
  out.append(" '").append(xml_unescape(leaf.child_text).view()).append("'");
  return out.append(" </").append(leaf.child_name).append("> </").append(leaf.name).append(">");
}

TEST(XmlTokenizer, LeafElementsReadInOneStep) {
  // Taken: exactly the events the element gives, and the reader goes on right after it.
  const std::vector<std::string_view> taken = {
      "<c r='A1' s=\"1\" t='s'><v>12</v></c><c/>",
      "<c r='A1'/>",
      "<c r='A1'  / ><row>",
      "<x:c x:r='B2'><x:v>a &amp; b</x:v></x:c>",
      "<c><v></v></c>",
      "<c r='A1'><is>text</is></c>",
      "<c r='>'><v>1</v></c>",
  };
  for (std::string_view document : taken) {
    XmlPullReader reader(document);
    XmlLeafElement leaf;
    ASSERT_TRUE(xml_peek_leaf_element(reader, leaf)) << document;
    // Peeking leaves the reader where it was; a caller that accepts the leaf moves on by
    // leaf.length itself.
    EXPECT_EQ(reader.remaining, document) << document;
    // Cutting at leaf.length tests the length too. For the first document, one byte more would
    // take in the '<' of the trailing <c/> and add " !"; one byte less would leave "</c"
    // unterminated.
    EXPECT_EQ(leaf_events(leaf), events_of(document.substr(0, leaf.length))) << document;
  }
  // Refused: another shape, or markup the events would read differently (or fail on).
  const std::vector<std::string_view> refused = {
      "<c r='A1'><v>1</v></x>",  "<c r='A1'><v>1</w></c>",   "<c r='A1'><v>1</v>",       "<c r='A1'><v>1",
      "<c r='A1'> <v>1</v></c>", "<c r='A1'><v>1</v> </c>",  "<c r='A1'><v t='n'>1</v></c>",
      "<c r='A1'><v/></c>",      "<c r='A1'><f>1</f><v>1</v></c>", "<c r='A1'><is><t>x</t></is></c>",
      "<c r='A1'><v><![CDATA[1]]></v></c>", "<c r='A1'><!--x--><v>1</v></c>", "<c r='A1'><v>1</v ></c>",
      "<c r = 'A1'/>",           "<c r='A<'/>",              "</c>",                     "<!-- -->",
      "<?c?>",                   "text",                     "<c r='A1'><?v?>1</v></c>",
  };
  // Refusal does not mean bad XML: "<c r = 'A1'/>" and "<c r='A1'><v/></c>" are well formed. The
  // reader must stay untouched, so that the caller can read the same bytes through xml_next_event.
  for (std::string_view document : refused) {
    XmlPullReader reader(document);
    XmlLeafElement leaf;
    EXPECT_FALSE(xml_peek_leaf_element(reader, leaf)) << document;
    EXPECT_EQ(reader.remaining, document) << document;
  }
}

// The row for "&#0;" gives its result an explicit length, because a view built from a bare literal
// ends at the first zero byte and would be empty.
struct UnescapeCase {
  std::string_view raw;
  std::string_view resolved;
};

TEST(XmlUnescape, ReferencesResolveOrStayLiteral) {
  // Surrogates and values above 0x10FFFF stay literal: 1114112 is 0x110000, the first one too
  // large. 4294967296 is 2 to the 32nd and must not wrap to 0. When a reference is not recognised,
  // reading resumes just after its '&', so in "&lt&gt;" the second reference still resolves,
  // giving "&lt>".
  const std::vector<UnescapeCase> cases = {
      {"plain", "plain"},
      {"a &lt; b &amp;&amp; c", "a < b && c"},
      {"&quot;&apos;&gt;", "\"'>"},
      {"&#65;&#x42;&#X43;&#+68;&#x+45;", "ABCDE"},
      {"&#0;", std::string_view("\0", 1)},
      {"&#xe9;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#xD800;", "&#xD800;"},
      {"&#xDFFF;", "&#xDFFF;"},
      {"&#1114112;", "&#1114112;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#-1;", "&#-1;"},
      {"&#+;", "&#+;"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#1a;", "&#1a;"},
      {"&LT;", "&LT;"},
      {"&unknown;", "&unknown;"},
      {"&;", "&;"},
      {"&", "&"},
      {"x&", "x&"},
      {"&&amp;", "&&"},
      {"&amp;lt;", "&lt;"},  // resolved once, never again
      {"&#0000000065;", "A"},  // ';' is the 12th byte after '&'
      {"&#00000000065;", "&#00000000065;"},  // ';' is the 13th
      {"&lt&gt;", "&lt>"},
  };
  for (const UnescapeCase& c : cases) {
    EXPECT_EQ(xml_unescape(c.raw).view(), c.resolved) << c.raw;
    // The separate size count must agree with the built string, also where a reference stays
    // literal.
    EXPECT_EQ(xml_unescaped_size(c.raw), c.resolved.size()) << c.raw;
  }
}

// Line ends are read before references are resolved: CR LF and a lone CR become LF, while a CR
// written as a reference stays a CR.
TEST(XmlUnescape, LineEndsReadAsLineFeeds) {
  const std::string long_prefix(20, 'x');
  // In "&#13;\n" the CR comes from a reference, so it is not merged with the line feed after it.
  // In "&#1\r\n3;" the line end becomes LF inside the would-be reference, which therefore stays
  // literal.
  const std::vector<UnescapeCase> cases = {
      {"a\r\nb", "a\nb"},
      {"a\rb\r", "a\nb\n"},
      {"a\r\r\nb\n\rc", "a\n\nb\n\nc"},
      {"&#13;\n&#xD;&#xA;", "\r\n\r\n"},
      {"&amp;\r\n&lt;", "&\n<"},
      {"&#1\r\n3;", "&#1\n3;"},
  };
  for (const UnescapeCase& c : cases) {
    // Each case runs bare and again after 20 plain bytes, so the outcome must not depend on how
    // far into the text the first CR or '&' lies.
    for (const std::string& raw : {std::string(c.raw), long_prefix + std::string(c.raw)}) {
      // The longer size marks the prefixed run, whose expected text then needs the same prefix.
      const std::string resolved = (raw.size() > c.raw.size() ? long_prefix : "") + std::string(c.resolved);
      EXPECT_EQ(xml_unescape(raw).view(), resolved) << raw;
      EXPECT_EQ(xml_unescaped_size(raw), resolved.size()) << raw;
    }
  }
  // Line ends are also rewritten in attribute values, where they stay line feeds and do not become
  // spaces, and in CDATA, where "&amp;" next to them is left alone.
  EXPECT_EQ(events_of("<a b='x\r\ny\rz'>p\r\nq<![CDATA[&amp;\r\n]]></a>"),
            "<a b=x\ny\nz> 'p\nq' [&amp;\n] </a>");
  EXPECT_TRUE(xml_normalize_line_ends(long_prefix + "\n").is_borrowed());
}

TEST(XmlUnescape, BorrowsWhenThereIsNothingToResolve) {
  const std::string long_text(100, 'x');
  EXPECT_TRUE(xml_unescape(long_text).is_borrowed());
  // The same address proves that nothing was copied, which equal content would not.
  EXPECT_EQ(xml_unescape(long_text).view().data(), long_text.data());
  // The '&' stands alone and resolves to itself, yet its presence is enough for the result to own
  // its bytes. A line feed, by contrast, needs no change and keeps the text borrowed.
  EXPECT_FALSE(xml_unescape(long_text + "&").is_borrowed());
  EXPECT_FALSE(xml_unescape(long_text + "\r").is_borrowed());
  EXPECT_TRUE(xml_unescape(long_text + "\n").is_borrowed());
  EXPECT_EQ(xml_unescape(long_text + "&amp;").str(), long_text + "&");
}

}  // namespace
}  // namespace vorpane
