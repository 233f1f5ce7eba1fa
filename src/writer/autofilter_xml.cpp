/*
 * Turns a sheet's autofilter record into XML text, reusing the source element where one is given.
 * sheet_autofilter_xml drives the work: filter_columns_xml joins the column elements, a sortState
 * that still fits is put behind them, and write_autofilter_xml wraps these children in a start tag
 * built from the source's attributes and the record's range. Column elements come either from
 * their stored source text or from the criteria_xml overloads. The functions share no state; each
 * one returns new text or appends to the string it is handed.
 */
#include "writer/autofilter_xml.h"

#include "reader/validation_ranges.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "writer/line_edit_replay.h"
#include "writer/xml_attribute_text.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/address.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <type_traits>

namespace vorpane {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view flag(bool on) { return on ? "1" : "0"; }

// The criteria_xml overloads are picked by type in the std::visit of write_filter_column_xml, so a
// new kind of criteria needs an overload here as well.
void criteria_xml(std::string& out, const ValuesCriteria& c) {
  out += "<filters>";
  for (const std::string& value : c.values) {
    out += "<filter";
    append_xml_attribute(out, "val", value);
    out += "/>";
  }
  out += "</filters>";
}

void custom_filter(std::string& out, std::string_view op, std::string_view value) {
  out += "<customFilter";
  append_xml_attribute(out, "operator", op);
  append_xml_attribute(out, "val", value);
  out += "/>";
}

void criteria_xml(std::string& out, const CustomCriteria& c) {
  out += "<customFilters and=\"";
  out += flag(c.and_);
  out += "\">";
  custom_filter(out, c.op, c.value);
  // The second condition is written only when both its operator and its value are set; half a pair
  // is left out, while the "and" attribute is written either way.
  if (c.op2 && c.value2) custom_filter(out, *c.op2, *c.value2);
  out += "</customFilters>";
}

void criteria_xml(std::string& out, const BlankCriteria&) { out += "<filters blank=\"1\"/>"; }

void criteria_xml(std::string& out, const Top10Criteria& c) {
  fmt::format_to(std::back_inserter(out), "<top10 top=\"{}\" percent=\"{}\" val=\"{}\"/>", flag(c.top),
                 flag(c.percent), float_text(c.val));
}

void criteria_xml(std::string& out, const DateGroupCriteria& c) {
  out += "<filters calendarType=\"gregorian\">";
  for (const DateGroupItem& item : c.items) {
    out += "<dateGroupItem";
    // The year is signed in the file even though the record holds it unsigned.
    if (item.year) fmt::format_to(std::back_inserter(out), " year=\"{}\"", static_cast<int32_t>(*item.year));
    // Pointers to the optionals let one loop write the parts in a fixed order, month to second,
    // and skip the unset ones; in the loop, **part goes through the pointer and then the optional.
    const std::pair<const char*, const std::optional<uint32_t>*> parts[] = {
        {"month", &item.month}, {"day", &item.day}, {"hour", &item.hour}, {"minute", &item.minute},
        {"second", &item.second}};
    for (const auto& [name, part] : parts) {
      if (*part) fmt::format_to(std::back_inserter(out), " {}=\"{}\"", name, **part);
    }
    append_xml_attribute(out, "dateTimeGrouping", item.grouping);
    out += "/>";
  }
  out += "</filters>";
}

}  // namespace

std::string write_filter_column_xml(const FilterColumn& column) {
  std::string out = fmt::format("<filterColumn colId=\"{}\"", column.col_offset);
  if (column.hidden_button) out += " hiddenButton=\"1\"";
  if (!column.show_button) out += " showButton=\"0\"";
  out += '>';
  std::visit([&](const auto& c) { criteria_xml(out, c); }, column.criteria);
  out += "</filterColumn>";
  return out;
}

std::string filter_columns_xml(std::span<const FilterColumn> columns) {
  std::string out;
  for (const FilterColumn& column : columns) {
    if (!column.source_xml) {
      out += write_filter_column_xml(column);
    } else if (column.offset_changed) {
      // Only colId is replaced, so the rest of the column's source text survives the move.
      out += xml_set_attribute(*column.source_xml, "colId", fmt::format("{}", column.col_offset));
    } else {
      out += *column.source_xml;
    }
  }
  return out;
}

