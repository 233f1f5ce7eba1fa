/*
 * Reads two kinds of worksheet element into records, both with their ranges taken from an sqref
 * list. Data validations are walked event by event, and formula text is gathered between the start
 * and end of its element. Conditional formats are scanned by position instead: one function finds
 * the byte ranges of the formula texts, and the record's formulas are unescaped from them in the
 * same order. Each record also keeps a copy of its element's text.
 */
#include "reader/validation_ranges.h"

#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_unescape.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace vorpane {
namespace {

// Attributes give all but the two formulas, which the caller fills in as it meets them. A missing
// type becomes "none", and a missing sqref leaves the ranges empty.
DataValidationRule rule_from(std::span<const XmlAttribute> attributes, std::string_view element_text) {
  DataValidationRule rule;
  rule.validation_type = xml_attribute_text(attributes, "type").value_or("none");
  if (const XmlAttribute* sqref = xml_find_attribute(attributes, "sqref")) rule.sqref = parse_sqref(sqref->value().view());
  rule.xml = std::string(element_text);
  rule.operator_ = xml_attribute_text(attributes, "operator");
  rule.prompt_title = xml_attribute_text(attributes, "promptTitle");
  rule.prompt = xml_attribute_text(attributes, "prompt");
  rule.error_style = xml_attribute_text(attributes, "errorStyle");
  rule.error_title = xml_attribute_text(attributes, "errorTitle");
  rule.error = xml_attribute_text(attributes, "error");
  rule.allow_blank = xml_bool_attribute(attributes, "allowBlank");
  rule.show_input_message = xml_bool_attribute(attributes, "showInputMessage");
  rule.show_error_message = xml_bool_attribute(attributes, "showErrorMessage");
  // The ranges are the ones just read from the text kept in xml.
  rule.sqref_changed = false;
  return rule;
}

// The text of one formula child: a buffer that collects while its element is open.
struct FormulaText {
  std::string text;
  bool open = false;
};

}  // namespace

// Cuts the text at white space by byte offset. In "A1 B2:C3" the blank at 2 ends the piece 0 to 2,
// the next starts at 3, and the call after the loop takes 3 to 8.
std::vector<CellRect> parse_sqref(std::string_view text) {
  std::vector<CellRect> rects;
  size_t pos = 0;
  size_t piece_start = 0;
  auto take = [&](size_t piece_end) {
    // Neighbouring, leading and trailing blanks produce empty pieces, which are passed over.
    if (piece_end <= piece_start) return;
    if (auto corners = parse_range_a1(text.substr(piece_start, piece_end - piece_start))) {
      rects.push_back(CellRect{corners->first.row, corners->first.col, corners->second.row, corners->second.col});
    }
  };
  while (pos < text.size()) {
    // Keeps the offset where the character starts, since utf8_next moves pos past it. A blank may
    // be several bytes long, and none of them may end up in a piece.
    const size_t at = pos;
    if (is_unicode_whitespace(utf8_next(text, pos))) {
      take(at);
      piece_start = pos;
    }
  }
  // No blank follows the last piece, so the loop does not take it.
  take(text.size());
  return rects;
}

std::optional<DataValidationRule> parse_data_validation(std::string_view element_text) {
  std::optional<DataValidationRule> rule;
  FormulaText formula1;
  FormulaText formula2;
  XmlPullReader reader(element_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text) {
      // Text outside both formulas, such as the line breaks between elements, has no target and is
      // ignored.
      FormulaText* target = formula1.open ? &formula1 : formula2.open ? &formula2 : nullptr;
      if (target != nullptr) target->text += event->text().view();
      continue;
    }
    const std::string_view local = xml_local_name(event->name);
    FormulaText* formula = local == "formula1" ? &formula1 : local == "formula2" ? &formula2 : nullptr;
    // Accepts an empty element too, as a rule without formulas has no need of an end tag.
    if (event->kind != XmlEventKind::End && local == "dataValidation") {
      rule = rule_from(event->attributes, element_text);
    } else if (formula != nullptr && event->kind == XmlEventKind::Start) {
      // A self-closed formula never gets here and leaves the rule's field untouched, while a start
      // and end tag with nothing between them store an empty text.
      formula->text.clear();
      formula->open = true;
    } else if (formula != nullptr && event->kind == XmlEventKind::End && formula->open) {
      formula->open = false;
      // The rule exists by now only if its own start tag came first; otherwise the formula is
      // dropped.
      if (rule) (formula == &formula1 ? rule->formula1 : rule->formula2) = formula->text;
    }
  }
  return rule;
}

