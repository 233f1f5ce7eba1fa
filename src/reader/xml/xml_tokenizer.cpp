#include "reader/xml/xml_tokenizer.h"

#include "reader/xml/xml_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vorpane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCdataOpen = "<![CDATA[";

// Unterminated or refused markup: nothing after it is read.
bool fail_unterminated(XmlPullReader& reader) {
  reader.failed = true;
  reader.remaining = {};
  return false;
}

// A bad tag name or attribute list; the remaining text is already past the tag.
bool fail_bad_tag(XmlPullReader& reader) {
  reader.failed = true;
  reader.attributes.clear();
  return false;
}

bool text_event(XmlEvent& event, std::string_view text, bool cdata) {
  event.kind = XmlEventKind::Text;
  event.cdata = cdata;
  event.raw_text = text;
  return true;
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

// A name holds none of the characters that delimit markup: a '<' or '&' inside one means a tag ran
// into the next tag or an entity (as in "<c:a&#x<c:b/>"), which must not pass for an element; nor
// does a '/' short of the tag's end ("<c:legend/x/>" is no empty legend).
bool valid_markup_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (xml_chars::is_ascii_space(c) || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '=' ||
        c == '/') {
      return false;
    }
  }
  return true;
}

// Word-at-a-time search: bytes of `word` equal to `c` get their high bit set. Bytes above the first
// match may be flagged falsely (borrows), so only the lowest flagged byte is used.
inline uint64_t bytes_equal(uint64_t word, unsigned char c) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

inline uint64_t load_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Index of the lowest flagged byte in document order.
inline size_t first_flagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
  }
}

// Offset of the first '<' at or after `from`, or the size. Cell values are short, so words come first;
// a long run goes on with memchr.
size_t find_text_end(std::string_view rest, size_t from) {
  const char* data = rest.data();
  const size_t size = rest.size();
  size_t i = from;
  const size_t word_limit = std::min(size, from + 64);
  for (; i + 8 <= word_limit; i += 8) {
    if (const uint64_t mask = bytes_equal(load_word(data + i), '<')) return i + first_flagged(mask);
  }
  if (i + 8 <= size) {
    const void* lt = std::memchr(data + i, '<', size - i);
    return lt == nullptr ? size : static_cast<size_t>(static_cast<const char*>(lt) - data);
  }
  for (; i < size; ++i) {
    if (data[i] == '<') return i;
  }
  return size;
}

// Offset of the first `quote` or '<' at or after `from`, or the size.
size_t find_quote_or_lt(std::string_view rest, size_t from, char quote) {
  const char* data = rest.data();
  const size_t size = rest.size();
  size_t i = from;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = load_word(data + i);
    if (const uint64_t mask = bytes_equal(word, static_cast<unsigned char>(quote)) | bytes_equal(word, '<')) {
      return i + first_flagged(mask);
    }
  }
  for (; i < size; ++i) {
    if (data[i] == quote || data[i] == '<') return i;
  }
  return size;
}

// Bytes that may stand in a name on the fast paths: printable ASCII except the characters that
// delimit tags, attributes and entities. Anything else (white space inside a name, non-ASCII characters, which
// might be Unicode white space to trim) sends the tag to the general path.
constexpr std::array<bool, 256> make_plain_name_table() {
  std::array<bool, 256> table{};
  for (int c = 0x21; c < 0x7F; ++c) table[c] = true;
  for (unsigned char c : std::string_view("/<>=\"'&")) table[c] = false;
  return table;
}
constexpr std::array<bool, 256> kPlainName = make_plain_name_table();