std::string regenerate_filter_columns_xml(std::span<const FilterColumn> columns) {
  std::string out;
  for (const FilterColumn& column : columns) out += write_filter_column_xml(column);
  return out;
}

// Returns the text between the name and the tag's end with its leading blank: `<autoFilter
// ref="A1:B5"/>` gives ` ref="A1:B5"`. Callers can therefore put it straight after the name.
std::string kept_start_tag_attributes(std::optional<std::string_view> source, std::string_view name) {
  if (!source) return {};
  const size_t close = source->find('>');
  if (close == std::string_view::npos) return {};
  const std::string_view head = source->substr(0, close);
  const size_t prefix = name.size() + 1;
  // The size test must come first: prefix is at least 1, so passing it makes head[0] and the name
  // comparison valid.
  if (head.size() < prefix || head[0] != '<' || head.substr(1, name.size()) != name) return {};
  // "<autoFilterX" names another element; only a blank, "/" or the end may follow the name.
  if (head.size() > prefix && !is_blank(head[prefix]) && head[prefix] != '/') return {};
  const std::string_view trimmed = trim_end(head);
  // The extra 1 taken off is the "/". For `<autoFilter/>` the trimmed head has 12 characters and
  // prefix is 11, which leaves an empty text.
  if (trimmed.ends_with('/')) return std::string(trimmed.substr(prefix, trimmed.size() - prefix - 1));
  return std::string(head.substr(prefix));
}

std::string open_tag_with_attribute(std::string_view name, std::string_view kept, std::string_view attribute,
                                    std::string_view value) {
  // The tag is built self-closed so that xml_set_attribute gets a whole element to work on; its
  // ending is cut off again below.
  const std::string tag = fmt::format("<{}{}/>", name, kept);
  std::string out = xml_set_attribute(tag, attribute, value);
  out.resize(trim_end(out).size());
  if (out.ends_with("/>")) out.resize(out.size() - 2);
  return out;
}

std::string write_autofilter_xml(std::optional<std::string_view> source, std::string_view ref,
                                 std::string_view columns_xml) {
  std::string out = open_tag_with_attribute("autoFilter", kept_start_tag_attributes(source, "autoFilter"), "ref", ref);
  // The start tag arrives still open, so it is closed here in one of two ways: "/>" without
  // children, or ">" followed by the children and an end tag.
  if (columns_xml.empty()) return out + "/>";
  out += '>';
  out += columns_xml;
  out += "</autoFilter>";
  return out;
}

std::optional<std::string> sheet_autofilter_xml(const WorkbookState& wb, std::string_view sheet_key,
                                                std::optional<std::string_view> source) {
  const auto it = wb.autofilters.find(sheet_key);
  if (it == wb.autofilters.end()) return std::nullopt;
  // The columns go in first because sortState has to follow the filterColumn elements.
  std::string children = filter_columns_xml(it->second.columns);
  // The source's sort state goes along, moved by the sheet's line edits, while the filter is the
  // source's one moved by them too (not one made anew over other cells).
  const std::optional<std::string> sort_state = source ? xml_find_element(*source, "sortState") : std::nullopt;
  const std::optional<std::string> source_ref = source ? xml_tag_attribute(*source, "ref") : std::nullopt;
  if (sort_state && source_ref) {
    const auto edits = wb.line_edits.find(sheet_key);
    // A sheet without logged edits gets an empty span, so the replay runs over no edits.
    const std::span<const LineEdit> log =
        edits == wb.line_edits.end() ? std::span<const LineEdit>() : std::span<const LineEdit>(edits->second);
    const std::optional<std::string> moved_ref = replay_edits_on_sqref(*source_ref, log);
    // The replayed source range must be exactly one rectangle, equal to the record's. If A1:B5 was
    // moved by the edits to A3:B7 and the record says A3:B7, the sort state stays; with another
    // range it is dropped.
    if (moved_ref && parse_sqref(*moved_ref) == std::vector<CellRect>{it->second.ref}) {
      // The sort state's own replay can also yield nothing, and then the filter is written without
      // it.
      if (std::optional<std::string> moved = replay_edits_on_sort_state(*sort_state, log)) children += *moved;
    }
  }
  return write_autofilter_xml(source, range_a1_text(it->second.ref), children);
}

}  // namespace vorpane
