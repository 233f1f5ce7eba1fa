/*
 * Turns autoFilter markup into records. parse_autofilter_element finds the element, reads its
 * range and passes its filterColumn children one by one to parse_filter_column. That function
 * reads the column's own attributes, then walks the element and lets Collected gather every kind
 * of criterion it meets; only after the walk does criteria() choose one of them. Failure is
 * expressed by an empty optional: a bad column is skipped, a bad range drops the whole filter.
 */
#include "reader/filter_column.h"

#include "reader/part_numbers.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// An optional '+' or '-' and ASCII digits, within 32 bits signed.
std::optional<int32_t> parse_signed_year(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone sign leaves nothing to read, and a second '+' is refused here, before the number parser
  // sees it.
  if (text.empty() || text[0] == '+') return std::nullopt;
  const std::optional<uint32_t> magnitude = parse_part_unsigned<uint32_t>(text);
  if (!magnitude) return std::nullopt;
  // Widened to 64 bits so that the sign can be applied before the range test: -2147483648 passes,
  // while 2147483648 fits the unsigned parse but is refused as a year.
  const int64_t value = negative ? -int64_t{*magnitude} : int64_t{*magnitude};
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// An absent attribute never matches. Callers rely on this for defaults: comparing with "1" makes
// absence false, and negating a comparison with "0" makes absence true.
bool attribute_is(std::span<const XmlAttribute> attributes, std::string_view name, std::string_view wanted) {
  const XmlAttribute* a = xml_find_attribute(attributes, name);
  return a != nullptr && a->value().view() == wanted;
}

std::optional<uint32_t> u32_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* a = xml_find_attribute(attributes, name);
  if (a == nullptr) return std::nullopt;
  return parse_part_unsigned<uint32_t>(a->value().view());
}

// What the walk over one filterColumn collects; the criteria are chosen from it afterwards.
struct Collected {
  std::optional<Top10Criteria> top10;
  std::vector<std::pair<std::string, std::string>> custom;
  // Holds only when no customFilters element is met; once one is, its attribute decides.
  bool and_ = true;
  std::vector<DateGroupItem> date_items;
  bool blank = false;
  std::vector<std::string> values;

  void on_tag(std::string_view local, std::span<const XmlAttribute> attributes) {
    if (local == "top10") {
      Top10Criteria t;
      t.top = !attribute_is(attributes, "top", "0");
      t.percent = attribute_is(attributes, "percent", "1");
      const XmlAttribute* val = xml_find_attribute(attributes, "val");
      const std::optional<double> number = val ? parse_part_float(val->value().view()) : std::nullopt;
      // An absent or unreadable val becomes 0, and the criterion is still kept.
      t.val = number.value_or(0.0);
      top10 = t;
    } else if (local == "filter") {
      if (std::optional<std::string> val = xml_attribute_text(attributes, "val")) values.push_back(std::move(*val));
    } else if (local == "filters") {
      if (attribute_is(attributes, "blank", "1")) blank = true;
    } else if (local == "customFilter") {
      // A missing operator means equal and a missing val an empty string, so the entry is kept in
      // both cases, unlike a filter element without val.
      custom.emplace_back(xml_attribute_text(attributes, "operator").value_or("equal"),
                          xml_attribute_text(attributes, "val").value_or(""));
    } else if (local == "customFilters") {
      // The wrapper's start tag comes before its customFilter children and sets the joining rule
      // for them; without the attribute the conditions are not joined by and.
      and_ = attribute_is(attributes, "and", "1");
    } else if (local == "dateGroupItem") {
      DateGroupItem item;
      if (const XmlAttribute* year = xml_find_attribute(attributes, "year")) item.year = parse_signed_year(year->value().view());
      item.month = u32_attribute(attributes, "month");
      item.day = u32_attribute(attributes, "day");
      item.hour = u32_attribute(attributes, "hour");
      item.minute = u32_attribute(attributes, "minute");
      item.second = u32_attribute(attributes, "second");
      item.grouping = xml_attribute_text(attributes, "dateTimeGrouping").value_or("");
      date_items.push_back(std::move(item));
    }
  }

  // Callable only on an expiring object, because the strings and lists are moved out of it.
  std::optional<FilterCriteria> criteria() && {
    if (top10) return FilterCriteria{*top10};
    if (!custom.empty()) {
      CustomCriteria c;
      c.op = std::move(custom[0].first);
      c.value = std::move(custom[0].second);
      // Two conditions at most go into the record; with a single one, op2 and value2 keep their
      // defaults.
      if (custom.size() > 1) {
        c.op2 = std::move(custom[1].first);
        c.value2 = std::move(custom[1].second);
      }
      c.and_ = and_;
      return FilterCriteria{std::move(c)};
    }
    if (!date_items.empty()) return FilterCriteria{DateGroupCriteria{std::move(date_items)}};
    // Tested before the values, so a filters element with blank="1" and listed values gives
    // BlankCriteria alone; the listed values then remain only in source_xml.
    if (blank) return FilterCriteria{BlankCriteria{}};
    if (!values.empty()) return FilterCriteria{ValuesCriteria{std::move(values)}};
    return std::nullopt;
  }
};

}  // namespace

std::optional<FilterColumn> parse_filter_column(std::string_view element_text) {
  if (!xml_next_start_tag(element_text, 0)) return std::nullopt;
  const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(element_text);
  const std::optional<uint32_t> col_id = u32_attribute(attributes, "colId");
  if (!col_id) return std::nullopt;

  FilterColumn column;
  column.col_offset = *col_id;
  column.hidden_button = attribute_is(attributes, "hiddenButton", "1");
  column.show_button = !attribute_is(attributes, "showButton", "0");

  Collected collected;
  XmlPullReader reader(element_text);
  // The walk also passes over the filterColumn tag itself, which on_tag ignores. Nesting is not
  // tracked: a criterion counts at whatever depth it stands.
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    collected.on_tag(xml_local_name(event->name), event->attributes);
  }
  std::optional<FilterCriteria> criteria = std::move(collected).criteria();
  if (!criteria) return std::nullopt;
  column.criteria = std::move(*criteria);
  // The markup is kept as read, and at this point its colId and col_offset agree, hence the false
  // flag below.
  column.source_xml = std::string(element_text);
  column.offset_changed = false;
  return column;
}

std::optional<AutoFilter> parse_autofilter_element(std::string_view worksheet_text) {
  const std::optional<std::string> element = xml_find_element(worksheet_text, "autoFilter");
  if (!element) return std::nullopt;
  const std::optional<std::string> ref = xml_tag_attribute(*element, "ref");
  if (!ref) return std::nullopt;
  // Only the element found above is tried; if its ref is no range, no later autoFilter is looked
  // for.
  const std::optional<CellRect> rect = parse_ref_range(*ref);
  if (!rect) return std::nullopt;
  AutoFilter filter;
  filter.ref = *rect;
  for (const std::string& child : xml_child_elements(*element, "autoFilter", "filterColumn")) {
    // A rejected column does not reject the filter, which may come back with its range and no
    // columns.
    if (std::optional<FilterColumn> column = parse_filter_column(child)) filter.columns.push_back(std::move(*column));
  }
  return filter;
}

}  // namespace vorpane
