/*
 * Turns the number-format codes set on cells into cell formats of the styles text. NumberFormatIds
 * gives an id for a code, that id is set on a copy of the cell's present xf, and StyleList returns
 * the index of an equal xf or appends the new one. Sheets and cells are visited in a fixed order,
 * which keeps the new indexes reproducible.
 */
#include "writer/styles/number_format_styles.h"

#include "reader/styles_part.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

// The text with every byte that is not part of a UTF-8 sequence as U+FFFD.
std::string decoded_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) append_utf8(out, utf8_next(text, pos));
  return out;
}

}  // namespace

std::optional<CellStylesResult> write_number_format_styles(const WorkbookState& wb, std::string_view source) {
  const std::vector<SheetKey> sheets = sheets_in_order(wb, wb.number_format_edits);
  if (sheets.empty()) return std::nullopt;
  const std::string styles = decoded_utf8(source);
  StyleList cell_xfs = read_cell_xfs_list(styles);
  NumberFormatIds ids(styles);
  CellStyleIndexMap map = cell_index_map_over_edited_sheets(wb, wb.cell_style_indexes);
  for (const SheetKey& key : sheets) {
    CellKeyed<uint32_t>& indexes = map[key];
    for (const auto* entry : entries_in_order(wb.number_format_edits.at(key))) {
      const uint32_t id = ids.id_for(entry->second);
      const auto current = indexes.find(entry->first);
      // A cell without an index starts from entry 0, and an index past the end of the list gives a
      // bare xf.
      const std::string_view base = cell_xfs.at_or(current == indexes.end() ? 0 : current->second, kDefaultXf);
      indexes[entry->first] = cell_xfs.find_or_append(xml_set_attribute(base, "numFmtId", fmt::format("{}", id)));
    }
  }
  return CellStylesResult{ids.with_section(write_cell_xfs_section(styles, cell_xfs)), std::move(map)};
}

}  // namespace vorpane
