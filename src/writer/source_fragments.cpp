#include "writer/source_fragments.h"

#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "writer/package_relationships.h"
#include "writer/shared_strings_writer.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr size_t npos = std::string_view::npos;

// The text between a tag's qualified name and its '>'.
std::string_view tag_body(std::string_view text, const TagSpan& tag) {
  const size_t name_end = tag.start + 1 + tag.name.size();
  return text.substr(name_end, tag.end - name_end);
}

bool is_self_closing(std::string_view text, const TagSpan& tag) {
  const std::string_view body = xml_chars::trim_end(tag_body(text, tag));
  return !body.empty() && body.back() == '/';
}

// The attribute text of a tag body: trimmed, one trailing '/' and the white space before it removed.
std::string_view attribute_text(std::string_view body) {
  body = xml_chars::trim(body);
  if (body.ends_with('/')) body = xml_chars::trim_end(body.substr(0, body.size() - 1));
  return body;
}

bool is_relationship_reference(const XmlAttribute& attribute) {
  return attribute.name == "id" || xml_local_name(attribute.name) == "id";
}

bool has_relationship_reference(std::span<const XmlAttribute> attributes) {
  return std::any_of(attributes.begin(), attributes.end(), is_relationship_reference);
}

// The first attribute named exactly `name`.
const XmlAttribute* attribute_named(std::span<const XmlAttribute> attributes, std::string_view name) {
  const auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const XmlAttribute& attribute) { return attribute.name == name; });
  return it == attributes.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> root_start_tag_attributes(std::string_view part_text, std::string_view root_name) {
  const std::optional<TagSpan> tag = xml_next_start_tag(part_text, 0);
  if (!tag || xml_local_name(tag->name) != root_name) return std::nullopt;
  const std::string_view attributes = attribute_text(tag_body(part_text, *tag));
  if (attributes.empty()) return std::nullopt;
  return std::string(attributes);
}

std::optional<std::string> ensure_relationships_namespace(std::string_view root_attributes) {
  const std::vector<XmlAttribute> attributes = xml_parse_attributes(root_attributes);
  if (const XmlAttribute* declared = attribute_named(attributes, "xmlns:r")) {
    if (declared->value() == std::string_view(kOfficeRelationshipsNamespace)) return std::string(root_attributes);
    return std::nullopt;
  }
  return fmt::format("{} xmlns:r=\"{}\"", root_attributes, kOfficeRelationshipsNamespace);
}

std::string ensure_spreadsheet_namespace(std::string_view root_attributes) {
  const std::vector<XmlAttribute> attributes = xml_parse_attributes(root_attributes);
  const XmlAttribute* declared = attribute_named(attributes, "xmlns");
  if (declared == nullptr) return fmt::format("{} xmlns=\"{}\"", root_attributes, kSpreadsheetMainNamespace);
  if (declared->value() == std::string_view(kSpreadsheetMainNamespace)) return std::string(root_attributes);
  // The value is a view into the text: splice the namespace in between its quotes.
  const size_t at = static_cast<size_t>(declared->raw_value.data() - root_attributes.data());
  std::string out(root_attributes.substr(0, at));
  out += kSpreadsheetMainNamespace;
  out.append(root_attributes.substr(at + declared->raw_value.size()));
  return out;
}

std::optional<std::string> carried_root_attributes(std::string_view part_text, std::string_view root_name) {
  const std::optional<std::string> found = root_start_tag_attributes(part_text, root_name);
  if (!found) return std::nullopt;
  const std::optional<std::string> with_relationships = ensure_relationships_namespace(*found);
  if (!with_relationships) return std::nullopt;
  return ensure_spreadsheet_namespace(*with_relationships);
}

bool has_relationship_id_attribute(std::string_view fragment) {
  return has_relationship_reference(xml_first_tag_attributes(fragment));
}

std::vector<std::string> collect_hyperlink_tags(std::string_view worksheet_text, bool relationship_references_allowed) {
  std::vector<std::string> tags;
  const std::optional<std::string> element = xml_find_element(worksheet_text, "hyperlinks");
  if (!element) return tags;
  const std::string_view text = *element;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (xml_local_name(tag->name) != "hyperlink") {
      pos = tag->start + 1;
      continue;
    }
    // A hyperlink written with an end tag is taken through it, so the written part stays
    // well-formed; one whose end tag is missing cannot be, and is left out.
    size_t end = tag->end + 1;
    bool complete = true;
    if (!is_self_closing(text, *tag)) {
      const std::string close = fmt::format("</{}>", tag->name);
      const size_t close_at = text.find(close, end);
      complete = close_at != npos;
      if (complete) end = close_at + close.size();
    }
    const bool refused = !relationship_references_allowed &&
                         has_relationship_reference(xml_parse_attributes(attribute_text(tag_body(text, *tag))));
    if (complete && !refused) tags.emplace_back(text.substr(tag->start, end - tag->start));
    pos = end;
  }
  return tags;
}

}  // namespace vorpane
