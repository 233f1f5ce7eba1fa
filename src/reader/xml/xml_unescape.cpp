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

// The one resolution loop behind both the text and its size.
template <class Sink>
void resolve_into(std::string_view text, Sink& sink) {
  size_t pos = 0;
  for (;;) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      sink.literal(text.substr(pos));
      return;
    }
    sink.literal(text.substr(pos, amp - pos));
    const size_t window = std::min(kReferenceWindow, text.size() - amp - 1);
    const char* start = text.data() + amp + 1;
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
    sink.literal(text.substr(amp, 1));
    pos = amp + 1;
  }
}

}  // namespace

XmlUnescaped xml_unescape_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  StringSink sink{out};
  resolve_into(text, sink);
  return XmlUnescaped(std::move(out));
}

size_t xml_unescaped_size(std::string_view text) {
  if (!xml_has_ampersand(text)) return text.size();
  SizeSink sink;
  resolve_into(text, sink);
  return sink.size;
}

}  // namespace vorpane
