// The well-formedness and shape check every part passes before it is parsed.
//
// A separate pass over the part with the pull tokenizer: no document type or entity declarations,
// no control characters, one root element, matched tags, no duplicate attributes, and limits on
// elements, attributes, depth and the sizes of attribute values and text nodes (fixed, but for the
// element and attribute counts, which a caller may raise for a kind of part that needs more). The
// first failed check ends validation with a message naming the part.
//
// A parser that validates while it parses (so that a large part is tokenized once) calls
// xml_prescan_forbidden first, then xml_check_event for every event of its own reader, and
// xml_check_document_end with that reader's failed flag when the reader yields no more events.
#pragma once

#include "reader/xml/xml_tokenizer.h"
#include "types/result.h"

#include "types/flat_map.h"

#include <cstdint>
#include <span>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

namespace vorpane {

// The maximums are inclusive.
inline constexpr uint64_t kXmlMaxElements = 1'000'000;  // start and self-closing tags per document
inline constexpr uint64_t kXmlMaxDepth = 1'024;         // open elements
inline constexpr uint64_t kXmlMaxAttributes = 2'000'000;  // attributes per document
inline constexpr uint64_t kXmlMaxAttributeValueBytes = 16'777'216;  // one resolved attribute value
inline constexpr uint64_t kXmlMaxTextBytes = 67'108'864;  // one resolved text node or CDATA content

// The count limits of one document, for a kind of part that needs more than the defaults.
struct XmlCountLimits {
  uint64_t max_elements = kXmlMaxElements;
  uint64_t max_attributes = kXmlMaxAttributes;
};

struct XmlValidator {
  // The part's path, named in every message.
  std::string part_name;
  // Qualified names of the open elements, innermost last (views into the document).
  std::vector<std::string_view> open_elements;
  // Attribute names of the current tag, used only for tags with more than 8 attributes.
  FlatSet<std::string_view> attribute_names;
  // The document limits, unless the caller raises them for a kind of part that needs more.
  uint64_t max_elements = kXmlMaxElements;
  uint64_t max_attributes = kXmlMaxAttributes;
  uint64_t elements = 0;
  uint64_t attributes = 0;
  uint64_t depth = 0;
  bool root_seen = false;
  // Found by the prescan: whether the raw text holds an '&' or a CR at all. Without either, no text or
  // value anywhere in the document reads differently from how it is written (no reference to
  // resolve, no line end to normalise), and a parser may take every one as written.
  bool has_resolvable = true;
};

// The bytes of a large part checked between two calls of a caller's poll.
inline constexpr size_t kXmlValidatePollBytes = size_t{4} << 20;

// The whole check of one part.
Result<void> xml_validate_document(std::string_view part_name, std::string_view text, XmlCountLimits limits = {});
// The same calling `poll` before every few megabytes of the text (the prescan's pieces, then the
// events): its failure (a deadline passed, a cancellation) ends the check and is the outcome.
Result<void> xml_validate_document(std::string_view part_name, std::string_view text, XmlCountLimits limits,
                                   const std::function<Result<void>()>& poll);

// The scans over the raw text: forbidden control characters first, then DTD and entity
// declarations anywhere in the text. A fresh validator for the part, or the message.
Result<XmlValidator> xml_prescan_forbidden(std::string_view part_name, std::string_view text);
// The same over a large text a few megabytes at a time, calling `poll` before each piece: its failure
// (a deadline passed, a cancellation) ends the scan and is the outcome. The pieces find exactly what
// the whole scan finds. `poll` may be called from any thread the scan runs on.
Result<XmlValidator> xml_prescan_forbidden(std::string_view part_name, std::string_view text,
                                           const std::function<Result<void>()>& poll);

// The same scans over a part read in pieces (a part streamed from its package): each piece is fed in
// order, and a declaration or control character cut by the boundary between two pieces is found as
// in the whole text. Fails with the message xml_prescan_forbidden gives for the part.
class XmlForbiddenScan {
 public:
  explicit XmlForbiddenScan(std::string_view part_name) : part_name_(part_name) {}
  Result<void> feed(std::string_view piece);

 private:
  std::string part_name_;
  std::string tail_;  // the last bytes of the pieces so far, fewer than the longest declaration
};

// The check of a part read in pieces (a worksheet streamed from its package) with the one validator
// of a whole read: each piece, a run of text and markup ending at a '>' or at the end of the part, is
// tokenized and its events checked in order. A piece whose last markup was cut by the '>' it ends at
// (a '>' inside a quoted value or a comment) is held and read again with the next one, up to
// `max_held` bytes, past which it is malformed. Elements checked elsewhere against validator() (rows
// taken in one step) come between the pieces; between the pieces the names of the open elements
// live here, not in the pieces' texts.
class XmlPieceCheck {
 public:
  XmlPieceCheck(std::string_view part_name, size_t max_held);
  [[nodiscard]] XmlValidator& validator() { return validator_; }
  Result<void> feed(std::string_view piece);
  // After the last piece: the end checks of a whole read.
  Result<void> finish();

 private:
  void own_open_names();

  XmlValidator validator_;
  size_t max_held_;
  std::string held_;
  std::vector<std::string> open_names_;
};

// "XML document has malformed syntax: {part}", as the end check gives it for a failed tokenizer.
std::string msg_xml_malformed(std::string_view part_name);

// A fresh validator for a part whose prescan runs elsewhere (beside the parse): its caller lets the
// prescan's failure decide the outcome. Resolvable bytes are taken to stand anywhere.
XmlValidator xml_validator_unscanned(std::string_view part_name);

// Checks one event and updates the state.
Result<void> xml_check_event(XmlValidator& validator, const XmlEvent& event);

// The checks of a start tag (`is_start`) or self-closing tag.
Result<void> xml_check_start_tag(XmlValidator& validator, std::string_view name,
                                 std::span<const XmlAttribute> attributes, bool is_start);

// The checks of a leaf element (xml_peek_leaf_element) at once, for a caller that takes it in one step
// instead of event by event. True, with the counts updated, when every one of its events passes as an
// ordinary element inside the root; false, with nothing changed, when any check could fail or the
// element stands outside the root: the caller then reads its events one by one and checks each.
bool xml_accept_leaf_element(XmlValidator& validator, const XmlLeafElement& leaf);

// The same for an element its caller has read in one step and knows to have no duplicate attribute:
// `elements` start tags (each but a self-closing one opening a level), `attributes` attributes in all,
// the longest of their raw values and the text it holds. True, with the counts updated, when every one
// of its events passes as an ordinary element inside the root; false, with nothing changed, otherwise.
// Inline: the worksheet parser asks it of nearly every cell.
inline bool xml_accept_plain_element(XmlValidator& validator, uint64_t elements, uint64_t nesting, size_t attributes,
                                     size_t longest_value, size_t text_size) {
  if (validator.depth == 0 || validator.max_elements - validator.elements < elements ||
      kXmlMaxDepth - validator.depth < nesting || validator.max_attributes - validator.attributes < attributes ||
      longest_value > kXmlMaxAttributeValueBytes || text_size > kXmlMaxTextBytes) {
    return false;
  }
  validator.elements += elements;
  validator.attributes += attributes;
  return true;
}

// The final checks, once the reader yields no more events.
Result<void> xml_check_document_end(XmlValidator&& validator, bool tokenizer_failed);

}  // namespace vorpane
