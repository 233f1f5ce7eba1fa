/*
 * Decoding is a single pass over one buffer: has_ooxml_escape cheaply rules out text without "_x",
 * ooxml_escape_at decides what is really an escape, and put_utf8 writes the character behind the
 * read position.
 */
#include "reader/ooxml_escapes.h"

#include "types/ascii.h"

#include <cstdint>
#include <cstring>

namespace vorpane {
namespace {

constexpr size_t kEscapeLength = 7;  // "_xHHHH_"

}  // namespace

int32_t ooxml_escape_at(std::string_view text, size_t i) {
  // The length test comes first, so an index near or past the end gives -1 before any byte is
  // read.
  if (i + kEscapeLength > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  int32_t unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int d = ascii_hex_digit(text[i + k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

namespace {

// Writes the UTF-8 form of cp at out; returns its length (at most 4, never more than the escape
// text it replaces).
size_t put_utf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  // Surrogates don't get here, because the caller pairs them or copies them as text; 0x20AC
  // becomes E2 82 AC.
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

bool has_ooxml_escape(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* found = std::memchr(p, '_', static_cast<size_t>(end - p));
    if (found == nullptr) return false;
    // Stepping past one underscore only lets "__x" match at its second.
    p = static_cast<const char*>(found) + 1;
    if (p < end && *p == 'x') return true;
  }
  return false;
}

void decode_ooxml_escapes(std::string& text, size_t from) {
  // The first test also keeps substr from throwing when from lies past the end.
  if (from >= text.size() || !has_ooxml_escape(std::string_view(text).substr(from))) return;
  const std::string_view view(text);
  char* out = text.data();
  size_t write = from;
  size_t read = from;
  while (read < view.size()) {
    const int32_t unit = ooxml_escape_at(view, read);
    // A low surrogate seen here has no high one before it, since a pair is consumed whole.
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      out[write++] = view[read++];
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = ooxml_escape_at(view, read + kEscapeLength);
      if (low < 0xDC00 || low > 0xDFFF) {
        out[write++] = view[read++];
        continue;
      }
      // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, so 14 bytes shrink to
      // 4.
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
      write += put_utf8(out + write, cp);
      read += 2 * kEscapeLength;
      continue;
    }
    write += put_utf8(out + write, static_cast<uint32_t>(unit));
    read += kEscapeLength;
  }
  // Resizing waits until here because view points into the same buffer.
  text.resize(write);
}

}  // namespace vorpane