inline bool is_plain_name(char c) { return kPlainName[static_cast<unsigned char>(c)]; }
inline bool is_plain_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The common shape of a start or self-closing tag, read in one pass:
//   '<' name (space* attribute-name '="' value '"')* space* ('/' space*)? '>'
// with plain names and quotes right after '='. It gives exactly what the general rules give for such
// a tag; any other shape (or a value holding '<', which fails the tag) returns false, with the
// attribute list left for the general path to refill.
// Always inlined: a caller that reads the event straight back would stall on the stores.
[[gnu::always_inline]] inline bool read_plain_start_tag(std::string_view rest, XmlPullReader& reader, XmlEvent& event) {
  const char* data = rest.data();
  const size_t size = rest.size();
  size_t i = 1;
  while (i < size && is_plain_name(data[i])) ++i;
  if (i == 1) return false;
  const std::string_view name(data + 1, i - 1);
  for (;;) {
    if (i == size) return false;
    const char c = data[i];
    if (c == '>') {
      event.kind = XmlEventKind::Start;
      break;
    }
    if (c == '/') {
      ++i;
      while (i < size && is_plain_space(data[i])) ++i;
      if (i == size || data[i] != '>') return false;
      event.kind = XmlEventKind::Empty;
      break;
    }
    if (is_plain_space(c)) {
      ++i;
      continue;
    }
    // An attribute (white space before it is not required after a closing quote).
    const size_t name_start = i;
    while (i < size && is_plain_name(data[i])) ++i;
    if (i == name_start || i + 1 >= size || data[i] != '=') return false;
    const char quote = data[i + 1];
    if (quote != '"' && quote != '\'') return false;
    const size_t value_start = i + 2;
    const size_t j = find_quote_or_lt(rest, value_start, quote);
    if (j == size || data[j] == '<') return false;
    // Filled in place: a whole attribute built first and copied in would be read back from its stores.
    XmlAttribute& attribute = reader.attributes.emplace_back();
    attribute.raw_value = std::string_view(data + value_start, j - value_start);
    attribute.name = std::string_view(data + name_start, i - name_start);
    i = j + 1;
  }
  event.name = name;
  event.attributes = reader.attributes;
  reader.remaining = rest.substr(i + 1);
  return true;
}

// "</name>" with a plain name.
bool read_plain_end_tag(std::string_view rest, XmlPullReader& reader, XmlEvent& event) {
  const char* data = rest.data();
  size_t i = 2;
  while (i < rest.size() && is_plain_name(data[i])) ++i;
  if (i == 2 || i == rest.size() || data[i] != '>') return false;
  event.kind = XmlEventKind::End;
  event.name = std::string_view(data + 2, i - 2);
  reader.remaining = rest.substr(i + 1);
  return true;
}

// Whether a tag may open at `rest` on the plain path: its first name byte is plain and does not open
// a comment, CDATA section, declaration or processing instruction.
inline bool opens_plain_tag(std::string_view rest) {
  return rest.size() >= 2 && rest[0] == '<' && is_plain_name(rest[1]) && rest[1] != '!' && rest[1] != '?';
}

// Whether `rest` continues at `at` with exactly "</name>". Names are short: bytes compared in place.
inline bool has_end_tag(std::string_view rest, size_t at, std::string_view name) {
  if (rest.size() - at < name.size() + 3 || rest[at] != '<' || rest[at + 1] != '/') return false;
  const char* tag = rest.data() + at + 2;
  for (size_t i = 0; i < name.size(); ++i) {
    if (tag[i] != name[i]) return false;
  }
  return tag[name.size()] == '>';
}

}  // namespace

bool xml_peek_leaf_element(XmlPullReader& reader, XmlLeafElement& leaf) {
  const std::string_view rest = reader.remaining;
  reader.attributes.clear();
  if (!opens_plain_tag(rest)) return false;
  XmlEvent start;
  const bool read = read_plain_start_tag(rest, reader, start);
  const size_t start_length = rest.size() - reader.remaining.size();
  reader.remaining = rest;
  if (!read) return false;
  leaf.name = start.name;
  leaf.attributes = reader.attributes;
  if (start.kind == XmlEventKind::Empty) {
    leaf.self_closing = true;
    leaf.child_name = {};
    leaf.child_text = {};
    leaf.length = start_length;
    return true;
  }
  leaf.self_closing = false;
  // The child's start tag: a plain name and nothing else.
  size_t i = start_length;
  if (!opens_plain_tag(rest.substr(i))) return false;
  const size_t child_start = i + 1;
  size_t j = child_start;
  while (j < rest.size() && is_plain_name(rest[j])) ++j;
  if (j == rest.size() || rest[j] != '>') return false;
  leaf.child_name = rest.substr(child_start, j - child_start);
  // Its character data runs to the next '<', which must open the child's end tag.
  const size_t text_start = j + 1;
  const size_t text_end = find_text_end(rest, text_start);
  if (!has_end_tag(rest, text_end, leaf.child_name)) return false;
  leaf.child_text = rest.substr(text_start, text_end - text_start);
  i = text_end + leaf.child_name.size() + 3;
  if (!has_end_tag(rest, i, leaf.name)) return false;
  leaf.length = i + leaf.name.size() + 3;
  return true;
}

