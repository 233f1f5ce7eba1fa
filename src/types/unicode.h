// Small UTF-8 helpers: decoding, white space, trimming and counting code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// Decodes the code point starting at text[pos] and advances pos; invalid bytes decode as U+FFFD
// one byte at a time.
char32_t utf8_next(std::string_view text, size_t& pos);
// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);
std::string_view trim_unicode_whitespace(std::string_view text);
size_t utf8_length(std::string_view text);
// The byte offset after skipping up to `count` code points from `pos`; `count` is lowered by the
// code points skipped, so what is left says how many were missing.
size_t utf8_skip(std::string_view text, size_t pos, uint64_t& count);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace vorpane
