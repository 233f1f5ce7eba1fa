// The worksheet parser's other sheet records: column widths, styles and outlines, merged ranges, the
// table parts a sheet lists, and the shape limits a sheet is read under.
#include "reader/worksheet_parser.h"

#include "reader/xml/xml_scan.h"
#include "types/limit_message.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace sheet_parse {

void WorksheetParser::on_col(const XmlEvent& event) {
  const std::optional<uint32_t> min = unsigned_attribute<uint32_t>(event.attributes, "min");
  const std::optional<uint32_t> max = unsigned_attribute<uint32_t>(event.attributes, "max");
  if (!min || !max) return;
  if (xml_bool_attribute(event.attributes, "hidden")) sheet_.hidden_columns.push_back(AxisSpan{*min, *max});
  // A width is kept whether set by hand (customWidth) or not: either way it is the width the
  // columns show. How the record was written goes with it.
  const std::optional<double> width = float_attribute(event.attributes, "width");
  ColumnLook look;
  look.has_width = width.has_value();
  look.custom_width = xml_bool_attribute(event.attributes, "customWidth");
  look.best_fit = xml_bool_attribute(event.attributes, "bestFit");
  look.collapsed = xml_bool_attribute(event.attributes, "collapsed");
  look.outline_level = outline_level(event.attributes);
  if (width || look.best_fit || look.collapsed || look.outline_level != 0) {
    sheet_.column_widths.push_back(ColumnWidthSpan{*min, *max, width.value_or(0), look});
  }
  if (std::optional<uint32_t> style = unsigned_attribute<uint32_t>(event.attributes, "style")) {
    sheet_.column_styles.push_back(ColumnStyleSpan{*min, *max, *style});
  }
}

// An outline level, 0 to 7 (higher levels read as 7, unusable ones as 0).
uint8_t WorksheetParser::outline_level(std::span<const XmlAttribute> attributes) {
  const std::optional<uint32_t> level = unsigned_attribute<uint32_t>(attributes, "outlineLevel");
  return static_cast<uint8_t>(std::min<uint32_t>(level.value_or(0), 7));
}

void WorksheetParser::on_merge_cell(const XmlEvent& event) {
  if (const XmlAttribute* ref = attribute(event.attributes, "ref")) {
    if (std::optional<CellRect> rect = parse_ref_range(ref->value().view())) {
      sheet_.merged_ranges.push_back(*rect);
    }
  }
}

}  // namespace sheet_parse

Result<void> check_sheet_limits(std::string_view sheet_name, size_t cell_count, size_t merged_count,
                                uint64_t max_cells) {
  if (cell_count > max_cells) {
    return fail(fmt::format("sheet has too many cells: {} {}", sheet_name,
                            limit_figures(fmt::format("{}", cell_count), max_cells, {"load_workbook", "max_cells_per_sheet"})));
  }
  if (merged_count > kMaxSheetMergedRanges) {
    return fail(fmt::format("sheet has too many merged ranges: {} ({}; maximum is {})", sheet_name, merged_count,
                            kMaxSheetMergedRanges));
  }
  return {};
}

// The defaults are sized for kMaxSheetCells (see worksheet_part.h): 4 elements and 8 attributes per
// cell cover them, so a larger cell limit raises both by that measure.
uint64_t worksheet_max_elements(const ReadBudget* budget) {
  if (budget == nullptr || budget->max_cells_per_sheet <= kMaxSheetCells) return kWorksheetMaxElements;
  return std::max<uint64_t>(kWorksheetMaxElements, std::min<uint64_t>(budget->max_cells_per_sheet, UINT64_MAX / 8) * 4);
}

uint64_t worksheet_max_attributes(const ReadBudget* budget) {
  if (budget == nullptr || budget->max_cells_per_sheet <= kMaxSheetCells) return kWorksheetMaxAttributes;
  return std::max<uint64_t>(kWorksheetMaxAttributes, std::min<uint64_t>(budget->max_cells_per_sheet, UINT64_MAX / 8) * 8);
}

std::vector<std::string> parse_table_part_ids(std::string_view worksheet_text) {
  std::vector<std::string> ids;
  const std::optional<std::string> container = xml_find_element(worksheet_text, "tableParts");
  if (!container) return ids;
  XmlPullReader reader(*container);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Empty || xml_local_name(event->name) != "tablePart") continue;
    if (const XmlAttribute* id = xml_find_attribute(event->attributes, "id")) ids.push_back(id->value().str());
  }
  return ids;
}

}  // namespace vorpane
