// Character classes and white-space trimming shared by the XML tokenizer, validator and scanners.
//
// Two white-space sets matter: ASCII white space separates a tag's name from its attributes, while
// trimming removes every Unicode white-space character. Both trims test ASCII bytes in place and
// decode only the rare non-ASCII character, since they run on every tag.
#pragma once

#include "types/unicode.h"

#include <cstddef>
#include <string_view>

namespace vorpane::xml_chars {

// Tab, line feed, form feed, carriage return and space; not the vertical tab.
inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Tab to carriage return (vertical tab included) and space: the ASCII part of Unicode white space.
inline bool is_ascii_unicode_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

inline std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!is_ascii_unicode_space(c)) break;
      ++i;
      continue;
    }
    size_t next = i;
    if (!is_unicode_whitespace(utf8_next(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

inline std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!is_ascii_unicode_space(c)) break;
      --end;
      continue;
    }
    // Step back to the lead byte of the last character; it counts only if it decodes as one
    // character running exactly to the end, as decoding from the front would see it.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t next = start;
    const char32_t decoded = utf8_next(text.substr(0, end), next);
    if (next != end || !is_unicode_whitespace(decoded)) break;
    end = start;
  }
  return text.substr(0, end);
}

// Most texts trimmed (cell references, values, names) have nothing to trim: a printable ASCII byte at
// both ends settles that without the loops.
inline bool is_plain_edge(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x80;
}

// The loops, kept out of line so that the test before them inlines everywhere.
[[gnu::noinline]] inline std::string_view trim_both(std::string_view text) { return trim_end(trim_start(text)); }

[[gnu::always_inline]] inline std::string_view trim(std::string_view text) {
  if (text.empty() || (is_plain_edge(text.front()) && is_plain_edge(text.back()))) return text;
  return trim_both(text);
}

// Offset of the first ASCII white-space character, or the size when there is none.
inline size_t find_ascii_space(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_space(text[i])) return i;
  }
  return text.size();
}

}  // namespace vorpane::xml_chars
