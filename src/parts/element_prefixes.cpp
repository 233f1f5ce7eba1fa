#include "parts/element_prefixes.h"

#include "reader/xml/xml_tokenizer.h"

namespace vorpane {
namespace {

bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>'; }

// The namespace bound to `prefix` ("" for the default one) by the root's attributes, if any.
std::optional<std::string> bound_namespace(std::span<const XmlAttribute> attributes, std::string_view prefix) {
  for (const XmlAttribute& attribute : attributes) {
    const std::string_view name = attribute.name;
    if (prefix.empty() ? name == "xmlns" : (name.starts_with("xmlns:") && name.substr(6) == prefix)) {
      return attribute.value().str();
    }
  }
  return std::nullopt;
}

}  // namespace

PrefixRenaming element_prefix_renaming(std::string_view part, std::span<const SearchedPrefix> searched) {
  PrefixRenaming renaming;
  XmlPullReader reader(part);
  std::optional<XmlEvent> root;
  while ((root = xml_next_event(reader))) {
    if (root->kind == XmlEventKind::Start || root->kind == XmlEventKind::Empty) break;
  }
  if (!root) return renaming;
  for (const SearchedPrefix& wanted : searched) {
    const std::optional<std::string> bound = bound_namespace(root->attributes, wanted.prefix);
    if (bound && *bound == wanted.namespace_uri) continue;  // written as searched
    if (bound) return {};  // the searched prefix means something else here
    // The prefix the root binds the namespace to: the default namespace, or a declared prefix.
    std::optional<std::string> written;
    for (const XmlAttribute& attribute : root->attributes) {
      const std::string_view name = attribute.name;
      if (attribute.value().view() != wanted.namespace_uri) continue;
      if (name == "xmlns") written = std::string();
      // A declared name holding a second colon binds no prefix an element could use.
      if (name.starts_with("xmlns:") && name.find(':', 6) == std::string_view::npos) {
        written = std::string(name.substr(6));
      }
      if (written) break;
    }
    if (!written) continue;
    renaming.written_to_searched.emplace_back(std::move(*written), std::string(wanted.prefix));
  }
  // Two namespaces written alike (or renamed to one prefix) could not be told apart again.
  for (size_t i = 0; i < renaming.written_to_searched.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (renaming.written_to_searched[i].first == renaming.written_to_searched[j].first) return {};
    }
  }
  return renaming;
}

std::string rename_element_prefixes(std::string_view text, const PrefixRenaming& renaming, bool back) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;
  for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    size_t name_start = lt + 1;
    if (name_start < text.size() && text[name_start] == '/') ++name_start;
    if (name_start >= text.size() || text[name_start] == '!' || text[name_start] == '?') continue;
    size_t name_end = name_start;
    while (name_end < text.size() && !ends_name(text[name_end])) ++name_end;
    const std::string_view name = text.substr(name_start, name_end - name_start);
    const size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    for (const auto& [written, searched] : renaming.written_to_searched) {
      const std::string& from = back ? searched : written;
      const std::string& to = back ? written : searched;
      if (prefix != from) continue;
      // An unprefixed name has no colon to replace: the prefix and its colon go in front.
      const size_t old_end = name_start + (prefix.empty() ? 0 : prefix.size() + 1);
      out.append(text.substr(copied, name_start - copied));
      if (!to.empty()) {
        out.append(to);
        out.push_back(':');
      }
      copied = old_end;
      break;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace vorpane
