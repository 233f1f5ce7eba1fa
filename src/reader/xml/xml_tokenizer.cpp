#include "reader/xml/xml_tokenizer.h"

#include "reader/xml/xml_chars.h"

#include <cstring>

namespace vorpane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCdataOpen = "<![CDATA[";

// Unterminated or refused markup: nothing after it is read.
std::optional<XmlEvent> fail_unterminated(XmlPullReader& reader) {
  reader.failed = true;
  reader.remaining = {};
  return std::nullopt;
}

// A bad tag name or attribute list; the remaining text is already past the tag.
std::optional<XmlEvent> fail_bad_tag(XmlPullReader& reader) {
  reader.failed = true;
  reader.attributes.clear();
  return std::nullopt;
}

XmlEvent text_event(std::string_view text, bool cdata) {
  XmlEvent event;
  event.kind = XmlEventKind::Text;
  event.cdata = cdata;
  event.raw_text = text;
  return event;
}

// Offset of the first '>' outside quotes at or after `from`, or npos. A quotation mark or apostrophe
// opens a stretch that only the same character closes; '<' means nothing here.
size_t find_tag_end(std::string_view text, size_t from) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = from;
  while (i < size) {
    const char c = data[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(data + i + 1, c, size - i - 1);
      if (close == nullptr) return std::string_view::npos;
      i = static_cast<size_t>(static_cast<const char*>(close) - data) + 1;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

bool valid_attribute_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (xml_chars::is_ascii_space(c) || c == '<' || c == '>') return false;
  }
  return true;
}

}  // namespace

XmlPullReader::XmlPullReader(std::string_view document) : remaining(document) {
  // A byte-order mark may open a document (writers on some platforms always put one there); it is
  // not part of the text. Anywhere else it is an ordinary character.
  if (remaining.starts_with(kByteOrderMark)) remaining.remove_prefix(kByteOrderMark.size());
}

std::string_view xml_local_name(std::string_view qualified_name) {
  const size_t colon = qualified_name.rfind(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

const XmlAttribute* xml_find_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == name || xml_local_name(attribute.name) == name) return &attribute;
  }
  return nullptr;
}

bool xml_parse_tag_attributes(std::string_view text, std::vector<XmlAttribute>& list) {
  for (;;) {
    text = xml_chars::trim_start(text);
    if (text.empty()) return true;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view name = xml_chars::trim_end(text.substr(0, equals));
    if (!valid_attribute_name(name)) break;
    const std::string_view rest = xml_chars::trim_start(text.substr(equals + 1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) break;
    const size_t close = rest.find(rest[0], 1);
    if (close == std::string_view::npos) break;
    const std::string_view raw_value = rest.substr(1, close - 1);
    if (raw_value.find('<') != std::string_view::npos) break;
    list.push_back(XmlAttribute{raw_value, name});
    text = rest.substr(close + 1);
  }
  list.clear();
  return false;
}

std::optional<XmlEvent> xml_next_event(XmlPullReader& reader) {
  for (;;) {
    const std::string_view rest = reader.remaining;
    if (rest.empty()) return std::nullopt;

    if (rest[0] != '<') {
      const void* lt = std::memchr(rest.data(), '<', rest.size());
      const size_t length = lt == nullptr ? rest.size() : static_cast<size_t>(static_cast<const char*>(lt) - rest.data());
      reader.remaining = rest.substr(length);
      return text_event(rest.substr(0, length), false);
    }
    if (rest.size() == 1) return fail_unterminated(reader);

    const char second = rest[1];
    if (second == '/') {
      const size_t close = rest.find('>', 2);
      if (close == std::string_view::npos) return fail_unterminated(reader);
      const std::string_view name = xml_chars::trim(rest.substr(2, close - 2));
      reader.remaining = rest.substr(close + 1);
      if (name.empty()) return fail_bad_tag(reader);
      XmlEvent event;
      event.kind = XmlEventKind::End;
      event.name = name;
      return event;
    }
    if (second == '!') {
      if (rest.size() >= 4 && rest[2] == '-' && rest[3] == '-') {
        // Searched from the '!' so that "<!-->" is a whole comment.
        const size_t close = rest.find("-->", 1);
        if (close == std::string_view::npos) return fail_unterminated(reader);
        reader.remaining = rest.substr(close + 3);
        continue;
      }
      if (rest.starts_with(kCdataOpen)) {
        const size_t close = rest.find("]]>", kCdataOpen.size());
        if (close == std::string_view::npos) return fail_unterminated(reader);
        const std::string_view content = rest.substr(kCdataOpen.size(), close - kCdataOpen.size());
        reader.remaining = rest.substr(close + 3);
        if (content.empty()) continue;
        return text_event(content, true);
      }
      // Document type, element, attribute-list, entity and notation declarations.
      return fail_unterminated(reader);
    }
    if (second == '?') {
      // Searched from the '?' so that "<?>" is complete.
      const size_t close = rest.find("?>", 1);
      if (close == std::string_view::npos) return fail_unterminated(reader);
      reader.remaining = rest.substr(close + 2);
      continue;
    }

    const size_t close = find_tag_end(rest, 1);
    if (close == std::string_view::npos) return fail_unterminated(reader);
    std::string_view body = xml_chars::trim_end(rest.substr(1, close - 1));
    bool self_closing = false;
    if (!body.empty() && body.back() == '/') {
      self_closing = true;
      body = xml_chars::trim_end(body.substr(0, body.size() - 1));
    }
    const size_t name_length = xml_chars::find_ascii_space(body);
    reader.remaining = rest.substr(close + 1);
    reader.attributes.clear();
    if (name_length == 0 || !xml_parse_tag_attributes(body.substr(name_length), reader.attributes)) {
      return fail_bad_tag(reader);
    }
    XmlEvent event;
    event.kind = self_closing ? XmlEventKind::Empty : XmlEventKind::Start;
    event.name = body.substr(0, name_length);
    event.attributes = reader.attributes;
    return event;
  }
}

}  // namespace vorpane
