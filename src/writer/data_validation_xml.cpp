/*
 * Turns data validation rules into worksheet XML in two ways. A new rule has its element text
 * built from its fields and stored with it. A save then works from that stored text: unedited
 * rules are copied as they stand, and edited ones have only their sqref or formula children
 * replaced. Counting and writing both go through the same main-element test, so extension-list
 * rules are left out of each.
 */
#include "writer/data_validation_xml.h"

#include "types/address.h"
#include "reader/xml/xml_part_text.h"
#include "writer/xml_attribute_text.h"
#include "workbook/data_validations.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "writer/autofilter_xml.h"
#include "writer/formula_prefixes_out.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace vorpane {
namespace {

// An absent value writes no attribute, while a present but empty string is still written.
void optional_attribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
  if (value) append_xml_attribute(out, name, *value);
}

void flag_attribute(std::string& out, std::string_view name, bool flag) {
  if (flag) append_xml_attribute(out, name, "1");
}

void formula_element(std::string& out, std::string_view tag, const std::optional<std::string>& text) {
  if (!text) return;
  out += '<';
  out += tag;
  out += '>';
  append_formula_xml_text(out, *text);
  out += "</";
  out += tag;
  out += '>';
}

}  // namespace

std::string write_data_validation_xml(const DataValidationRule& rule) {
  std::string out = "<dataValidation";
  append_xml_attribute(out, "type", rule.validation_type);
  optional_attribute(out, "operator", rule.operator_);
  flag_attribute(out, "allowBlank", rule.allow_blank);
  flag_attribute(out, "showInputMessage", rule.show_input_message);
  flag_attribute(out, "showErrorMessage", rule.show_error_message);
  optional_attribute(out, "errorStyle", rule.error_style);
  optional_attribute(out, "errorTitle", rule.error_title);
  optional_attribute(out, "error", rule.error);
  optional_attribute(out, "promptTitle", rule.prompt_title);
  optional_attribute(out, "prompt", rule.prompt);
  append_xml_attribute(out, "sqref", sqref_text(rule.sqref));
  // The choice must be made before the start tag is closed, since a rule with no formula ends here
  // as a self-closing element.
  if (!rule.formula1 && !rule.formula2) {
    out += "/>";
    return out;
  }
  out += '>';
  formula_element(out, "formula1", rule.formula1);
  formula_element(out, "formula2", rule.formula2);
  out += "</dataValidation>";
  return out;
}

bool is_main_validation_element(std::string_view xml) {
  // Unprefixed, or under whatever prefix the source bound the main namespace to (x:dataValidation in
  // a prefixed part): a rule of the extension list's own kind names its ranges in a child element,
  // never in an sqref attribute.
  const std::optional<TagSpan> tag = xml_next_start_tag(xml, 0);
  // The element must begin at offset 0, so text with anything before the tag is rejected.
  if (!tag || tag->start != 0 || xml_local_name(tag->name) != "dataValidation") return false;
  // An unprefixed element passes without a look at its attributes; a prefixed one must carry
  // sqref. So x:dataValidation with sqref="A1:A5" passes, and x14:dataValidation with its ranges
  // in an xm:sqref child does not.
  return tag->name.find(':') == std::string_view::npos ||
         xml_tag_attribute(xml.substr(0, tag->end + 1), "sqref").has_value();
}

std::string validation_rules_xml(std::span<const DataValidationRule> rules) {
  std::string out;
  for (const DataValidationRule& rule : rules) {
    if (!is_main_validation_element(rule.xml)) continue;
    if (!rule.sqref_changed && !rule.formulas_changed) {
      out += rule.xml;
      continue;
    }
    // The formula replacements below work on this result, not on rule.xml, so a rule with both
    // kinds of edit keeps both.
    std::string xml = rule.sqref_changed ? xml_set_attribute(rule.xml, "sqref", sqref_text(rule.sqref)) : rule.xml;
    if (rule.formulas_changed) {
      if (rule.formula1) xml = with_child_formula(xml, "formula1", *rule.formula1);
      if (rule.formula2) xml = with_child_formula(xml, "formula2", *rule.formula2);
    }
    out += xml;
  }
  return out;
}

std::optional<std::string> write_data_validations_xml(const WorkbookState& wb, std::string_view sheet_key,
                                                      std::optional<std::string_view> source) {
  const auto it = wb.sheet_validations.find(sheet_key);
  if (it == wb.sheet_validations.end()) return std::nullopt;
  size_t written = 0;
  // This uses the same test that validation_rules_xml applies when it skips rules, which keeps the
  // count attribute equal to the number of elements written. Change the two together.
  for (const DataValidationRule& rule : it->second) written += is_main_validation_element(rule.xml) ? 1 : 0;
  // A sheet whose rules all belong to the extension list gets no element at all, rather than one
  // with a count of 0.
  if (written == 0) return std::nullopt;
  constexpr std::string_view kName = "dataValidations";
  std::string out = open_tag_with_attribute(kName, kept_start_tag_attributes(source, kName), "count",
                                            fmt::format("{}", written));
  out += '>';
  out += validation_rules_xml(it->second);
  out += "</dataValidations>";
  return out;
}

size_t add_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule) {
  // The text has to be stored before the rule is moved away, because later saves write rule.xml
  // and do not rebuild it from the fields. It is unprefixed and starts with its tag, so it passes
  // is_main_validation_element.
  rule.xml = write_data_validation_xml(rule);
  return append_data_validation_rule(wb, sheet_key, std::move(rule));
}

std::string with_child_formula(std::string_view xml, std::string_view local_name, std::string_view formula) {
  size_t pos = 0;
  // The first tag is the element itself.
  if (const std::optional<TagSpan> own = xml_next_start_tag(xml, 0)) pos = own->end + 1;
  // Walks the start tags after the element's own and stops at the first whose local name matches,
  // whatever its prefix. The search goes by tags alone, so a match nested deeper counts too.
  while (const std::optional<TagSpan> tag = xml_next_start_tag(xml, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local_name) continue;
    std::string out(xml.substr(0, tag->start));
    // The child's own attributes (a calculated column's array flag) stay.
    std::string_view attributes = xml_tag_body(xml, *tag);
    // Drops the slash that closed the tag, since the child now gets content and a closing tag.
    // Searching from the end leaves slashes inside attribute values alone.
    if (xml_tag_is_self_closing(xml, *tag)) attributes = attributes.substr(0, attributes.rfind('/'));
    out += '<';
    out += tag->name;
    out += attributes;
    out += '>';
    append_formula_xml_text(out, formula);
    out += "</";
    out += tag->name;
    out += '>';
    // For a self-closing child the remaining text starts right after its tag; otherwise it starts
    // after the closing tag, so the old content is skipped.
    size_t rest = pos;
    if (!xml_tag_is_self_closing(xml, *tag)) {
      const std::string close = fmt::format("</{}>", tag->name);
      const size_t close_at = xml.find(close, pos);
      // Without a closing tag the end of the old content is unknown, so the element is returned
      // unchanged.
      if (close_at == std::string_view::npos) return std::string(xml);
      rest = close_at + close.size();
    }
    out.append(xml.substr(rest));
    return out;
  }
  return std::string(xml);
}

}  // namespace vorpane
