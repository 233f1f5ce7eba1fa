#include "reader/xml/xml_set_attribute.h"

#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"

#include <algorithm>
#include <optional>

namespace vorpane {
namespace {

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  append_xml_text(out, value, XmlTextKind::Attribute);
  out.push_back('"');
}

// The fragment's first start tag rebuilt without the attributes of local name `name`, then with
// `name`="value" when given.
std::string rebuilt_with(std::string_view fragment, std::string_view name, std::optional<std::string_view> value) {
  const auto tag = xml_next_start_tag(fragment, 0);
  if (!tag) return std::string(fragment);
  const size_t body_start = tag->start + 1 + tag->name.size();
  std::string_view body = fragment.substr(body_start, tag->end - body_start);
  const std::string_view trimmed = xml_chars::trim_end(body);
  const bool self_closing = trimmed.ends_with('/');
  if (self_closing) body = trimmed.substr(0, trimmed.size() - 1);

  std::string out;
  out.reserve(fragment.size() - tag->start + name.size() + value.value_or("").size() + 4);
  out.push_back('<');
  out.append(tag->name);
  for (const XmlAttribute& attribute : xml_parse_attributes(body)) {
    // The lenient parser takes "b c" in `b c="3"` for one name: that pair is malformed, and like any
    // malformed pair it ends the list rather than go out as a broken tag.
    if (std::ranges::any_of(attribute.name, xml_chars::is_ascii_space)) break;
    if (xml_local_name(attribute.name) == name) continue;
    append_attribute(out, attribute.name, attribute.value().view());
  }
  if (value) append_attribute(out, name, *value);
  if (self_closing) {
    out.append("/>");
  } else {
    out.append(fragment.substr(tag->end));
  }
  return out;
}

}  // namespace

std::string xml_set_attribute(std::string_view fragment, std::string_view name, std::string_view value) {
  return rebuilt_with(fragment, name, value);
}

std::string xml_remove_attribute(std::string_view fragment, std::string_view name) {
  return rebuilt_with(fragment, name, std::nullopt);
}

}  // namespace vorpane