std::vector<DataValidationRule> parse_data_validations(std::string_view worksheet_text) {
  std::vector<DataValidationRule> rules;
  for (const std::string& element : xml_child_elements(worksheet_text, "dataValidations", "dataValidation")) {
    // A rule of the sheet's own list carries its ranges in an sqref attribute. Without one it is a
    // rule of the extension list's x14 list (same local name, ranges in a child element), found when
    // the sheet has no list of its own: that one is a record of the extension list, not a rule here.
    if (!xml_tag_attribute(element, "sqref")) continue;
    if (std::optional<DataValidationRule> rule = parse_data_validation(element)) rules.push_back(std::move(*rule));
  }
  return rules;
}

// Offsets count from the start of element_text, so they hold only for that exact text. Thresholds
// and formulas share one list, told apart by the attribute flag. For "<formula>A1</formula>" at
// offset 0 the tag ends at 8, the content starts at 9 and the slot is 9 to 11.
std::vector<FormulaSlot> conditional_format_formula_slots(std::string_view element_text) {
  std::vector<FormulaSlot> slots;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(element_text, pos)) {
    pos = tag->end + 1;
    const std::string_view local = xml_local_name(tag->name);
    if (local == "cfvo") {
      const std::string_view tag_text = element_text.substr(tag->start, tag->end + 1 - tag->start);
      for (const XmlAttribute& attribute : xml_first_tag_attributes(tag_text)) {
        if (attribute.name != "val") continue;
        // The raw value is a view into element_text, reached through tag_text, so the pointer
        // difference is its offset. A copied or unescaped value would break this.
        const size_t begin = static_cast<size_t>(attribute.raw_value.data() - element_text.data());
        slots.push_back({begin, begin + attribute.raw_value.size(), true});
        break;
      }
    } else if (local == "formula" && !xml_tag_is_self_closing(element_text, *tag)) {
      // The end tag is sought with the prefix of the start tag, so "x:formula" is closed by
      // "</x:formula>". If it is missing the scan stops and keeps the slots found so far.
      const size_t close_at = element_text.find(fmt::format("</{}>", tag->name), pos);
      if (close_at == std::string_view::npos) break;
      slots.push_back({pos, close_at, false});
      // The scan goes on at the end tag, past the formula's content.
      pos = close_at;
    }
  }
  return slots;
}

std::optional<ConditionalFormat> parse_conditional_format(std::string_view element_text) {
  const std::optional<TagSpan> root = xml_next_start_tag(element_text, 0);
  // The first tag must be the element itself; text that begins with another element gives none.
  if (!root || xml_local_name(root->name) != "conditionalFormatting") return std::nullopt;
  const std::vector<XmlAttribute> attributes =
      xml_first_tag_attributes(element_text.substr(root->start, root->end + 1 - root->start));
  const XmlAttribute* sqref = xml_find_attribute(attributes, "sqref");
  if (sqref == nullptr) return std::nullopt;
  ConditionalFormat format;
  format.sqref = parse_sqref(sqref->value().view());
  format.xml = std::string(element_text);
  // The formula at index i comes from slot i. Leaving one out here would break that pairing for
  // all that follow.
  for (const FormulaSlot& slot : conditional_format_formula_slots(element_text)) {
    format.formulas.push_back(xml_unescape(element_text.substr(slot.begin, slot.end - slot.begin)).str());
  }
  return format;
}

std::vector<ConditionalFormat> parse_conditional_formats(std::string_view worksheet_text) {
  std::vector<ConditionalFormat> formats;
  for (const std::string& element : xml_find_all_elements(worksheet_text, "conditionalFormatting")) {
    // Elements that give no record are skipped, so positions in the result need not match those in
    // the sheet.
    if (std::optional<ConditionalFormat> format = parse_conditional_format(element)) formats.push_back(std::move(*format));
  }
  return formats;
}

}  // namespace vorpane
