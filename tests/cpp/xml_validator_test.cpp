#include "reader/xml/xml_validator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kPart = "xl/workbook.xml";

// "" for a document that passes, else the message.
std::string verdict(std::string_view document) {
  const Result<void> checked = xml_validate_document(kPart, document);
  return checked ? std::string() : checked.error();
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct ValidatorCase {
  std::string_view document;
  std::string_view message;
};

TEST(XmlValidator, Messages) {
  const std::vector<ValidatorCase> cases = {
      {"<?xml version='1.0'?>\n<a/>\n", ""},
      {"<!-- before --><a><b x='1' y=\"2\">t</b><c/></a><!-- after --><?pi?>", ""},
      {"<a>\t\r\n\xC2\xA0</a>", ""},
      {"<a>&#1;</a>", ""},  // references are not control characters in the raw text
      {"<a/><b/>", "XML document has multiple root elements: xl/workbook.xml"},
      {"<a/>x", "XML document has non-whitespace text outside the root element: xl/workbook.xml"},
      {"x<a/>", "XML document has non-whitespace text outside the root element: xl/workbook.xml"},
      {"<a/> &#32; ", ""},  // resolved white space outside the root is white space
      {"<a/>\xE3\x80\x80", ""},  // so is U+3000
      {"", "XML document has no root element: xl/workbook.xml"},
      {"<!-- c -->", "XML document has no root element: xl/workbook.xml"},
      {"<a>", "XML document has unclosed elements: xl/workbook.xml"},
      {"<a></b>", "XML document has mismatched closing tag: xl/workbook.xml (expected </a>, got </b>)"},
      {"<x:a></a>", "XML document has mismatched closing tag: xl/workbook.xml (expected </x:a>, got </a>)"},
      {"</a>", "XML document has an unmatched closing tag: xl/workbook.xml"},
      {"<a></a></a>", "XML document has an unmatched closing tag: xl/workbook.xml"},
      {"<a><", "XML document has malformed syntax: xl/workbook.xml"},
      {"<a b></a>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<!doctyp", "XML document has malformed syntax: xl/workbook.xml"},
      {"<!DOCTYPE a><a/>", "XML document uses a forbidden DTD or entity declaration: xl/workbook.xml"},
      {"<a><!-- <!ENTITY x --></a>", "XML document uses a forbidden DTD or entity declaration: xl/workbook.xml"},
      {"<a b='<!eNtItY'/>", "XML document uses a forbidden DTD or entity declaration: xl/workbook.xml"},
      {"<a><![CDATA[<!doctype]]></a>", "XML document uses a forbidden DTD or entity declaration: xl/workbook.xml"},
      {"<a>\x01</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {"<a>\x0B</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {"<a>\x7F</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {"<a>\xC2\x85</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {"<a>\xC2\x9F</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {std::string_view("<a>\0</a>", 8), "XML document contains a forbidden control character: xl/workbook.xml"},
      // Both faults: the control character is reported.
      {"<!DOCTYPE a><a>\x02</a>", "XML document contains a forbidden control character: xl/workbook.xml"},
      {"<a x='1' x='2'/>", "XML element has a duplicate attribute: xl/workbook.xml (a)"},
      {"<a p:x='1' q:x='2'/>", ""},
      // A tag whose name runs into an entity or the next tag is not an element.
      {"<r><c:a&#xb<c:c/></r>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r><a&b/></r>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r><a<b/></r>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r></r&x>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r><a b&c='1'/></r>", "XML document has malformed syntax: xl/workbook.xml"},
      // Nor is one whose name holds a '/' short of the tag's end (patchers take "<c:legend/" for an
      // empty legend).
      {"<r><c:legend/tSpace x='1'/></r>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<a/b></a/b>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r></r/>", "XML document has malformed syntax: xl/workbook.xml"},
      {"<r><a / ></r>", ""},
  };
  for (const ValidatorCase& c : cases) EXPECT_EQ(verdict(c.document), c.message) << c.document;
}

// The raw-text scans read 64 bytes at a time: each fault (and each harmless look-alike) at every offset
// across two blocks, a block boundary and the tail.
TEST(XmlValidator, ForbiddenMarkupAtEveryOffset) {
  const std::string control = "XML document contains a forbidden control character: xl/workbook.xml";
  const std::string declaration = "XML document uses a forbidden DTD or entity declaration: xl/workbook.xml";
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"\x01", control},       {"\x1F", control},       {"\x7F", control},       {"\xC2\x80", control},
      {"\xC2\x9F", control},   {"<!DOCTYPE", declaration}, {"<!eNtItY", declaration},
      {"\t\r\n", ""},          {"\xC2\xA0\xC2", ""},      {"!<!doc<!entit", ""},
  };
  for (const auto& [piece, message] : pieces) {
    for (size_t offset = 0; offset < 140; ++offset) {
      const std::string document =
          "<a>" + std::string(offset, 'x') + "<!--" + piece + "-->" + std::string(offset % 7, 'y') + "</a>";
      EXPECT_EQ(verdict(document), message) << piece << " at " << offset;
      // A declaration early and a control character late: the control character is reported.
      if (message == control) {
        EXPECT_EQ(verdict("<!doctype a>" + document), control) << piece << " at " << offset;
      }
    }
  }
}

TEST(XmlValidator, ByteOrderMarkOpensADocumentOnlyAtTheVeryStart) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string outside = "XML document has non-whitespace text outside the root element: xl/workbook.xml";
  EXPECT_EQ(verdict(bom + "<?xml version='1.0'?><a/>"), "");
  EXPECT_EQ(verdict(bom + "<a>" + bom + "</a>"), "");
  EXPECT_EQ(verdict(bom + bom + "<a/>"), outside);
  EXPECT_EQ(verdict(" " + bom + "<a/>"), outside);
  EXPECT_EQ(verdict("<a/>" + bom), outside);
  EXPECT_EQ(verdict(bom), "XML document has no root element: xl/workbook.xml");
}

TEST(XmlValidator, DuplicateAttributesAtAnyPosition) {
  // Tags of up to 8 attributes are compared pairwise, longer ones through the set; both must agree.
  for (size_t count : {2u, 8u, 9u, 40u}) {
    std::string distinct = "<a";
    for (size_t i = 0; i < count; ++i) distinct += " n" + std::to_string(i) + "='v'";
    EXPECT_EQ(verdict(distinct + "/>"), "") << count;
    for (size_t duplicate_of : {size_t{0}, count - 1}) {
      const std::string document = distinct + " n" + std::to_string(duplicate_of) + "='w'/>";
      EXPECT_EQ(verdict(document), "XML element has a duplicate attribute: xl/workbook.xml (a)") << document;
    }
  }
  // The set is emptied for every tag: the same names on the next tag are no duplicates.
  std::string many;
  for (int i = 0; i < 12; ++i) many += " n" + std::to_string(i) + "='v'";
  EXPECT_EQ(verdict("<r><a" + many + "/><b" + many + "/></r>"), "");
}

TEST(XmlValidator, DepthLimit) {
  // The innermost element holds a text: an element with nothing inside does not deepen.
  const auto nested = [](size_t depth) { return repeat("<a>", depth) + "x" + repeat("</a>", depth); };
  EXPECT_EQ(verdict(nested(1024)), "");
  EXPECT_EQ(verdict(nested(1025)), "XML document is nested too deeply: xl/workbook.xml (maximum is 1024)");
  // A self-closing tag inside the 1,024th open element does not deepen.
  EXPECT_EQ(verdict(repeat("<a>", 1024) + "<b/>" + repeat("</a>", 1024)), "");
  // Hostile depth far beyond the limit ends in the message, not in a crash.
  EXPECT_EQ(verdict(repeat("<a>", 1'000'000)), "XML document is nested too deeply: xl/workbook.xml (maximum is 1024)");
}

TEST(XmlValidator, ElementLimit) {
  // The root and 999,999 children are exactly 1,000,000 elements.
  EXPECT_EQ(verdict("<r>" + repeat("<a/>", 999'999) + "</r>"), "");
  EXPECT_EQ(verdict("<r>" + repeat("<a/>", 1'000'000) + "</r>"),
            "XML document has too many elements: xl/workbook.xml (maximum is 1000000)");
}

TEST(XmlValidator, AttributeCountLimit) {
  // Two on the root and two on each of 999,999 children: exactly 2,000,000.
  const std::string children = repeat("<a x='' y=''/>", 999'999);
  EXPECT_EQ(verdict("<r x='' y=''>" + children + "</r>"), "");
  EXPECT_EQ(verdict("<r x='' y='' z=''>" + children + "</r>"),
            "XML document has too many attributes: xl/workbook.xml (maximum is 2000000)");
}

// A caller may set other element and attribute limits (worksheet parts do); every check and its
// message follow them, the one-step read of a leaf element included.
TEST(XmlValidator, CallerLimitsGovernEveryCheck) {
  const std::string_view document = "<r><c r='A1'><v>1</v></c><c/></r>";
  auto run = [&](uint64_t max_elements, uint64_t max_attributes, bool leaf_first) -> std::string {
    Result<XmlValidator> validator = xml_prescan_forbidden("p.xml", document);
    validator->max_elements = max_elements;
    validator->max_attributes = max_attributes;
    XmlPullReader reader(document);
    bool leaf_taken = false;
    for (;;) {
      XmlLeafElement leaf;
      if (leaf_first && validator->depth == 1 && xml_peek_leaf_element(reader, leaf) && !leaf.self_closing) {
        if (xml_accept_leaf_element(*validator, leaf)) {
          reader.remaining.remove_prefix(leaf.length);
          leaf_taken = true;
          continue;
        }
      }
      const std::optional<XmlEvent> event = xml_next_event(reader);
      if (!event) break;
      if (auto checked = xml_check_event(*validator, *event); !checked) return checked.error();
    }
    if (auto ended = xml_check_document_end(std::move(*validator), reader.failed); !ended) return ended.error();
    return leaf_taken ? "leaf ok" : "ok";
  };
  EXPECT_EQ(run(4, 1, false), "ok");
  EXPECT_EQ(run(4, 1, true), "leaf ok");
  EXPECT_EQ(run(3, 1, false), "XML document has too many elements: p.xml (maximum is 3)");
  EXPECT_EQ(run(3, 1, true), "XML document has too many elements: p.xml (maximum is 3)");  // after the leaf
  EXPECT_EQ(run(2, 1, true), "XML document has too many elements: p.xml (maximum is 2)");
  EXPECT_EQ(run(4, 0, true), "XML document has too many attributes: p.xml (maximum is 0)");
}

TEST(XmlValidator, AttributeValueLengthCountsResolvedBytes) {
  const std::string at_limit(16'777'216, 'v');
  const std::string too_long = "XML attribute value is too long: xl/workbook.xml (maximum is 16777216 bytes)";
  EXPECT_EQ(verdict("<a v='" + at_limit + "'/>"), "");
  EXPECT_EQ(verdict("<a v='" + at_limit + "v'/>"), too_long);
  // "&amp;" counts as one byte.
  EXPECT_EQ(verdict("<a v='" + at_limit.substr(1) + "&amp;'/>"), "");
  EXPECT_EQ(verdict("<a v='" + at_limit + "&amp;'/>"), too_long);
}

TEST(XmlValidator, TextNodeLengthCountsResolvedBytes) {
  // Checked on events directly: the text views need no surrounding document.
  const std::string big(67'108'864 + 4, 'x');
  const std::string too_long = "XML text node is too long: xl/workbook.xml (maximum is 67108864 bytes)";
  const auto check_text = [&](std::string_view text, bool cdata) {
    Result<XmlValidator> validator = xml_prescan_forbidden(kPart, "<a/>");
    EXPECT_TRUE(validator);
    validator->depth = 1;  // inside the root
    XmlEvent event;
    event.kind = XmlEventKind::Text;
    event.cdata = cdata;
    event.raw_text = text;
    const Result<void> checked = xml_check_event(*validator, event);
    return checked ? std::string() : checked.error();
  };
  const std::string_view view = big;
  EXPECT_EQ(check_text(view.substr(0, 67'108'864), false), "");
  EXPECT_EQ(check_text(view.substr(0, 67'108'865), false), too_long);
  EXPECT_EQ(check_text(view.substr(0, 67'108'865), true), too_long);
  std::string with_reference(view.substr(0, 67'108'863));
  with_reference += "&lt;";
  EXPECT_EQ(check_text(with_reference, false), "");
  EXPECT_EQ(check_text(with_reference, true), too_long);  // CDATA content is not resolved
}

TEST(XmlValidator, ALargePartIsCheckedBetweenPollsAndStopsAtTheFirstFailedOne) {
  // 25 MB of elements: the check polls every few megabytes, through the prescan and the events,
  // and a failed poll is its outcome whatever the document holds.
  const std::string document = "<a>" + repeat("<b x=\"1\">some text between the tags, 50 bytes</b>", 500'000) + "</a>";
  ASSERT_GT(document.size(), 5 * kXmlValidatePollBytes);
  int polls = 0;
  EXPECT_TRUE(xml_validate_document(kPart, document, {}, [&] {
    ++polls;
    return Result<void>();
  }));
  EXPECT_GE(polls, static_cast<int>(2 * (document.size() / kXmlValidatePollBytes)));
  for (const int stop_at : {1, polls / 2, polls}) {
    int seen = 0;
    const Result<void> stopped = xml_validate_document(kPart, document, {}, [&]() -> Result<void> {
      if (++seen == stop_at) return fail("TIMEOUT: stopped");
      return {};
    });
    ASSERT_FALSE(stopped) << stop_at;
    EXPECT_EQ(stopped.error(), "TIMEOUT: stopped");
    EXPECT_EQ(seen, stop_at);
  }
}

TEST(XmlValidator, StepsDrivenByACaller) {
  // A parser that validates as it goes drives the same steps with its own reader.
  const std::string_view document = "<r><c a='1'/></r>";
  Result<XmlValidator> validator = xml_prescan_forbidden("xl/worksheets/sheet1.xml", document);
  ASSERT_TRUE(validator);
  XmlPullReader reader(document);
  size_t events = 0;
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    ASSERT_TRUE(xml_check_event(*validator, *event));
    ++events;
  }
  EXPECT_EQ(events, 3u);
  EXPECT_EQ(validator->elements, 2u);
  EXPECT_EQ(validator->attributes, 1u);
  EXPECT_TRUE(xml_check_document_end(std::move(*validator), reader.failed));

  Result<XmlValidator> fresh = xml_prescan_forbidden("xl/worksheets/sheet1.xml", "");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(xml_check_document_end(std::move(*fresh), true).error(),
            "XML document has malformed syntax: xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml_prescan_forbidden("p.xml", "<!ENTITY").error(),
            "XML document uses a forbidden DTD or entity declaration: p.xml");
}

}  // namespace
}  // namespace vorpane
