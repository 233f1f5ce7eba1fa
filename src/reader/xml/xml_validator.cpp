#include "reader/xml/xml_validator.h"

#include "types/ascii.h"

#include "reader/xml/xml_chars.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorpane {
namespace {

// The messages, each in one place.
std::string forbidden_control_message(std::string_view part) {
  return fmt::format("XML document contains a forbidden control character: {}", part);
}
std::string forbidden_declaration_message(std::string_view part) {
  return fmt::format("XML document uses a forbidden DTD or entity declaration: {}", part);
}
std::string unmatched_closing_message(std::string_view part) {
  return fmt::format("XML document has an unmatched closing tag: {}", part);
}
std::string mismatched_closing_message(std::string_view part, std::string_view open, std::string_view close) {
  return fmt::format("XML document has mismatched closing tag: {} (expected </{}>, got </{}>)", part, open, close);
}
std::string text_too_long_message(std::string_view part) {
  return fmt::format("XML text node is too long: {} (maximum is {} bytes)", part, kXmlMaxTextBytes);
}
std::string text_outside_root_message(std::string_view part) {
  return fmt::format("XML document has non-whitespace text outside the root element: {}", part);
}
std::string multiple_roots_message(std::string_view part) {
  return fmt::format("XML document has multiple root elements: {}", part);
}
std::string too_many_elements_message(std::string_view part, uint64_t maximum) {
  return fmt::format("XML document has too many elements: {} (maximum is {})", part, maximum);
}
std::string too_deep_message(std::string_view part) {
  return fmt::format("XML document is nested too deeply: {} (maximum is {})", part, kXmlMaxDepth);
}
std::string duplicate_attribute_message(std::string_view part, std::string_view element) {
  return fmt::format("XML element has a duplicate attribute: {} ({})", part, element);
}
std::string too_many_attributes_message(std::string_view part, uint64_t maximum) {
  return fmt::format("XML document has too many attributes: {} (maximum is {})", part, maximum);
}
std::string attribute_too_long_message(std::string_view part) {
  return fmt::format("XML attribute value is too long: {} (maximum is {} bytes)", part, kXmlMaxAttributeValueBytes);
}
std::string malformed_message(std::string_view part) {
  return fmt::format("XML document has malformed syntax: {}", part);
}
std::string unclosed_message(std::string_view part) {
  return fmt::format("XML document has unclosed elements: {}", part);
}
std::string no_root_message(std::string_view part) {
  return fmt::format("XML document has no root element: {}", part);
}

// Tags with up to this many attributes are checked for duplicates pair by pair.
constexpr size_t kPairwiseAttributeLimit = 8;

// Bytes that may start a forbidden control character: U+0000 to U+0008, U+000B, U+000C, U+000E to
// U+001F and U+007F are single bytes; U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F.
constexpr std::array<bool, 256> make_control_lead_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['\t'] = table['\n'] = table['\r'] = false;
  table[0x7F] = true;
  table[0xC2] = true;
  return table;
}
constexpr std::array<bool, 256> kControlLead = make_control_lead_table();

bool is_forbidden_control_at(const unsigned char* data, size_t size, size_t i) {
  if (!kControlLead[data[i]]) return false;
  if (data[i] != 0xC2) return true;
  return i + 1 < size && data[i + 1] >= 0x80 && data[i + 1] <= 0x9F;
}

// Bytes the forbidden-markup scan stops at: the leads of control characters and '!', which opens
// every declaration.
constexpr std::array<bool, 256> make_scan_stop_table() {
  std::array<bool, 256> table = kControlLead;
  table['!'] = true;
  return table;
}
constexpr std::array<bool, 256> kScanStop = make_scan_stop_table();

