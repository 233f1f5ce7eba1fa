#include "reader/xml/xml_scan.h"

#include "reader/xml/xml_chars.h"

#include <cstring>

namespace vorpane {
namespace {

constexpr size_t npos = std::string_view::npos;

// Offset of the first '>' outside quotes at or after `from`, or npos.
size_t find_unquoted_gt(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close == npos) return npos;
      i = close + 1;
      continue;
    }
    ++i;
  }
  return npos;
}

// The text between a tag's name and its '>'.
std::string_view tag_rest(std::string_view text, const TagSpan& tag) {
  const size_t name_end = tag.start + 1 + tag.name.size();
  return text.substr(name_end, tag.end - name_end);
}

bool is_self_closing(std::string_view text, const TagSpan& tag) {
  const std::string_view rest = xml_chars::trim_end(tag_rest(text, tag));
  return !rest.empty() && rest.back() == '/';
}

std::string closing_tag(std::string_view qualified_name) {
  std::string close;
  close.reserve(qualified_name.size() + 3);
  close.append("</").append(qualified_name).append(">");
  return close;
}

// Step 2 of the element walk: every element with that local name from `from` on, each match resuming
// after its own end; a match without its closing tag ends the walk.
std::vector<std::string> collect_elements(std::string_view text, std::string_view local_name) {
  std::vector<std::string> found;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (xml_local_name(tag->name) != local_name) {
      pos = tag->start + 1;
      continue;
    }
    if (is_self_closing(text, *tag)) {
      found.emplace_back(text.substr(tag->start, tag->end + 1 - tag->start));
      pos = tag->end + 1;
      continue;
    }
    const std::string close = closing_tag(tag->name);
    const size_t close_at = text.find(close, tag->end + 1);
    if (close_at == npos) break;
    const size_t outer_end = close_at + close.size();
    found.emplace_back(text.substr(tag->start, outer_end - tag->start));
    pos = outer_end;
  }
  return found;
}

}  // namespace

std::optional<TagSpan> xml_next_start_tag(std::string_view text, size_t from) {
  size_t pos = from;
  for (;;) {
    if (pos >= text.size()) return std::nullopt;
    const size_t lt = text.find('<', pos);
    if (lt == npos) return std::nullopt;
    if (lt + 1 < text.size() && (text[lt + 1] == '!' || text[lt + 1] == '/' || text[lt + 1] == '?')) {
      pos = lt + 1;
      continue;
    }
    size_t name_end = lt + 1;
    while (name_end < text.size()) {
      const char c = text[name_end];
      if (xml_chars::is_ascii_space(c) || c == '/' || c == '>') break;
      ++name_end;
    }
    const size_t gt = find_unquoted_gt(text, name_end);
    if (gt == npos) return std::nullopt;
    return TagSpan{lt, text.substr(lt + 1, name_end - lt - 1), gt};
  }
}

std::optional<std::string> xml_find_element(std::string_view text, std::string_view local_name) {
  if (text.find(local_name) == npos) return std::nullopt;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (xml_local_name(tag->name) != local_name) {
      pos = tag->start + 1;
      continue;
    }
    if (is_self_closing(text, *tag)) return std::string(text.substr(tag->start, tag->end + 1 - tag->start));
    const std::string close = closing_tag(tag->name);
    const size_t close_at = text.find(close, tag->end + 1);
    if (close_at == npos) return std::nullopt;
    return std::string(text.substr(tag->start, close_at + close.size() - tag->start));
  }
  return std::nullopt;
}

std::vector<std::string> xml_find_all_elements(std::string_view text, std::string_view local_name) {
  if (text.find(local_name) == npos) return {};
  return collect_elements(text, local_name);
}

std::vector<std::string> xml_child_elements(std::string_view text, std::string_view container_local_name,
                                            std::string_view child_local_name) {
  const std::optional<std::string> container = xml_find_element(text, container_local_name);
  if (!container) return {};
  return collect_elements(*container, child_local_name);
}

std::string xml_append_child(std::string_view fragment, std::string_view child) {
  const std::optional<TagSpan> tag = xml_next_start_tag(fragment, 0);
  if (!tag) return std::string(fragment);
  if (is_self_closing(fragment, *tag)) {
    std::string_view rest = xml_chars::trim_end(tag_rest(fragment, *tag));
    rest.remove_suffix(1);  // the '/'
    std::string out;
    out.reserve(2 * tag->name.size() + rest.size() + child.size() + 5);
    out.append("<").append(tag->name).append(rest).append(">").append(child).append(closing_tag(tag->name));
    return out;
  }
  const size_t close_at = fragment.rfind(closing_tag(tag->name));
  if (close_at == npos) return std::string(fragment);
  std::string out;
  out.reserve(fragment.size() + child.size());
  out.append(fragment.substr(0, close_at)).append(child).append(fragment.substr(close_at));
  return out;
}

std::vector<XmlAttribute> xml_parse_attributes(std::string_view text) {
  std::vector<XmlAttribute> attributes;
  for (;;) {
    text = xml_chars::trim_start(text);
    if (text.empty()) break;
    const size_t equals = text.find('=');
    if (equals == npos) break;
    const std::string_view name = xml_chars::trim_end(text.substr(0, equals));
    if (name.empty()) break;
    const std::string_view rest = xml_chars::trim_start(text.substr(equals + 1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) break;
    const size_t close = rest.find(rest[0], 1);
    if (close == npos) {
      attributes.push_back(XmlAttribute{rest.substr(1), name});
      break;
    }
    attributes.push_back(XmlAttribute{rest.substr(1, close - 1), name});
    text = rest.substr(close + 1);
  }
  return attributes;
}

std::optional<std::string> xml_tag_attribute(std::string_view fragment, std::string_view name) {
  const std::optional<TagSpan> tag = xml_next_start_tag(fragment, 0);
  if (!tag) return std::nullopt;
  std::string_view rest = tag_rest(fragment, *tag);
  const std::string_view trimmed = xml_chars::trim_end(rest);
  if (!trimmed.empty() && trimmed.back() == '/') rest = trimmed.substr(0, trimmed.size() - 1);
  const std::vector<XmlAttribute> attributes = xml_parse_attributes(rest);
  const XmlAttribute* found = xml_find_attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return found->value().str();
}

std::optional<uint32_t> tag_id_attribute(std::string_view fragment) {
  const std::optional<std::string> value = xml_tag_attribute(fragment, "id");
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(number);
}

bool xml_bool_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = xml_find_attribute(attributes, name);
  if (found == nullptr) return false;
  const XmlUnescaped value = found->value();
  return value == "true" || value == "TRUE" || value == "1";
}

}  // namespace vorpane
