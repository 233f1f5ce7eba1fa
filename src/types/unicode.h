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

// The most characters one cell's text holds; a formula whose text result would be longer gives
// #VALUE!, as in Excel.
inline constexpr size_t kMaxCellTextChars = 32'767;
// The most bytes such a text takes in UTF-8: a text past it is too long whatever it holds.
inline constexpr size_t kMaxCellTextBytes = 4 * kMaxCellTextChars;
// Whether the text has at most kMaxCellTextChars characters; counted only when its bytes could be
// more, so short texts cost one comparison.
inline bool within_cell_text_limit(std::string_view text) {
  return text.size() <= kMaxCellTextChars || (text.size() <= kMaxCellTextBytes && utf8_length(text) <= kMaxCellTextChars);
}
// What every reader says of a text in a file that no cell can hold: the file is refused, as every
// write refuses such a text, rather than loaded with a cell no save could write.
inline constexpr char kMsgLoadedCellTextTooLong[] = "cell text is longer than 32767 characters";

}  // namespace vorpane