// Bit k set when byte k of the 64 at `p` is a stop byte. Tab, line feed and carriage return are stops
// here too (they share the range below 0x20); the byte test sorts them out and notes a carriage
// return. `resolvable` is set when one of the bytes is '&' (which is no stop), or, without SSE2, a
// carriage return.
inline uint64_t stop_mask64(const unsigned char* p, bool& resolvable) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i amp = _mm_set1_epi8('&');
  __m128i hits[4];
  __m128i any = _mm_setzero_si128();
  __m128i amps = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, below), x), _mm_cmpeq_epi8(x, del));
    hits[k] = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(x, lead), _mm_cmpeq_epi8(x, bang)));
    any = _mm_or_si128(any, hits[k]);
    amps = _mm_or_si128(amps, _mm_cmpeq_epi8(x, amp));
  }
  // Nearly every block has neither: one test for both.
  if (_mm_movemask_epi8(_mm_or_si128(any, amps)) == 0) return 0;
  if (_mm_movemask_epi8(amps) != 0) resolvable = true;
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits[k]))} << (16 * k);
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    mask |= uint64_t{kScanStop[p[k]]} << k;
    if (p[k] == '&' || p[k] == '\r') resolvable = true;
  }
  return mask;
#endif
}

// What the scan over the raw text found.
struct ForbiddenMarkup {
  bool control = false;      // a forbidden control character
  bool declaration = false;  // "<!doctype" or "<!entity" in any ASCII case
  bool resolvable = false;   // an '&' or a CR (known only when the scan ran to the end)
};

// Control characters are found by byte: in UTF-8 the lead byte 0xC2 never continues another
// character, so a byte test finds exactly what decoding the text character by character would find
// (malformed bytes decode as U+FFFD, which is allowed). Declarations are found anywhere, comments,
// CDATA sections and attribute values included. One pass for both, 64 bytes at a time: stop bytes are
// rare outside line breaks. A control character ends the scan, since its message comes first. The
// pass also notes whether any '&' or CR occurs.
ForbiddenMarkup scan_forbidden_markup(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  ForbiddenMarkup found;
  // True when the scan can stop.
  auto at_stop = [&](size_t k) {
    if (data[k] == '!') {
      if (k > 0 && data[k - 1] == '<' && !found.declaration) {
        found.declaration = ascii_iequals(text.substr(k - 1, 9), "<!doctype") ||
                            ascii_iequals(text.substr(k - 1, 8), "<!entity");
      }
      return false;
    }
    if (data[k] == '\r') {
      found.resolvable = true;
      return false;
    }
    found.control = is_forbidden_control_at(data, size, k);
    return found.control;
  };
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    for (uint64_t mask = stop_mask64(data + i, found.resolvable); mask != 0; mask &= mask - 1) {
      if (at_stop(i + static_cast<size_t>(std::countr_zero(mask)))) return found;
    }
  }
  for (; i < size; ++i) {
    if (data[i] == '&' || data[i] == '\r') found.resolvable = true;
    if (kScanStop[data[i]] && at_stop(i)) return found;
  }
  return found;
}

// Tag and attribute names are a few bytes long: a byte loop beats a call to memcmp.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

Result<void> check_duplicate_attribute(XmlValidator& validator, std::string_view element,
                                       std::span<const XmlAttribute> attributes, size_t index) {
  const std::string_view name = attributes[index].name;
  if (attributes.size() <= kPairwiseAttributeLimit) {
    for (size_t earlier = 0; earlier < index; ++earlier) {
      if (same_name(attributes[earlier].name, name)) return fail(duplicate_attribute_message(validator.part_name, element));
    }
    return {};
  }
  if (!validator.attribute_names.insert(name).second) {
    return fail(duplicate_attribute_message(validator.part_name, element));
  }
  return {};
}

}  // namespace

namespace {

// A control character anywhere wins over a declaration, so a text with both faults reports it.
Result<XmlValidator> validator_after_prescan(std::string_view part_name, const ForbiddenMarkup& found) {
  if (found.control) return fail(forbidden_control_message(part_name));
  if (found.declaration) return fail(forbidden_declaration_message(part_name));
  XmlValidator validator;
  validator.part_name = std::string(part_name);
  validator.has_resolvable = found.resolvable;
  return validator;
}

}  // namespace

Result<XmlValidator> xml_prescan_forbidden(std::string_view part_name, std::string_view text) {
  return validator_after_prescan(part_name, scan_forbidden_markup(text));
}

