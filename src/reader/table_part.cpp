/*
 * Builds a table record in one walk over the part's markup, then adds its filter columns in a
 * second step. The table element's attributes create the record; each tableColumn is held apart
 * while open, collects its formulas, and is appended when it ends. Both formula kinds share one
 * text buffer, which works because they follow one another and do not nest. Columns, filter range
 * and style are kept only once a usable table element has been met.
 */
#include "reader/table_part.h"

#include "reader/filter_column.h"
#include "reader/part_numbers.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"

#include <string>
#include <utility>

namespace vorpane {
namespace {

// A value that does not parse gives the fallback just as a missing attribute does.
uint32_t u32_or(std::span<const XmlAttribute> attributes, std::string_view name, uint32_t fallback) {
  const XmlAttribute* a = xml_find_attribute(attributes, name);
  if (a == nullptr) return fallback;
  return parse_part_unsigned<uint32_t>(a->value().view()).value_or(fallback);
}

std::optional<CellRect> ref_attribute(std::span<const XmlAttribute> attributes) {
  const XmlAttribute* ref = xml_find_attribute(attributes, "ref");
  if (ref == nullptr) return std::nullopt;
  return parse_ref_range(ref->value().view());
}

// A table element's record, or none when its ref is missing or not a two-corner range.
std::optional<TableDef> table_from(std::span<const XmlAttribute> attributes) {
  const std::optional<CellRect> ref = ref_attribute(attributes);
  if (!ref) return std::nullopt;
  TableDef table;
  table.name = xml_attribute_text(attributes, "name").value_or("");
  // Without a displayName the name stands in, and both are empty when neither is given.
  table.display_name = xml_attribute_text(attributes, "displayName").value_or(table.name);
  table.ref = *ref;
  // A table that states no counts has one header row and no totals row.
  table.header_row_count = u32_or(attributes, "headerRowCount", 1);
  table.totals_row_count = u32_or(attributes, "totalsRowCount", 0);
  const XmlAttribute* shown = xml_find_attribute(attributes, "totalsRowShown");
  // Absent means shown. When present, just the three spellings below count as true, so "0", "True"
  // or an empty value gives false.
  if (shown == nullptr) {
    table.totals_row_shown = true;
  } else {
    const XmlUnescaped v = shown->value();
    table.totals_row_shown = v == "true" || v == "TRUE" || v == "1";
  }
  return table;
}

TableColumn column_from(std::span<const XmlAttribute> attributes) {
  TableColumn column;
  // The id stays text and is not checked as a number; like the totals fields it is none when
  // absent.
  column.id = xml_attribute_text(attributes, "id");
  column.name = xml_attribute_text(attributes, "name").value_or("");
  column.totals_row_function = xml_attribute_text(attributes, "totalsRowFunction");
  column.totals_row_label = xml_attribute_text(attributes, "totalsRowLabel");
  return column;
}

}  // namespace

std::optional<TableDef> parse_table_part(std::string_view part_text) {
  std::optional<TableDef> table;
  std::optional<TableColumn> column;
  std::string formula;
  bool in_formula = false;

  // Ends the open column. Without a table to hold it the column is discarded, and the reset keeps
  // a stray end tag from appending it twice.
  auto finish_column = [&] {
    if (column && table) table->columns.push_back(std::move(*column));
    column.reset();
  };

  XmlPullReader reader(part_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text) {
      // One formula's text may arrive in several events, so the pieces are joined.
      if (in_formula) formula += event->text().view();
      continue;
    }
    const std::string_view local = xml_local_name(event->name);
    const bool opens = event->kind == XmlEventKind::Start || event->kind == XmlEventKind::Empty;
    if (opens && local == "table") {
      // An unusable table element leaves an earlier record in place; a usable one replaces it,
      // columns included.
      if (std::optional<TableDef> made = table_from(event->attributes)) table = std::move(made);
    } else if (opens && local == "tableColumn") {
      column = column_from(event->attributes);
      // An empty element brings no end event, so its column is finished at once.
      if (event->kind == XmlEventKind::Empty) finish_column();
    } else if (event->kind == XmlEventKind::End && local == "tableColumn") {
      finish_column();
    } else if (event->kind == XmlEventKind::Start &&
               (local == "calculatedColumnFormula" || local == "totalsRowFormula")) {
      // Drops the previous formula's text, which the end branches copy but do not clear.
      formula.clear();
      in_formula = true;
    } else if (event->kind == XmlEventKind::End && local == "calculatedColumnFormula") {
      // The formula belongs to the column still open; outside a column it is dropped.
      if (in_formula && column) column->calculated_column_formula = formula;
      in_formula = false;
    } else if (event->kind == XmlEventKind::End && local == "totalsRowFormula") {
      if (in_formula && column) column->totals_row_formula = formula;
      in_formula = false;
    } else if (opens && local == "autoFilter") {
      if (table) table->auto_filter_ref = ref_attribute(event->attributes);
    } else if (opens && local == "tableStyleInfo") {
      if (table) table->style_name = xml_attribute_text(event->attributes, "name");
    }
  }

  // The walk keeps just the filter's range. The column filters need the text of whole elements, so
  // they are cut from the part here, and only when that range was readable. A filterColumn that
  // cannot be parsed is skipped.
  if (table && table->auto_filter_ref) {
    if (const std::optional<std::string> filter = xml_find_element(part_text, "autoFilter")) {
      for (const std::string& child : xml_child_elements(*filter, "autoFilter", "filterColumn")) {
        if (std::optional<FilterColumn> c = parse_filter_column(child)) table->autofilter_columns.push_back(std::move(*c));
      }
    }
  }
  return table;
}

}  // namespace vorpane
