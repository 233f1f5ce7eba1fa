#include "reader/run_markup.h"

#include "reader/xml/xml_tokenizer.h"

namespace vorpane {

namespace {

std::string_view name_prefix(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Whether every tag of `markup` is one the prefix can be taken off without changing what it means.
bool runs_movable(std::string_view markup, std::string_view prefix) {
  XmlPullReader reader(markup);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text) continue;
    const std::string_view element_prefix = name_prefix(event->name);
    if (!element_prefix.empty() && element_prefix != prefix) return false;
    for (const XmlAttribute& a : event->attributes) {
      if (a.name == "xmlns") return false;
      const std::string_view attribute_prefix = name_prefix(a.name);
      if (!attribute_prefix.empty() && attribute_prefix != "xml" && attribute_prefix != "xmlns") return false;
    }
  }
  return !reader.failed;
}

// The end of the comment, CDATA section or processing instruction that starts at `at`, or npos.
size_t skip_non_tag(std::string_view markup, size_t at) {
  if (markup.substr(at).starts_with("<!--")) {
    const size_t end = markup.find("-->", at + 4);
    return end == std::string_view::npos ? end : end + 3;
  }
  if (markup.substr(at).starts_with("<![CDATA[")) {
    const size_t end = markup.find("]]>", at + 9);
    return end == std::string_view::npos ? end : end + 3;
  }
  if (markup.substr(at).starts_with("<?")) {
    const size_t end = markup.find("?>", at + 2);
    return end == std::string_view::npos ? end : end + 2;
  }
  return at;
}

}  // namespace

std::optional<std::string> run_markup_without_prefix(std::string_view markup, std::string_view item_name) {
  const std::string_view prefix = name_prefix(item_name);
  if (!runs_movable(markup, prefix)) return std::nullopt;
  if (prefix.empty()) return std::string(markup);
  // Outside comments, CDATA sections and processing instructions every '<' opens a tag: neither
  // character data nor an attribute value may hold one.
  std::string out;
  out.reserve(markup.size());
  size_t copied = 0;
  for (size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
    if (const size_t skipped = skip_non_tag(markup, at); skipped != at) {
      if (skipped == std::string_view::npos) return std::nullopt;
      at = skipped - 1;
      continue;
    }
    const size_t name = at + 1 < markup.size() && markup[at + 1] == '/' ? at + 2 : at + 1;
    if (markup.substr(name).starts_with(prefix) && markup.substr(name + prefix.size()).starts_with(':')) {
      out.append(markup.substr(copied, name - copied));
      copied = name + prefix.size() + 1;
    }
  }
  out.append(markup.substr(copied));
  return out;
}

}  // namespace vorpane
