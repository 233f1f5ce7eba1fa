// Text-level builders of single style records: a style edit applied to a font, border, alignment or
// protection record, a child element put into a fragment in schema order, and the lookups the
// style passes make in a styles text. They return new texts and never fail.
#pragma once

#include "workbook/style_records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr std::string_view kBorderSideOrder[] = {"left", "right", "top", "bottom", "diagonal"};
inline constexpr std::string_view kXfChildOrder[] = {"alignment", "protection"};

// The font record with each given field's child replaced or appended, in the order b, i, u, strike,
// sz, color, name.
std::string patch_font_xml(std::string_view font, const FontStyle& args);

// The border record with each given side's element replaced or put in side order.
std::string patch_border_xml(std::string_view border, const BorderStyle& args);

// One side element: with a colour `<N style><color rgb/></N>`, with only a style `<N style/>`,
// with neither `<N/>`.
std::string border_side_xml(std::string_view side, const BorderSide& args);

// The xf's alignment element (or a new one) with the given attributes set; the element alone.
std::string patch_alignment_xml(std::string_view xf, const AlignmentStyle& args);

// The xf's protection element (or a new one) with locked and hidden set when given; the element alone.
std::string patch_protection_xml(std::string_view xf, const ProtectionStyle& args);

// The first element of that local name replaced by `element`, else `element` appended as the last
// child of the fragment's first element.
std::string set_child_element(std::string_view fragment, std::string_view local_name, std::string_view element);

// With an element: the existing one replaced, else put right before the first present element that
// the order list places after it, else appended. Without: the existing one removed.
std::string upsert_child_element(std::string_view fragment, std::string_view local_name,
                                 std::span<const std::string_view> order, std::optional<std::string_view> element);

// The xfId of the cellStyle named exactly `name` in the first cellStyles element; entries without a
// readable xfId are skipped.
std::optional<uint32_t> find_named_style_xf_id(std::string_view styles, std::string_view name);

// The attribute of the fragment's first start tag as an unsigned 32-bit decimal (optional "+",
// digits only), 0 when absent or not of that form.
uint32_t tag_u32_attribute(std::string_view fragment, std::string_view name);

}  // namespace vorpane
