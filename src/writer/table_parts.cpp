#include "writer/table_parts.h"

#include "reader/part_numbers.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "writer/autofilter_xml.h"
#include "writer/styles/style_element_patchers.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

std::string upsert(std::string_view text, std::string_view name, std::optional<std::string_view> element) {
  return upsert_child_element(text, name, kTableChildOrder, element);
}

std::string with_table_columns(std::string_view text, const std::vector<std::string>& children) {
  std::string element = fmt::format("<tableColumns count=\"{}\">", children.size());
  for (const std::string& child : children) element += child;
  element += "</tableColumns>";
  return upsert(text, "tableColumns", element);
}

std::string add_column(std::string_view text, std::string_view name) {
  std::vector<std::string> children = xml_child_elements(text, "tableColumns", "tableColumn");
  std::optional<uint32_t> highest;
  for (const std::string& child : children) {
    if (const std::optional<uint32_t> id = tag_id_attribute(child)) highest = std::max(highest.value_or(0), *id);
  }
  // Added in 32 bits: a largest id of 4294967295 gives 0.
  const uint32_t id = highest ? static_cast<uint32_t>(*highest + 1u) : 1u;
  children.push_back(fmt::format("<tableColumn id=\"{}\" name=\"{}\"/>", id, xml_attribute_text(name)));
  return with_table_columns(text, children);
}

std::string remove_column(std::string_view text, std::string_view name) {
  std::vector<std::string> children = xml_child_elements(text, "tableColumns", "tableColumn");
  std::erase_if(children, [&](const std::string& child) { return xml_tag_attribute(child, "name") == name; });
  return with_table_columns(text, children);
}

// The autofilter's filterColumn children without the one of the column offset, with `added` after
// them when given.
std::string set_filter_column(std::string_view text, uint32_t col_offset, const FilterCriteria* criteria) {
  const std::optional<std::string> element = xml_find_element(text, "autoFilter");
  if (!element) return std::string(text);
  const std::string ref = xml_tag_attribute(*element, "ref").value_or("");
  std::string children;
  for (const std::string& child : xml_child_elements(*element, "autoFilter", "filterColumn")) {
    const std::optional<std::string> col_id = xml_tag_attribute(child, "colId");
    const std::optional<uint32_t> number = col_id ? parse_part_unsigned<uint32_t>(*col_id) : std::nullopt;
    if (number && *number == col_offset) continue;
    children += child;
  }
  if (criteria != nullptr) {
    children += write_filter_column_xml(FilterColumn{std::nullopt, *criteria, col_offset, false, true, false});
  }
  return upsert(text, "autoFilter", write_autofilter_xml(*element, ref, children));
}

struct EditApplier {
  std::string& text;

  void operator()(const SetDisplayName& e) { text = xml_set_attribute(text, "displayName", e.display_name); }
  void operator()(const SetRef& e) { text = xml_set_attribute(text, "ref", table_ref_text(e.ref)); }
  void operator()(const SetAutoFilterRef& e) {
    const std::optional<std::string> element = xml_find_element(text, "autoFilter");
    if (!element) return;
    text = upsert(text, "autoFilter", xml_set_attribute(*element, "ref", table_ref_text(e.ref)));
  }
  void operator()(const SetStyleName& e) {
    if (!e.style_name) {
      text = upsert(text, "tableStyleInfo", std::nullopt);
      return;
    }
    const std::optional<std::string> element = xml_find_element(text, "tableStyleInfo");
    text = upsert(text, "tableStyleInfo",
                  element ? xml_set_attribute(*element, "name", *e.style_name)
                          : fmt::format("<tableStyleInfo name=\"{}\"/>", xml_attribute_text(*e.style_name)));
  }
  void operator()(const SetTotalsRowShown& e) { text = xml_set_attribute(text, "totalsRowShown", e.shown ? "1" : "0"); }
  void operator()(const AddColumn& e) { text = add_column(text, e.name); }
  void operator()(const RemoveColumn& e) { text = remove_column(text, e.name); }
  void operator()(const SetFilterColumn& e) { text = set_filter_column(text, e.col_offset, &e.criteria); }
  void operator()(const ClearFilterColumn& e) { text = set_filter_column(text, e.col_offset, nullptr); }
};

}  // namespace

std::string table_ref_text(const CellRect& ref) { return range_a1_text(ref); }

std::string write_new_table_part(const TableDef& table, uint32_t id) {
  const std::string ref = table_ref_text(table.ref);
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"{}\" name=\"{}\" "
      "displayName=\"{}\" ref=\"{}\" headerRowCount=\"1\" totalsRowShown=\"0\">",
      id, xml_attribute_text(table.name), xml_attribute_text(table.display_name), ref);
  out += write_autofilter_xml(std::nullopt, ref, regenerate_filter_columns_xml(table.autofilter_columns));
  auto into = std::back_inserter(out);
  fmt::format_to(into, "<tableColumns count=\"{}\">", table.columns.size());
  for (size_t k = 0; k < table.columns.size(); ++k) {
    fmt::format_to(into, "<tableColumn id=\"{}\" name=\"{}\"/>", k + 1, xml_attribute_text(table.columns[k].name));
  }
  out += "</tableColumns>";
  if (table.style_name) {
    fmt::format_to(into,
                   "<tableStyleInfo name=\"{}\" showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"1\" "
                   "showColumnStripes=\"0\"/>",
                   xml_attribute_text(*table.style_name));
  }
  out += "</table>\n";
  return out;
}

std::string patch_table_part(std::string_view part_text, std::span<const TableEdit> edits) {
  std::string text(part_text);
  for (const TableEdit& edit : edits) std::visit(EditApplier{text}, edit);
  return text;
}

}  // namespace vorpane