Result<XmlValidator> xml_prescan_forbidden(std::string_view part_name, std::string_view text,
                                           const std::function<Result<void>()>& poll) {
  constexpr size_t kPiece = kXmlValidatePollBytes;
  // Each piece after the first begins 8 bytes early: a declaration whose "<!" or a control character
  // whose second byte lies across the cut is seen whole by the later piece, and the scan stops at
  // nothing a whole scan would not stop at. What the pieces find is what the whole text holds.
  constexpr size_t kOverlap = 8;
  ForbiddenMarkup found;
  for (size_t start = 0; start < text.size() && !found.control; start += kPiece) {
    if (auto polled = poll(); !polled) return fail(std::move(polled.error()));
    const size_t from = start < kOverlap ? 0 : start - kOverlap;
    const ForbiddenMarkup piece = scan_forbidden_markup(text.substr(from, start + kPiece - from));
    found.control = piece.control;
    found.declaration = found.declaration || piece.declaration;
    found.resolvable = found.resolvable || piece.resolvable;
  }
  return validator_after_prescan(part_name, found);
}

Result<void> XmlForbiddenScan::feed(std::string_view piece) {
  // "<!doctype" is the longest text sought: a match across the boundary lies within the previous
  // piece's last 8 bytes and this one's first 8.
  constexpr size_t kCarry = 8;
  if (!tail_.empty()) {
    std::string seam = tail_;
    seam.append(piece.substr(0, kCarry));
    const ForbiddenMarkup found = scan_forbidden_markup(seam);
    if (found.control) return fail(forbidden_control_message(part_name_));
    if (found.declaration) return fail(forbidden_declaration_message(part_name_));
  }
  const ForbiddenMarkup found = scan_forbidden_markup(piece);
  if (found.control) return fail(forbidden_control_message(part_name_));
  if (found.declaration) return fail(forbidden_declaration_message(part_name_));
  if (piece.size() >= kCarry) {
    tail_.assign(piece.substr(piece.size() - kCarry));
  } else {
    tail_.append(piece);
    if (tail_.size() > kCarry) tail_.erase(0, tail_.size() - kCarry);
  }
  return {};
}

XmlValidator xml_validator_unscanned(std::string_view part_name) {
  XmlValidator validator;
  validator.part_name = std::string(part_name);
  validator.has_resolvable = true;
  return validator;
}

Result<void> xml_check_start_tag(XmlValidator& validator, std::string_view name,
                                 std::span<const XmlAttribute> attributes, bool is_start) {
  if (validator.depth == 0) {
    if (validator.root_seen) return fail(multiple_roots_message(validator.part_name));
    validator.root_seen = true;
  }
  if (validator.elements == validator.max_elements) {
    return fail(too_many_elements_message(validator.part_name, validator.max_elements));
  }
  ++validator.elements;
  if (is_start) {
    ++validator.depth;
    if (validator.depth > kXmlMaxDepth) return fail(too_deep_message(validator.part_name));
    validator.open_elements.push_back(name);
  }
  if (attributes.size() > kPairwiseAttributeLimit) validator.attribute_names.clear();
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (auto checked = check_duplicate_attribute(validator, name, attributes, i); !checked) return checked;
    if (validator.attributes == validator.max_attributes) {
      return fail(too_many_attributes_message(validator.part_name, validator.max_attributes));
    }
    ++validator.attributes;
    // Resolution never lengthens a value, so only a long raw value needs measuring.
    const std::string_view raw = attributes[i].raw_value;
    if (raw.size() > kXmlMaxAttributeValueBytes && xml_unescaped_size(raw) > kXmlMaxAttributeValueBytes) {
      return fail(attribute_too_long_message(validator.part_name));
    }
  }
  return {};
}

bool xml_accept_leaf_element(XmlValidator& validator, const XmlLeafElement& leaf) {
  const std::span<const XmlAttribute> attributes = leaf.attributes;
  if (attributes.size() > kPairwiseAttributeLimit) return false;
  size_t longest_value = 0;
  for (size_t i = 0; i < attributes.size(); ++i) {
    longest_value = std::max(longest_value, attributes[i].raw_value.size());
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (same_name(attributes[earlier].name, attributes[i].name)) return false;
    }
  }
  const uint64_t elements = leaf.self_closing ? 1 : 2;
  const uint64_t nesting = leaf.self_closing ? 0 : 2;
  return xml_accept_plain_element(validator, elements, nesting, attributes.size(), longest_value,
                                  leaf.child_text.size());
}

