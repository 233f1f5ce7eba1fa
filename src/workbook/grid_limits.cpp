/*
 * Checks rectangles against the sheet grid and turns whole-line addresses into rectangles. An
 * address is trimmed, split at its first colon and read one side at a time, and both sides must
 * agree in kind and order before a rectangle is built. The sides are held to the same limits as
 * the checks, so a parsed rectangle passes rect_within_grid.
 */
#include "workbook/grid_limits.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

// One side of a line address: letters for a column, digits for a row, after an optional "$";
// zero for anything else or a line past the grid.
struct LineSide {
  bool column = false;
  uint32_t line = 0;
};
LineSide read_line_side(std::string_view text) {
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  // Seven characters are enough for 1048576, and the cap keeps n far from overflowing 64 bits.
  if (text.empty() || text.size() > 7) return {};
  const bool letters = (text.front() >= 'A' && text.front() <= 'Z') || (text.front() >= 'a' && text.front() <= 'z');
  uint64_t n = 0;
  for (const char c : text) {
    if (letters) {
      const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      if (upper < 'A' || upper > 'Z') return {};
      // Base 26 with A as 1 and no zero digit: XFD gives 24, then 24*26+6 = 630, then 630*26+4 =
      // 16384, the last column.
      n = n * 26 + static_cast<uint64_t>(upper - 'A' + 1);
    } else {
      if (c < '0' || c > '9') return {};
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (n == 0 || n > (letters ? kMaxSheetCols : kMaxSheetRows)) return {};
  return {letters, static_cast<uint32_t>(n)};
}

std::string_view trimmed_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string msg_range_exceeds_grid(uint32_t last_row, uint32_t last_col) {
  return fmt::format("range exceeds sheet bounds (max row {}, max col {}), got row {}, col {}", kMaxSheetRows,
                     kMaxSheetCols, last_row, last_col);
}

bool rect_within_grid(const CellRect& rect) {
  return rect.first_row >= 1 && rect.first_col >= 1 && rect.last_row <= kMaxSheetRows && rect.last_col <= kMaxSheetCols;
}

WholeLines whole_lines_of(const CellRect& rect) {
  if (rect.first_row == 1 && rect.last_row >= kMaxSheetRows) return WholeLines::Columns;
  if (rect.first_col == 1 && rect.last_col >= kMaxSheetCols) return WholeLines::Rows;
  return WholeLines::None;
}

std::optional<CellRect> parse_whole_lines_address(std::string_view text) {
  text = trimmed_spaces(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const LineSide first = read_line_side(text.substr(0, colon));
  // A second colon stays in this side and makes it unreadable, so "A:B:C" yields nothing.
  const LineSide last = read_line_side(text.substr(colon + 1));
  if (first.line == 0 || last.line == 0 || first.column != last.column || first.line > last.line) return std::nullopt;
  // "B:D" becomes rows 1 to 1048576 of columns 2 to 4.
  if (first.column) return CellRect{1, first.line, kMaxSheetRows, last.line};
  return CellRect{first.line, 1, last.line, kMaxSheetCols};
}

}  // namespace vorpane
