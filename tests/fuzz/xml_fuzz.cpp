// libFuzzer target: the XML tokenizer, validator and scan helpers on arbitrary bytes.
//
// Besides not crashing or hanging, it checks that the tokenizer's fast paths give exactly the events
// of the general rules, that a leaf element read in one step stands for exactly its events, that the
// element walks (which remember long scans) find what a plain tag-by-tag walk finds, that every view
// lies inside the input, and that resolution never lengthens a text and agrees with its size function.
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_tokenizer_detail.h"
#include "reader/xml/xml_validator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorpane;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_inside(std::string_view text, std::string_view view) {
  require(view.empty() || (view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size()));
}

void check_resolution(std::string_view raw) {
  const XmlUnescaped resolved = xml_unescape(raw);
  require(resolved.view().size() == xml_unescaped_size(raw));
  require(resolved.view().size() <= raw.size());
  // Only a reference or a line end to normalise (CR LF or a lone CR) makes a text of its own.
  require(resolved.is_borrowed() == (raw.find_first_of("&\r") == std::string_view::npos));
}

void check_same_event(std::string_view text, const XmlEvent& a, const XmlEvent& b) {
  require(a.kind == b.kind && a.cdata == b.cdata);
  require(a.name.data() == b.name.data() && a.name.size() == b.name.size());
  require(a.raw_text.data() == b.raw_text.data() && a.raw_text.size() == b.raw_text.size());
  require(a.attributes.size() == b.attributes.size());
  for (size_t i = 0; i < a.attributes.size(); ++i) {
    require(a.attributes[i].name.data() == b.attributes[i].name.data());
    require(a.attributes[i].name.size() == b.attributes[i].name.size());
    require(a.attributes[i].raw_value.data() == b.attributes[i].raw_value.data());
    require(a.attributes[i].raw_value.size() == b.attributes[i].raw_value.size());
    check_inside(text, a.attributes[i].name);
    check_inside(text, a.attributes[i].raw_value);
    require(!a.attributes[i].name.empty());
    check_resolution(a.attributes[i].raw_value);
  }
  check_inside(text, a.name);
  check_inside(text, a.raw_text);
  if (a.kind == XmlEventKind::Text) {
    require(!a.raw_text.empty());
    if (!a.cdata) check_resolution(a.raw_text);
  } else {
    require(!a.name.empty());
  }
}

void tokenize_both_ways(std::string_view text) {
  XmlPullReader fast(text);
  XmlPullReader general(text);
  for (size_t events = 0;; ++events) {
    require(events <= text.size());  // every event consumes input
    const std::optional<XmlEvent> a = xml_next_event(fast);
    const std::optional<XmlEvent> b = xml_detail::xml_next_event_general(general);
    require(a.has_value() == b.has_value());
    require(fast.remaining.data() == general.remaining.data() || (fast.remaining.empty() && general.remaining.empty()));
    require(fast.remaining.size() == general.remaining.size());
    require(fast.failed == general.failed);
    if (!a) break;
    check_same_event(text, *a, *b);
  }
}

// Wherever a leaf element can be taken in one step, it stands for exactly the events that the
// tokenizer gives for the same text, and ends where they end.
void leaves_match_events(std::string_view text) {
  XmlPullReader reader(text);
  for (size_t steps = 0; steps <= text.size(); ++steps) {
    const std::string_view before = reader.remaining;
    XmlLeafElement leaf;
    if (xml_peek_leaf_element(reader, leaf)) {
      require(reader.remaining.data() == before.data() && reader.remaining.size() == before.size());
      require(leaf.length <= before.size());
      XmlPullReader events(before);
      const std::optional<XmlEvent> start = xml_next_event(events);
      require(start && start->kind == (leaf.self_closing ? XmlEventKind::Empty : XmlEventKind::Start));
      require(start->name == leaf.name && start->attributes.size() == leaf.attributes.size());
      for (size_t i = 0; i < leaf.attributes.size(); ++i) {
        require(start->attributes[i].name.data() == leaf.attributes[i].name.data());
        require(start->attributes[i].name.size() == leaf.attributes[i].name.size());
        require(start->attributes[i].raw_value.data() == leaf.attributes[i].raw_value.data());
        require(start->attributes[i].raw_value.size() == leaf.attributes[i].raw_value.size());
      }
      if (!leaf.self_closing) {
        // A child with no text between its tags ("<v></v>") comes as one Empty event, as "<v/>" does.
        const bool child_empty = leaf.child_text.empty();
        const std::optional<XmlEvent> child = xml_next_event(events);
        require(child && child->kind == (child_empty ? XmlEventKind::Empty : XmlEventKind::Start) &&
                child->name == leaf.child_name && child->attributes.empty());
        if (!child_empty) {
          const std::optional<XmlEvent> body = xml_next_event(events);
          require(body && body->kind == XmlEventKind::Text && !body->cdata);
          require(body->raw_text.data() == leaf.child_text.data() && body->raw_text.size() == leaf.child_text.size());
          const std::optional<XmlEvent> child_end = xml_next_event(events);
          require(child_end && child_end->kind == XmlEventKind::End && child_end->name == leaf.child_name);
        }
        const std::optional<XmlEvent> end = xml_next_event(events);
        require(end && end->kind == XmlEventKind::End && end->name == leaf.name);
      }
      require(!events.failed && events.remaining.size() == before.size() - leaf.length);
    }
    if (!xml_next_event(reader)) break;
  }
}

