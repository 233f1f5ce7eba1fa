// The whole result of a worksheet parse as one text, so that two parses can be compared at once.
#pragma once

#include "reader/worksheet_part.h"
#include "types/value.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vorpane::testing {

template <class T>
std::vector<std::pair<uint32_t, T>> sorted_entries(const FlatMap<uint32_t, T>& map) {
  std::vector<std::pair<uint32_t, T>> out(map.begin(), map.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Everything a parse gives (cells, styles, number formats, formulas, first row, hidden lines,
// widths, column styles, merged ranges, row heights and styles), in one text, or its error.
inline std::string outcome(const Result<ParsedWorksheet>& sheet) {
  if (!sheet) return "error: " + sheet.error();
  std::string out = "first row " + std::to_string(sheet->first_row_number.value_or(0)) + "\n";
  for (size_t i = 0; i < sheet->cells.size(); ++i) {
    out += std::to_string(sheet->cells.key(i)) + "=" + value_debug_text(sheet->cells.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet->cell_styles.size(); ++i) {
    out += std::to_string(sheet->cell_styles.key(i)) + "s" + std::to_string(sheet->cell_styles.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet->cell_number_formats.size(); ++i) {
    out += std::to_string(sheet->cell_number_formats.key(i)) + "n" + std::to_string(sheet->cell_number_formats.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet->formulas.size(); ++i) {
    out += std::to_string(sheet->formulas.key(i)) + "f" + sheet->formulas.value(i) + " ";
  }
  out += "\n";
  for (const AxisSpan& s : sheet->hidden_rows) out += "hr" + std::to_string(s.first) + "-" + std::to_string(s.last) + " ";
  for (const AxisSpan& s : sheet->hidden_columns) out += "hc" + std::to_string(s.first) + "-" + std::to_string(s.last) + " ";
  for (const ColumnWidthSpan& s : sheet->column_widths) out += "w" + std::to_string(s.min) + "=" + std::to_string(s.width) + " ";
  for (const ColumnStyleSpan& s : sheet->column_styles) out += "cs" + std::to_string(s.min) + "=" + std::to_string(s.style) + " ";
  for (const CellRect& m : sheet->merged_ranges) {
    out += "m" + std::to_string(m.first_row) + "," + std::to_string(m.first_col) + ":" + std::to_string(m.last_row) + "," +
           std::to_string(m.last_col) + " ";
  }
  for (const auto& [row, height] : sorted_entries(sheet->row_heights)) out += "ht" + std::to_string(row) + "=" + std::to_string(height) + " ";
  for (const auto& [row, style] : sorted_entries(sheet->row_styles)) out += "rs" + std::to_string(row) + "=" + std::to_string(style) + " ";
  return out;
}

}  // namespace vorpane::testing