Result<void> xml_check_event(XmlValidator& validator, const XmlEvent& event) {
  switch (event.kind) {
    case XmlEventKind::Start:
      return xml_check_start_tag(validator, event.name, event.attributes, true);
    case XmlEventKind::Empty:
      return xml_check_start_tag(validator, event.name, event.attributes, false);
    case XmlEventKind::End: {
      if (validator.depth == 0) return fail(unmatched_closing_message(validator.part_name));
      --validator.depth;
      const std::string_view open = validator.open_elements.back();
      validator.open_elements.pop_back();
      if (!same_name(open, event.name)) return fail(mismatched_closing_message(validator.part_name, open, event.name));
      return {};
    }
    case XmlEventKind::Text: {
      if (event.raw_text.size() > kXmlMaxTextBytes && event.text_size() > kXmlMaxTextBytes) {
        return fail(text_too_long_message(validator.part_name));
      }
      if (validator.depth == 0 && !xml_chars::trim(event.text().view()).empty()) {
        return fail(text_outside_root_message(validator.part_name));
      }
      return {};
    }
  }
  return {};
}

Result<void> xml_check_document_end(XmlValidator&& validator, bool tokenizer_failed) {
  const XmlValidator finished = std::move(validator);
  if (tokenizer_failed) return fail(malformed_message(finished.part_name));
  if (finished.depth != 0) return fail(unclosed_message(finished.part_name));
  if (!finished.root_seen) return fail(no_root_message(finished.part_name));
  return {};
}

std::string msg_xml_malformed(std::string_view part_name) { return malformed_message(part_name); }

XmlPieceCheck::XmlPieceCheck(std::string_view part_name, size_t max_held)
    : validator_(xml_validator_unscanned(part_name)), max_held_(max_held) {}

void XmlPieceCheck::own_open_names() {
  std::vector<std::string> names(validator_.open_elements.begin(), validator_.open_elements.end());
  open_names_ = std::move(names);
  for (size_t i = 0; i < open_names_.size(); ++i) validator_.open_elements[i] = open_names_[i];
}

Result<void> XmlPieceCheck::feed(std::string_view piece) {
  std::string_view text = piece;
  if (!held_.empty()) {
    held_.append(piece);
    text = held_;
  }
  // Checked on a copy: a piece held for more is checked again from its start.
  XmlValidator trial = validator_;
  XmlPullReader reader(text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text && trial.depth != 0 && event->raw_text.size() <= kXmlMaxTextBytes) continue;
    if (auto checked = xml_check_event(trial, *event); !checked) return checked;
  }
  if (reader.failed) {
    if (text.size() > max_held_) return fail(malformed_message(validator_.part_name));
    if (held_.empty()) held_.assign(piece);
    return {};
  }
  validator_ = std::move(trial);
  own_open_names();
  held_.clear();
  return {};
}

Result<void> XmlPieceCheck::finish() {
  if (!held_.empty()) return fail(malformed_message(validator_.part_name));
  return xml_check_document_end(std::move(validator_), false);
}

Result<void> xml_validate_document(std::string_view part_name, std::string_view text, XmlCountLimits limits) {
  return xml_validate_document(part_name, text, limits, [] { return Result<void>(); });
}

Result<void> xml_validate_document(std::string_view part_name, std::string_view text, XmlCountLimits limits,
                                   const std::function<Result<void>()>& poll) {
  Result<XmlValidator> validator = xml_prescan_forbidden(part_name, text, poll);
  if (!validator) return fail(std::move(validator.error()));
  validator->max_elements = limits.max_elements;
  validator->max_attributes = limits.max_attributes;
  XmlPullReader reader(text);
  // The events of a part of a hundred megabytes take a second or more: polled after every few
  // megabytes they read, as the prescan is.
  size_t next_poll = kXmlValidatePollBytes;
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (text.size() - reader.remaining.size() >= next_poll) {
      if (auto polled = poll(); !polled) return fail(std::move(polled.error()));
      next_poll = text.size() - reader.remaining.size() + kXmlValidatePollBytes;
    }
    // Character data inside the root within the size limit passes every check: skip the call.
    if (event->kind == XmlEventKind::Text && validator->depth != 0 && event->raw_text.size() <= kXmlMaxTextBytes) {
      continue;
    }
    if (auto checked = xml_check_event(*validator, *event); !checked) return checked;
  }
  return xml_check_document_end(std::move(*validator), reader.failed);
}

}  // namespace vorpane