// The plain walk, scanning every tag afresh (quadratic at worst: fine for fuzz-sized inputs).
std::optional<TagSpan> plain_next_start_tag(std::string_view text, size_t from) {
  constexpr size_t npos = std::string_view::npos;
  for (size_t pos = from;;) {
    const size_t lt = pos >= text.size() ? npos : text.find('<', pos);
    if (lt == npos) return std::nullopt;
    if (lt + 1 < text.size() && (text[lt + 1] == '!' || text[lt + 1] == '/' || text[lt + 1] == '?')) {
      pos = lt + 1;
      continue;
    }
    size_t name_end = lt + 1;
    while (name_end < text.size() && !std::string_view(" \t\n\r\f/>").contains(text[name_end])) ++name_end;
    for (size_t i = name_end; i < text.size();) {
      if (text[i] == '>') return TagSpan{lt, text.substr(lt + 1, name_end - lt - 1), i};
      if (text[i] == '"' || text[i] == '\'') {
        const size_t close = text.find(text[i], i + 1);
        if (close == npos) return std::nullopt;
        i = close + 1;
        continue;
      }
      ++i;
    }
    return std::nullopt;
  }
}

std::vector<std::string> plain_find_all(std::string_view text, std::string_view local_name, bool first_only) {
  std::vector<std::string> found;
  if (text.find(local_name) == std::string_view::npos) return found;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = plain_next_start_tag(text, pos)) {
    if (xml_local_name(tag->name) != local_name) {
      pos = tag->start + 1;
      continue;
    }
    std::string_view rest = text.substr(tag->start + 1 + tag->name.size(), tag->end - tag->start - 1 - tag->name.size());
    while (!rest.empty() && std::string_view(" \t\n\r\f\v").contains(rest.back())) rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '/') {
      found.emplace_back(text.substr(tag->start, tag->end + 1 - tag->start));
      if (first_only) break;
      pos = tag->end + 1;
      continue;
    }
    const std::string close = "</" + std::string(tag->name) + ">";
    const size_t close_at = text.find(close, tag->end + 1);
    if (close_at == std::string_view::npos) break;
    found.emplace_back(text.substr(tag->start, close_at + close.size() - tag->start));
    if (first_only) break;
    pos = close_at + close.size();
  }
  return found;
}

void scan(std::string_view text) {
  // The plain walk trims ASCII white space only: compare on texts without other bytes above 0x7F.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (std::string_view name : {"a", "c", "x:a", ""}) {
    const std::optional<std::string> first = xml_find_element(text, name);
    const std::vector<std::string> all = xml_find_all_elements(text, name);
    if (!ascii) continue;
    const std::vector<std::string> plain_first = plain_find_all(text, name, true);
    require(first.has_value() == !plain_first.empty());
    require(!first || *first == plain_first[0]);
    require(all == plain_find_all(text, name, false));
  }
  (void)xml_child_elements(text, "r", "c");
  (void)xml_append_child(text, "<n/>");
  (void)xml_tag_attribute(text, "id");
  (void)tag_id_attribute(text);
  for (const XmlAttribute& attribute : xml_parse_attributes(text)) {
    check_inside(text, attribute.name);
    check_inside(text, attribute.raw_value);
    check_resolution(attribute.raw_value);
  }
  if (text.size() <= 1024) {
    size_t from = 0;
    while (const std::optional<TagSpan> tag = xml_next_start_tag(text, from)) {
      const std::optional<TagSpan> plain = plain_next_start_tag(text, from);
      require(plain && plain->start == tag->start && plain->end == tag->end && plain->name == tag->name);
      require(tag->start >= from && tag->start < tag->end && tag->end < text.size());
      check_inside(text, tag->name);
      from = tag->start + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tokenize_both_ways(text);
  leaves_match_events(text);
  (void)xml_validate_document("fuzz.xml", text);
  scan(text);
  return 0;
}
