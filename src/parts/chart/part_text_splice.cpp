#include "parts/chart/part_text_splice.h"

#include "reader/xml/xml_chars.h"

#include <algorithm>

namespace vorpane {

std::optional<size_t> find_literal(std::string_view text, std::string_view literal, size_t from, size_t to) {
  to = std::min(to, text.size());
  if (from > to || literal.size() > to - from) return std::nullopt;
  const size_t found = text.substr(0, to).find(literal, from);
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

bool ends_element_name(std::string_view text, size_t pos, size_t to) {
  if (pos >= std::min(to, text.size())) return false;
  return xml_chars::is_ascii_space(text[pos]) || text[pos] == '>';
}

std::optional<size_t> find_element_start(std::string_view text, std::string_view literal, size_t from, size_t to) {
  const std::optional<size_t> found = find_literal(text, literal, from, to);
  if (!found || !ends_element_name(text, *found + literal.size(), to)) return std::nullopt;
  return found;
}

std::optional<TextSpan> find_opening_tag(std::string_view text, size_t start, size_t to) {
  to = std::min(to, text.size());
  // A quote opens an attribute value, which may hold a ">" of its own.
  char quote = 0;
  for (size_t i = start; i < to; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return TextSpan{start, i + 1};
    }
  }
  // A value left open: the tag ends at its first ">", so that the attribute reads as unterminated.
  const std::optional<size_t> close = find_literal(text, ">", start, to);
  if (!close) return std::nullopt;
  return TextSpan{start, *close + 1};
}

std::optional<size_t> find_attribute_name(std::string_view text, TextSpan tag, std::string_view name_eq) {
  const size_t end = std::min(tag.end, text.size());
  char quote = 0;
  for (size_t i = tag.begin; i < end; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (i > tag.begin && xml_chars::is_ascii_space(text[i - 1]) && text.substr(i, end - i).starts_with(name_eq)) {
      return i;
    }
  }
  return std::nullopt;
}

std::expected<TextSpan, AttributeFault> find_attribute_value(std::string_view text, TextSpan tag,
                                                             std::string_view name_eq) {
  const std::optional<size_t> name = find_attribute_name(text, tag, name_eq);
  if (!name) return std::unexpected(AttributeFault::Missing);
  const size_t quote_pos = *name + name_eq.size();
  if (quote_pos >= tag.end || (text[quote_pos] != '"' && text[quote_pos] != '\'')) {
    return std::unexpected(AttributeFault::Malformed);
  }
  const std::string_view quote = text.substr(quote_pos, 1);
  const std::optional<size_t> closing = find_literal(text, quote, quote_pos + 1, tag.end);
  if (!closing) return std::unexpected(AttributeFault::Unterminated);
  return TextSpan{quote_pos + 1, *closing};
}

Result<TextSpan> attribute_value(std::string_view text, TextSpan tag, std::string_view name_eq,
                                 const AttributeMessages& messages) {
  std::expected<TextSpan, AttributeFault> value = find_attribute_value(text, tag, name_eq);
  if (value) return *value;
  switch (value.error()) {
    case AttributeFault::Missing: return fail(std::string(messages.missing));
    case AttributeFault::Malformed: return fail(std::string(messages.malformed));
    case AttributeFault::Unterminated: break;
  }
  return fail(std::string(messages.unterminated));
}

std::string splice(std::string_view text, TextSpan range, std::string_view replacement) {
  std::string out;
  out.reserve(text.size() - range.size() + replacement.size());
  out.append(text.substr(0, range.begin));
  out.append(replacement);
  out.append(text.substr(range.end));
  return out;
}

}  // namespace vorpane
