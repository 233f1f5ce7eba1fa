/*
 * Steps through UTF-8 text one character at a time and turns code points back into bytes.
 * Trimming, counting and skipping advance through utf8_next or an equivalent one-byte step for
 * ASCII, so they agree on where characters begin even in malformed text. Positions are byte
 * offsets held by the caller, and nothing is kept between calls.
 */
#include "types/unicode.h"

namespace vorpane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// `pos` must be below text.size(), since the first byte is read unchecked. Every path advances it
// by at least one, so the loops below end.
char32_t utf8_next(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could start only overlong forms, and F5 and up only values past U+10FFFF, so none of
  // them counts as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > n) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < len; ++i) {
    if (!is_continuation(s[pos + i])) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: E2
      // 41 42 gives U+FFFD, 'A', 'B'.
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (s[pos + i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

bool is_unicode_whitespace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_unicode_whitespace(utf8_next(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  // Backwards: every byte that is not a continuation byte starts a character of the forward
  // decoding, so the last character begins at the nearest such byte.
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 && is_continuation(s[lead])) --lead;
    size_t next = lead;
    const char32_t c = utf8_next(text, next);
    // Falling short of `end` means stray continuation bytes follow the character. In 41 20 80 the
    // space decodes at offset 1 but stops at 2, not 3; without this test the 80 would be trimmed
    // along with it.
    if (next != end || !is_unicode_whitespace(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      utf8_next(text, pos);
    }
    // A malformed byte counts as one character, so a cut-off E2 82 adds two.
    ++count;
  }
  return count;
}

size_t utf8_skip(std::string_view text, size_t pos, uint64_t& count) {
  while (count > 0 && pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      utf8_next(text, pos);
    }
    --count;
  }
  return pos;
}

// `c` is not validated: a surrogate would come out as three bytes that utf8_next rejects.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace vorpane
