/*
 * Writes a sheet name as a formula qualifier, bare or quoted, and finds where a quoted piece ends,
 * stepping over the doubled quotes that the writing side puts in.
 */
#include "formula/sheet_name_quote.h"

#include "types/unicode.h"
#include "types/unicode_props.h"

namespace vorpane {
namespace {

bool reads_as_identifier(std::string_view name) {
  // An empty name does not count as bare, so it is written as two quotes.
  if (name.empty()) return false;
  size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    const char32_t c = utf8_next(name, pos);
    if (!is_bare_qualifier_char(c, first)) return false;
    first = false;
  }
  return true;
}

}  // namespace

bool is_bare_qualifier_char(char32_t c, bool first) {
  return c == '_' || is_unicode_alphabetic(c) || (!first && is_unicode_numeric(c));
}

std::string quote_sheet_name(std::string_view name) {
  if (reads_as_identifier(name)) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// `at` must lie inside the text. For 'a''b' from 0, the pair at 2 and 3 is skipped and the result
// is 6.
std::optional<size_t> quoted_piece_end(std::string_view text, size_t at) {
  const char quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::nullopt;
}

}  // namespace vorpane
