// The pull tokenizer every XML part is read with.
//
// One pass over a part's whole text held in memory as UTF-8. It understands start, end and
// self-closing tags, character data, comments, processing instructions and CDATA sections, and
// refuses every other kind of markup (document type declarations above all). It is not namespace
// aware: names come out as written, prefix included.
//
// Nothing is copied or allocated per event: names, texts and attribute values are views into the
// document, line ends and references are resolved only when a caller asks (`XmlEvent::text`,
// `XmlAttribute::value`), and the attribute lists of all tags share one buffer owned by the reader.
//
//   XmlPullReader reader(part_text);
//   while (auto event = xml_next_event(reader)) { ... }
//   if (reader.failed) { ... malformed markup ... }
#pragma once

#include "reader/xml/xml_unescape.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

// One attribute of a tag; both views point into the document.
struct XmlAttribute {
  std::string_view raw_value;  // between the quotes, line ends and references as written
  std::string_view name;       // qualified name as written

  [[nodiscard]] XmlUnescaped value() const { return xml_unescape(raw_value); }
};

enum class XmlEventKind : uint8_t {
  Start = 0,  // name, attributes
  End = 1,    // name
  Empty = 2,  // a self-closing tag, or a start tag followed at once by its end tag: name, attributes
  Text = 3,   // raw_text (character data, or the content of a CDATA section)
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Text;
  // Text only: the content of a CDATA section, which is taken exactly as written.
  bool cdata = false;
  // Start, End, Empty: the qualified name as written.
  std::string_view name;
  // Start, Empty: the attributes in document order. The list lives in the reader and is reused by
  // its next event; the views inside stay valid as long as the document.
  std::span<const XmlAttribute> attributes;
  // Text: the run as written in the document.
  std::string_view raw_text;

  // Text: the character data with its line ends read as LF and references resolved (CDATA content
  // only has its line ends read).
  [[nodiscard]] XmlUnescaped text() const {
    return cdata ? xml_normalize_line_ends(raw_text) : xml_unescape(raw_text);
  }
  // Text: the byte length of text(), without building it.
  [[nodiscard]] size_t text_size() const {
    return cdata ? xml_normalized_size(raw_text) : xml_unescaped_size(raw_text);
  }
};

// The state of one pass over one document. The document must outlive the reader and its events.
struct XmlPullReader {
  // Starts at the beginning of the document, past one byte-order mark (U+FEFF) standing first.
  explicit XmlPullReader(std::string_view document);

  // The attribute list of the latest Start or Empty event.
  std::vector<XmlAttribute> attributes;
  // The part of the document not yet consumed.
  std::string_view remaining;
  // Set when tokenizing stopped on malformed markup.
  bool failed = false;
};

// The next event, or none at the end of the text or on malformed markup (then `failed` is set).
// "<name></name>" with nothing between the tags comes as one Empty event, as "<name/>" does.
// Unterminated or refused markup empties the remaining text; a bad tag name or attribute list
// leaves it just after the offending tag.
std::optional<XmlEvent> xml_next_event(XmlPullReader& reader);

// A small element read in one step: "<name attributes/>", or "<name attributes><child>text</child></name>"
// with a child that has no attributes and holds only character data (a worksheet cell with its value).
// The views point into the document, the attributes into the reader's list.
struct XmlLeafElement {
  std::string_view name;
  std::span<const XmlAttribute> attributes;
  bool self_closing = false;
  std::string_view child_name;  // empty when self-closing
  std::string_view child_text;  // as written, references unresolved; may be empty
  size_t length = 0;            // bytes of the document the element takes
};

// When the remaining text opens with a leaf element written in its plain form (plain names, quoted
// attributes, no white space or markup between the tags, closing tags exactly as opened), fills `leaf`
// and returns true. Nothing is consumed: a caller that takes the element removes `leaf.length` bytes
// from `remaining`, and xml_next_event would give exactly the events the element stands for (Start or
// Empty; then Start, Text, End, End, or Empty for a child with no text, End). Any other shape
// returns false. The reader's attribute list is overwritten either way.
bool xml_peek_leaf_element(XmlPullReader& reader, XmlLeafElement& leaf);

// Parses the attribute text of a start tag (the body after the name) into `list`, appending in
// document order. False on a malformed attribute, with `list` emptied. No duplicate check.
bool xml_parse_tag_attributes(std::string_view attribute_text, std::vector<XmlAttribute>& list);

// The part of a qualified name after its last ':' (all of it without one; empty when it ends with ':').
// Inline: the parsers ask it of every tag and attribute name, most of them a few bytes long.
inline std::string_view xml_local_name(std::string_view qualified_name) {
  for (size_t i = qualified_name.size(); i > 0; --i) {
    if (qualified_name[i - 1] == ':') return qualified_name.substr(i);
  }
  return qualified_name;
}

// The first attribute, in document order, whose qualified name or local name equals `name`.
const XmlAttribute* xml_find_attribute(std::span<const XmlAttribute> attributes, std::string_view name);

}  // namespace vorpane
