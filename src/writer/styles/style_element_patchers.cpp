/*
 * Edits style records as plain strings: a patcher copies the record, applies the fields that are
 * given and returns the new text. Child elements go through set_child_element or
 * upsert_child_element, which look the old element up by local name and then swap it by its text.
 * Fields left unset keep what the record had. The alignment and protection patchers return just
 * the child element, so the caller has to put it back into the xf.
 */
#include "writer/styles/style_element_patchers.h"

#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace vorpane {
namespace {

std::string_view flag(bool on) { return on ? "1" : "0"; }

// Replaces the first match by position; when the text does not occur, the copy comes back
// unchanged.
std::string replace_first(std::string_view text, std::string_view find, std::string_view with) {
  std::string out(text);
  const size_t at = out.find(find);
  if (at != std::string::npos) out.replace(at, find.size(), with);
  return out;
}

// Reads "+7" as 7 but refuses "", "+", "-1" and "4294967296", the last being one past the largest
// uint32_t. The plus is removed by hand because std::from_chars does not accept one.
std::optional<uint32_t> parse_u32(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string set_child_element(std::string_view fragment, std::string_view local_name, std::string_view element) {
  if (const std::optional<std::string> existing = xml_find_element(fragment, local_name)) {
    // The lookup gives the element's text and not its position, so the swap searches the fragment
    // for that text again.
    return replace_first(fragment, *existing, element);
  }
  return xml_append_child(fragment, element);
}

std::string upsert_child_element(std::string_view fragment, std::string_view local_name,
                                 std::span<const std::string_view> order, std::optional<std::string_view> element) {
  const std::optional<std::string> existing = xml_find_element(fragment, local_name);
  // Removing an element that is not there leaves the fragment as it was.
  if (!element) return existing ? replace_first(fragment, *existing, "") : std::string(fragment);
  if (existing) return replace_first(fragment, *existing, *element);
  const auto position = std::find(order.begin(), order.end(), local_name);
  if (position != order.end()) {
    // The order list decides, not the position in the text. With top and bottom present, a new
    // right is tested against top first and lands directly before it; a new diagonal has no later
    // name and is appended.
    for (auto later = position + 1; later != order.end(); ++later) {
      if (const std::optional<std::string> next = xml_find_element(fragment, *later)) {
        return replace_first(fragment, *next, std::string(*element) + *next);
      }
    }
  }
  return xml_append_child(fragment, *element);
}

// Each step works on the result of the one before, so several given fields add up. A flag given as
// false is written with the value 0 instead of dropping the element, which keeps "off" apart from
// "not given".
std::string patch_font_xml(std::string_view font, const FontStyle& args) {
  std::string out(font);
  if (args.bold) out = set_child_element(out, "b", fmt::format("<b val=\"{}\"/>", flag(*args.bold)));
  if (args.italic) out = set_child_element(out, "i", fmt::format("<i val=\"{}\"/>", flag(*args.italic)));
  if (args.underline) {
    out = set_child_element(out, "u", *args.underline ? "<u val=\"single\"/>" : "<u val=\"none\"/>");
  }
  if (args.strike) out = set_child_element(out, "strike", fmt::format("<strike val=\"{}\"/>", flag(*args.strike)));
  if (args.size) out = set_child_element(out, "sz", fmt::format("<sz val=\"{}\"/>", float_text(*args.size)));
  if (args.color) out = set_child_element(out, "color", fmt::format("<color rgb=\"{}\"/>", xml_attribute_text(*args.color)));
  if (args.name) out = set_child_element(out, "name", fmt::format("<name val=\"{}\"/>", xml_attribute_text(*args.name)));
  return out;
}

std::string border_side_xml(std::string_view side, const BorderSide& args) {
  // The style text brings its own leading space, so a side without a style gets no stray space in
  // its tag.
  const std::string style = args.style ? fmt::format(" style=\"{}\"", xml_attribute_text(*args.style)) : "";
  if (args.color) return fmt::format("<{0}{1}><color rgb=\"{2}\"/></{0}>", side, style, xml_attribute_text(*args.color));
  return fmt::format("<{}{}/>", side, style);
}

std::string patch_border_xml(std::string_view border, const BorderStyle& args) {
  // This array must list the sides in the same order as kBorderSideOrder, because one index picks
  // both the edit and the element name.
  const std::optional<BorderSide>* sides[] = {&args.left, &args.right, &args.top, &args.bottom, &args.diagonal};
  std::string out(border);
  for (size_t i = 0; i < std::size(sides); ++i) {
    if (!*sides[i]) continue;
    // A given side is built anew and replaces the old one whole: with just a colour given, the
    // side's former style is not carried over.
    const std::string element = border_side_xml(kBorderSideOrder[i], **sides[i]);
    out = upsert_child_element(out, kBorderSideOrder[i], kBorderSideOrder, element);
  }
  if (args.diagonal_up) out = xml_set_attribute(out, "diagonalUp", flag(*args.diagonal_up));
  if (args.diagonal_down) out = xml_set_attribute(out, "diagonalDown", flag(*args.diagonal_down));
  return out;
}

std::string patch_alignment_xml(std::string_view xf, const AlignmentStyle& args) {
  // Starting from the xf's own element keeps the attributes the edit does not name.
  std::string out = xml_find_element(xf, "alignment").value_or("<alignment/>");
  if (args.horizontal) out = xml_set_attribute(out, "horizontal", *args.horizontal);
  if (args.vertical) out = xml_set_attribute(out, "vertical", *args.vertical);
  if (args.wrap_text) out = xml_set_attribute(out, "wrapText", flag(*args.wrap_text));
  if (args.indent) out = xml_set_attribute(out, "indent", fmt::format("{}", *args.indent));
  if (args.text_rotation) out = xml_set_attribute(out, "textRotation", fmt::format("{}", *args.text_rotation));
  if (args.shrink_to_fit) out = xml_set_attribute(out, "shrinkToFit", flag(*args.shrink_to_fit));
  return out;
}

std::string patch_protection_xml(std::string_view xf, const ProtectionStyle& args) {
  std::string out = xml_find_element(xf, "protection").value_or("<protection/>");
  if (args.locked) out = xml_set_attribute(out, "locked", flag(*args.locked));
  if (args.hidden) out = xml_set_attribute(out, "hidden", flag(*args.hidden));
  return out;
}

std::optional<uint32_t> find_named_style_xf_id(std::string_view styles, std::string_view name) {
  for (const std::string& cell_style : xml_child_elements(styles, "cellStyles", "cellStyle")) {
    if (xml_tag_attribute(cell_style, "name") != name) continue;
    const std::optional<std::string> xf_id = xml_tag_attribute(cell_style, "xfId");
    // An entry with the right name but no usable xfId does not end the search: if it is followed
    // by another of that name with xfId 2, the result is 2.
    if (!xf_id) continue;
    if (const std::optional<uint32_t> id = parse_u32(*xf_id)) return id;
  }
  return std::nullopt;
}

uint32_t tag_u32_attribute(std::string_view fragment, std::string_view name) {
  const std::optional<std::string> value = xml_tag_attribute(fragment, name);
  return value ? parse_u32(*value).value_or(0) : 0;
}

}  // namespace vorpane
