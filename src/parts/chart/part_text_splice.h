// Text-level editing of package parts: the patchers of chart, drawing and pivot-cache parts find
// what they change by literal, case-sensitive byte searches, splice the new text into the changed
// range and keep every other byte as it was — prefixes as written, attribute order and quoting,
// white space, elements no patcher knows. The searches themselves know nothing of XML: the save
// hands the patchers a part whose comments, CDATA sections and processing instructions are hidden
// (writer/part_markup_mask.h), so what they find are elements.
#pragma once

#include "types/result.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// A byte range [begin, end) of a text.
struct TextSpan {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

inline constexpr size_t kTextEnd = std::string_view::npos;

// The first occurrence of `literal` at or after `from` that lies wholly before `to`.
std::optional<size_t> find_literal(std::string_view text, std::string_view literal, size_t from = 0,
                                   size_t to = kTextEnd);

// The element start of a name such as "<c:style": the first occurrence of the literal in the range,
// accepted only when the byte right after it exists (inside the range) and is ASCII white space or
// ">". Only that first occurrence is tested: when it fails, the element counts as absent, so a
// "<c:styleX" ahead of a real "<c:style " hides it.
std::optional<size_t> find_element_start(std::string_view text, std::string_view literal, size_t from = 0,
                                         size_t to = kTextEnd);

// Whether the byte at `pos` exists and ends an element name: ASCII white space or ">".
bool ends_element_name(std::string_view text, size_t pos, size_t to = kTextEnd);

// The opening tag that starts at `start`: through the first ">" after it (inside the range) that
// is not inside a quoted attribute value (when a value is left open, through the first ">").
std::optional<TextSpan> find_opening_tag(std::string_view text, size_t start, size_t to = kTextEnd);

// Where the attribute written `name_eq` (such as "val=") starts in `tag`: the first occurrence that
// follows white space and lies outside the quoted values, so neither a longer name ending in it
// ("xval=") nor a value holding it is taken. White space may stand between the name and "=", as
// XML allows ("val = '3'").
std::optional<size_t> find_attribute_name(std::string_view text, TextSpan tag, std::string_view name_eq);

// Where a new child goes among the children of an element, in the order the schema gives them:
// right before the first direct child (not a grandchild) whose qualified name, such as "c:spPr",
// is one of `later` (the children the schema places after the new one); otherwise right before
// the element's own end tag. `body` is the position right after the element's opening tag; the
// children are read to the end tag that closes it (or to the end of the text). nullopt when
// neither is found.
std::optional<size_t> find_child_insert_position(std::string_view text, size_t body,
                                                 std::span<const std::string_view> later);
inline std::optional<size_t> find_child_insert_position(std::string_view text, size_t body,
                                                        std::initializer_list<std::string_view> later) {
  return find_child_insert_position(text, body, std::span<const std::string_view>(later.begin(), later.size()));
}

// Where the first direct child (not a grandchild) of that element whose qualified name is `name`
// ("c:smooth") starts, read as find_child_insert_position reads the children; nullopt when the
// element has none. `body` must follow an opening tag that is not self-closing.
std::optional<size_t> find_direct_child(std::string_view text, size_t body, std::string_view name);

// Where the value of that attribute would start: past its "=" and the white space after it.
std::optional<size_t> find_attribute_value_start(std::string_view text, TextSpan tag, std::string_view name_eq);

// Why an attribute value could not be taken from an opening tag.
enum class AttributeFault : uint8_t { Missing, Malformed, Unterminated };

// The value of the attribute written `name_eq` (such as "val=") inside `tag`, found by
// find_attribute_name; after "=" and any white space the next byte must be a double or single quote, and the value runs to the next
// occurrence of the same quote within the rest of the tag. The span holds the bytes between the
// quotes only, so a replacement keeps the quotes as they were.
std::expected<TextSpan, AttributeFault> find_attribute_value(std::string_view text, TextSpan tag,
                                                             std::string_view name_eq);

// The three messages of an attribute lookup, by fault.
struct AttributeMessages {
  std::string_view missing;
  std::string_view malformed;
  std::string_view unterminated;
};
Result<TextSpan> attribute_value(std::string_view text, TextSpan tag, std::string_view name_eq,
                                 const AttributeMessages& messages);

// The text before the range, the replacement, and the text after the range.
std::string splice(std::string_view text, TextSpan range, std::string_view replacement);
inline std::string insert_text(std::string_view text, size_t pos, std::string_view insertion) {
  return splice(text, {pos, pos}, insertion);
}

// The keys of an edit map keyed by a zero-based index, highest first: edits whose positions were
// taken from the unpatched text are applied in this order, so that every splice lies after the
// positions still to be used (and the failure reported is that of the highest index).
template <class Map>
std::vector<typename Map::key_type> keys_descending(const Map& map) {
  std::vector<typename Map::key_type> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end(), std::greater<>());
  return keys;
}

}  // namespace vorpane
