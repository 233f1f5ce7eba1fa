#include "reader/xml/xml_unescape.h"

#include "types/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorpane {
namespace {

// A ';' further than this many bytes after '&' does not close a reference.
constexpr size_t kReferenceWindow = 12;

constexpr int32_t kUnresolved = -1;

int digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

// The code point a reference body (the text between '&' and ';') stands for, or kUnresolved.
int32_t resolve_reference(std::string_view body) {
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "amp") return '&';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  if (body.empty() || body[0] != '#') return kUnresolved;
  size_t i = 1;
  unsigned base = 10;
  if (i < body.size() && (body[i] == 'x' || body[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i < body.size() && body[i] == '+') ++i;
  if (i == body.size()) return kUnresolved;
  uint64_t number = 0;
  for (; i < body.size(); ++i) {
    const int d = digit_value(body[i], base);
    if (d < 0) return kUnresolved;
    number = number * base + static_cast<unsigned>(d);
    if (number > 0xFFFFFFFFu) return kUnresolved;
  }
  if (number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return kUnresolved;
  return static_cast<int32_t>(number);
}

size_t utf8_size(int32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

struct StringSink {
  std::string& out;
  void literal(std::string_view text) { out.append(text); }
  void character(int32_t cp) { append_utf8(out, static_cast<char32_t>(cp)); }
};

struct SizeSink {
  size_t size = 0;
  void literal(std::string_view text) { size += text.size(); }
  void character(int32_t cp) { size += utf8_size(cp); }
};

// Offset of the first byte at or after `from` that the pass acts on: a CR always, an '&' only when
// references are resolved; npos when there is none.
size_t find_special(std::string_view text, size_t from, bool references) {
  return references ? text.find_first_of("&\r", from) : text.find('\r', from);
}

// The one pass behind the text, its size and the line ends of CDATA content. A CR is read as LF, and
// an LF right after it is dropped, so CR LF is one LF; a reference (when `references`) is resolved.
template <class Sink>
void resolve_into(std::string_view text, Sink& sink, bool references) {
  size_t pos = 0;
  for (;;) {
    const size_t at = find_special(text, pos, references);
    if (at == std::string_view::npos) {
      sink.literal(text.substr(pos));
      return;
    }
    sink.literal(text.substr(pos, at - pos));
    if (text[at] == '\r') {
      sink.literal("\n");
      pos = at + 1;
      if (pos < text.size() && text[pos] == '\n') ++pos;
      continue;
    }
    // A line end inside the window never forms part of a resolvable reference, so resolving here,
    // on the text as written, gives what resolving after the line ends were read would give.
    const size_t window = std::min(kReferenceWindow, text.size() - at - 1);
    const char* start = text.data() + at + 1;
    const auto* semi = static_cast<const char*>(std::memchr(start, ';', window));
    if (semi != nullptr && semi != start) {
      const int32_t cp = resolve_reference(std::string_view(start, static_cast<size_t>(semi - start)));
      if (cp != kUnresolved) {
        sink.character(cp);
        pos = static_cast<size_t>(semi - text.data()) + 1;
        continue;
      }
    }
    // Not a reference: the '&' stands for itself and the scan resumes right after it.
    sink.literal(text.substr(at, 1));
    pos = at + 1;
  }
}

XmlUnescaped build(std::string_view text, bool references) {
  std::string out;
  out.reserve(text.size());
  StringSink sink{out};
  resolve_into(text, sink, references);
  return XmlUnescaped(std::move(out));
}

}  // namespace

XmlUnescaped xml_unescape_slow(std::string_view text) { return build(text, true); }

XmlUnescaped xml_normalize_line_ends_slow(std::string_view text) { return build(text, false); }

size_t xml_unescaped_size(std::string_view text) {
  if (!xml_needs_unescape(text)) return text.size();
  SizeSink sink;
  resolve_into(text, sink, true);
  return sink.size;
}

size_t xml_normalized_size(std::string_view text) {
  SizeSink sink;
  resolve_into(text, sink, false);
  return sink.size;
}

}  // namespace vorpane