XmlPullReader::XmlPullReader(std::string_view document) : remaining(document) {
  // A byte-order mark may open a document (writers on some platforms always put one there); it is
  // not part of the text. Anywhere else it is an ordinary character.
  if (remaining.starts_with(kByteOrderMark)) remaining.remove_prefix(kByteOrderMark.size());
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
    if (!valid_markup_name(name)) break;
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

// Fills `event` with the next event; false at the end or on failure. With `fast_paths` off, every tag
// takes the general rules (the fuzz target compares both ways).
namespace {

[[gnu::always_inline]] inline bool next_event(XmlPullReader& reader, XmlEvent& event, bool fast_paths) {
  for (;;) {
    const std::string_view rest = reader.remaining;
    if (rest.empty()) return false;

    if (rest[0] != '<') {
      const size_t length = find_text_end(rest, 1);
      reader.remaining = rest.substr(length);
      return text_event(event, rest.substr(0, length), false);
    }
    if (rest.size() == 1) return fail_unterminated(reader);

    const char second = rest[1];
    if (fast_paths && is_plain_name(second) && second != '!' && second != '?') {
      reader.attributes.clear();
      if (read_plain_start_tag(rest, reader, event)) return true;
    }
    if (second == '/') {
      if (fast_paths && read_plain_end_tag(rest, reader, event)) return true;
      const size_t close = rest.find('>', 2);
      if (close == std::string_view::npos) return fail_unterminated(reader);
      const std::string_view name = xml_chars::trim(rest.substr(2, close - 2));
      reader.remaining = rest.substr(close + 1);
      if (!valid_markup_name(name)) return fail_bad_tag(reader);
      event.kind = XmlEventKind::End;
      event.name = name;
      return true;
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
        return text_event(event, content, true);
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
    if (!valid_markup_name(body.substr(0, name_length)) ||
        !xml_parse_tag_attributes(body.substr(name_length), reader.attributes)) {
      return fail_bad_tag(reader);
    }
    event.kind = self_closing ? XmlEventKind::Empty : XmlEventKind::Start;
    event.name = body.substr(0, name_length);
    event.attributes = reader.attributes;
    return true;
  }
}

// An element with nothing between its tags, "<name ...></name>", means what "<name .../>" means:
// files written by other programs use either form for elements the schema lets be empty. Folding
// the pair into one Empty event here gives every reader one rule instead of one per element.
[[gnu::always_inline]] inline void fold_empty_content(XmlPullReader& reader, XmlEvent& event) {
  const std::string_view rest = reader.remaining;
  if (rest.size() < 3 || rest[0] != '<' || rest[1] != '/') [[likely]] return;
  const std::string_view name = event.name;
  if (rest.size() < name.size() + 3 || rest.compare(2, name.size(), name) != 0) return;
  size_t i = 2 + name.size();
  while (i < rest.size() && xml_chars::is_ascii_space(rest[i])) ++i;
  if (i >= rest.size() || rest[i] != '>') return;
  reader.remaining = rest.substr(i + 1);
  event.kind = XmlEventKind::Empty;
}

}  // namespace

// One named result, filled in place: returning a freshly built event by value cost a store-forwarding
// stall per event.
std::optional<XmlEvent> xml_next_event(XmlPullReader& reader) {
  std::optional<XmlEvent> result;
  if (!next_event(reader, result.emplace(), true)) {
    result.reset();
  } else if (result->kind == XmlEventKind::Start) {
    fold_empty_content(reader, *result);
  }
  return result;
}

namespace xml_detail {

std::optional<XmlEvent> xml_next_event_general(XmlPullReader& reader) {
  std::optional<XmlEvent> result;
  if (!next_event(reader, result.emplace(), false)) {
    result.reset();
  } else if (result->kind == XmlEventKind::Start) {
    fold_empty_content(reader, *result);
  }
  return result;
}

}  // namespace xml_detail

}  // namespace vorpane
