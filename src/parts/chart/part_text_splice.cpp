/*
 * Finds elements, attributes and children in XML text by scanning bytes, without building a tree,
 * and cuts replacements in. A typical edit finds an element's start, takes its opening tag as a
 * span, looks up an attribute value inside that span and hands the value's span to splice.
 * Positions are byte offsets from the start of the whole text, and spans are half-open, so results
 * of one step feed the next without conversion. They hold only for the text they were found in;
 * after a splice, offsets behind the edit have to be shifted or found again.
 */
#include "parts/chart/part_text_splice.h"

#include "reader/xml/xml_chars.h"

#include <algorithm>

namespace vorpane {

std::optional<size_t> find_literal(std::string_view text, std::string_view literal, size_t from, size_t to) {
  to = std::min(to, text.size());
  // Testing from > to first keeps the unsigned subtraction from wrapping. The whole literal must
  // fit before `to`: "<b>" in "<a><b>" is not found with `to` at 5, because it ends at 6.
  if (from > to || literal.size() > to - from) return std::nullopt;
  // Cutting only the tail keeps the result an offset into the full text.
  const size_t found = text.substr(0, to).find(literal, from);
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

bool ends_element_name(std::string_view text, size_t pos, size_t to) {
  if (pos >= std::min(to, text.size())) return false;
  return xml_chars::is_ascii_space(text[pos]) || text[pos] == '>';
}

// The name check keeps "<c:tx" from being taken for the start of "<c:txPr>".
std::optional<size_t> find_element_start(std::string_view text, std::string_view literal, size_t from, size_t to) {
  const std::optional<size_t> found = find_literal(text, literal, from, to);
  if (!found || !ends_element_name(text, *found + literal.size(), to)) return std::nullopt;
  return found;
}

std::optional<TextSpan> find_opening_tag(std::string_view text, size_t start, size_t to) {
  to = std::min(to, text.size());
  // A quote opens an attribute value, which may hold a ">" of its own.
  char quote = 0;
  // In `<a t="x>y">` the ">" at 7 lies inside the quotes, so the tag ends after the one at 10 and
  // the span is 0 to 11.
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

namespace {

// Past the white space that starts at `pos`, no further than `end`.
size_t skip_xml_space(std::string_view text, size_t pos, size_t end) {
  while (pos < end && xml_chars::is_ascii_space(text[pos])) ++pos;
  return pos;
}

// The attribute named `name_eq` without its "=" at `i`, followed (after any white space) by "=":
// the position right after the "=", or nullopt.
std::optional<size_t> attribute_equals_end(std::string_view text, size_t i, size_t end, std::string_view name_eq) {
  // Drops the last byte unseen, so name_eq must not be empty and must end in "=".
  const std::string_view name = name_eq.substr(0, name_eq.size() - 1);
  if (!text.substr(i, end - i).starts_with(name)) return std::nullopt;
  // Requiring "=" next rejects longer names: for "val=", the text `value="1"` matches "val" but
  // goes on with "u".
  const size_t eq = skip_xml_space(text, i + name.size(), end);
  if (eq >= end || text[eq] != '=') return std::nullopt;
  return eq + 1;
}

struct AttributeFound {
  size_t name = 0;
  size_t after_equals = 0;
};

// Skips quoted values, so text that looks like an attribute inside one is not matched. In `<c a="b
// val='1'" val="2">` the search for "val=" passes the one at 8 and returns name 17 and
// after_equals 21. A name counts only right after white space, and i > tag.begin keeps the look
// back inside the tag.
std::optional<AttributeFound> find_attribute(std::string_view text, TextSpan tag, std::string_view name_eq) {
  const size_t end = std::min(tag.end, text.size());
  char quote = 0;
  for (size_t i = tag.begin; i < end; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (i > tag.begin && xml_chars::is_ascii_space(text[i - 1])) {
      if (const std::optional<size_t> after = attribute_equals_end(text, i, end, name_eq)) return AttributeFound{i, *after};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<size_t> find_attribute_name(std::string_view text, TextSpan tag, std::string_view name_eq) {
  const std::optional<AttributeFound> found = find_attribute(text, tag, name_eq);
  if (!found) return std::nullopt;
  return found->name;
}

// The result is the first byte after "=" that is not white space. It need not be a quote and can
// equal the tag's end, so check both before reading it.
std::optional<size_t> find_attribute_value_start(std::string_view text, TextSpan tag, std::string_view name_eq) {
  const std::optional<AttributeFound> found = find_attribute(text, tag, name_eq);
  if (!found) return std::nullopt;
  return skip_xml_space(text, found->after_equals, std::min(tag.end, text.size()));
}

// The span leaves out the quotes and is empty for `val=""`; entities in it stay as written.
// `val=5` is Malformed.
std::expected<TextSpan, AttributeFault> find_attribute_value(std::string_view text, TextSpan tag,
                                                             std::string_view name_eq) {
  const std::optional<size_t> start = find_attribute_value_start(text, tag, name_eq);
  if (!start) return std::unexpected(AttributeFault::Missing);
  const size_t end = std::min(tag.end, text.size());
  const size_t quote_pos = *start;
  if (quote_pos >= end || (text[quote_pos] != '"' && text[quote_pos] != '\'')) {
    return std::unexpected(AttributeFault::Malformed);
  }
  const std::string_view quote = text.substr(quote_pos, 1);
  // Stopping at tag.end matters for a value left open: find_opening_tag then ends the tag at its
  // first ">", and a quote from later markup must not close the value.
  const std::optional<size_t> closing = find_literal(text, quote, quote_pos + 1, tag.end);
  if (!closing) return std::unexpected(AttributeFault::Unterminated);
  return TextSpan{quote_pos + 1, *closing};
}

namespace {

// The children of the element whose opening tag ends at `body`, walked in order to the end tag that
// closes it: where the first direct child (not a grandchild) whose qualified name is one of `names`
// starts, else (when `or_end`) where that end tag starts. nullopt when neither is found.
std::optional<size_t> walk_direct_children(std::string_view text, size_t body, std::span<const std::string_view> names,
                                           bool or_end) {
  size_t depth = 0;
  size_t i = body;
  while (const std::optional<size_t> open = find_literal(text, "<", i)) {
    const size_t at = *open;
    if (at + 1 >= text.size()) return std::nullopt;
    const char next = text[at + 1];
    if (next == '/') {
      // At depth 0 an end tag can only belong to the parent, and returning here also keeps the
      // unsigned depth from dropping below zero.
      if (depth == 0) return or_end ? std::optional<size_t>(at) : std::nullopt;  // the element's own end tag
      --depth;
      const std::optional<size_t> close = find_literal(text, ">", at);
      if (!close) return std::nullopt;
      i = *close + 1;
      continue;
    }
    const std::optional<TextSpan> tag = find_opening_tag(text, at);
    if (!tag) return std::nullopt;
    if (next == '?' || next == '!') {  // a declaration or comment the mask left in place
      i = tag->end;
      continue;
    }
    if (depth == 0) {
      size_t name_end = at + 1;
      while (name_end < tag->end && !xml_chars::is_ascii_space(text[name_end]) && text[name_end] != '>' &&
             text[name_end] != '/' && text[name_end] != '<') {
        ++name_end;
      }
      const std::string_view name = text.substr(at + 1, name_end - at - 1);
      // Compared before depth grows, with the prefix included, so "c:val" does not match "val".
      if (std::find(names.begin(), names.end(), name) != names.end()) return at;
    }
    // A self-closing tag has no end tag to bring depth back down, so it must not raise it.
    if (text[tag->end - 2] != '/') ++depth;
    i = tag->end;
  }
  return std::nullopt;
}

}  // namespace

// `later` lists the children that must follow the new one. In `<c:ser><c:idx/><c:val/></c:ser>`
// with body 7, "c:val" in the list gives 15; a list with no match gives 23, the end tag. `body`
// must be just past the opening tag of an element that has an end tag, or the walk runs on into
// its siblings.
std::optional<size_t> find_child_insert_position(std::string_view text, size_t body,
                                                 std::span<const std::string_view> later) {
  return walk_direct_children(text, body, later, true);
}

// nullopt covers both a child that is absent and markup that breaks off before the end tag.
std::optional<size_t> find_direct_child(std::string_view text, size_t body, std::string_view name) {
  return walk_direct_children(text, body, std::span<const std::string_view>(&name, 1), false);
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

// An empty range inserts and an empty replacement deletes. The range must be ordered and lie
// within the text. Putting "12" over 5 to 6 in `val="5"` gives `val="12"` and moves what follows
// by one byte.
std::string splice(std::string_view text, TextSpan range, std::string_view replacement) {
  std::string out;
  out.reserve(text.size() - range.size() + replacement.size());
  out.append(text.substr(0, range.begin));
  out.append(replacement);
  out.append(text.substr(range.end));
  return out;
}

}  // namespace vorpane
