/*
 * Builds a cell format as XML text, one step for each part of the edit that is present, and
 * returns its index among the cell formats. Each step rewrites the text the step before left and
 * may read ids from it, so the order matters. Fonts, fills and borders go into their own lists
 * first, and the record then receives their index.
 */
#include "writer/styles/cell_xf_compose.h"

#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_set_attribute.h"
#include "writer/styles/style_element_patchers.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

std::string decimal(uint32_t n) { return fmt::format("{}", n); }

// The apply attribute marks the record's own choice as the one in force over its named style's.
std::string with_record(std::string_view xf, std::string_view id_attribute, uint32_t id,
                        std::string_view apply_attribute) {
  return xml_set_attribute(xml_set_attribute(xf, id_attribute, decimal(id)), apply_attribute, "1");
}

}  // namespace

std::string msg_named_style_not_found(std::string_view name) {
  return fmt::format("named style '{}' not found in this file's <cellStyles>", name);
}

Result<uint32_t> compose_cell_xf(uint32_t current, const StyleArgs& args, StyleLists& lists, std::string_view styles) {
  std::string xf(lists.cell_xfs.at_or(current, kDefaultXf));
  if (args.named_style) {
    const std::optional<uint32_t> xf_id = find_named_style_xf_id(styles, *args.named_style);
    // Nothing has been added to the lists yet, so this failure leaves them as they were.
    if (!xf_id) return fail(msg_named_style_not_found(*args.named_style));
    // The style's record replaces everything the cell had.
    xf = xml_set_attribute(lists.cell_style_xfs.at_or(*xf_id, kDefaultXf), "xfId", decimal(*xf_id));
  }
  if (args.number_format) {
    // Built on first use and kept in the lists, so later edits see the ids already given out.
    if (!lists.number_formats) lists.number_formats.emplace(styles);
    xf = xml_set_attribute(xf, "numFmtId", decimal(lists.number_formats->id_for(*args.number_format)));
  }
  if (args.font) {
    // The font is looked up through xf, so after a named style the edit builds on that style's
    // font, not the cell's former one.
    const std::string font = patch_font_xml(lists.fonts.at_or(tag_u32_attribute(xf, "fontId"), kDefaultFont), *args.font);
    xf = with_record(xf, "fontId", lists.fonts.find_or_append(font), "applyFont");
  }
  if (args.fill_color) {
    // A fill is replaced whole, not patched: an earlier pattern is lost.
    const std::string fill = fmt::format(
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"{}\"/><bgColor indexed=\"64\"/></patternFill></fill>",
        xml_text(*args.fill_color, XmlTextKind::Attribute));
    xf = with_record(xf, "fillId", lists.fills.find_or_append(fill), "applyFill");
  }
  if (args.border) {
    const std::string border =
        patch_border_xml(lists.borders.at_or(tag_u32_attribute(xf, "borderId"), kDefaultBorder), *args.border);
    xf = with_record(xf, "borderId", lists.borders.find_or_append(border), "applyBorder");
  }
  if (args.alignment) {
    // Alignment and protection are children of the xf itself, not list records, so no id is
    // involved.
    xf = upsert_child_element(xf, "alignment", kXfChildOrder, patch_alignment_xml(xf, *args.alignment));
    xf = xml_set_attribute(xf, "applyAlignment", "1");
  }
  if (args.protection) {
    xf = upsert_child_element(xf, "protection", kXfChildOrder, patch_protection_xml(xf, *args.protection));
    xf = xml_set_attribute(xf, "applyProtection", "1");
  }
  return lists.cell_xfs.find_or_append(xf);
}

}  // namespace vorpane
