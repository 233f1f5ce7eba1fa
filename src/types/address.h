// Cell addresses, rectangles and their A1 text.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {

// 1-based row and column.
struct CellAddress {
  uint32_t row = 0;
  uint32_t col = 0;
  friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

// 1-based, inclusive: first row, first column, last row, last column.
struct CellRect {
  uint32_t first_row = 0;
  uint32_t first_col = 0;
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  friend bool operator==(const CellRect&, const CellRect&) = default;
  [[nodiscard]] bool is_single_cell() const { return first_row == last_row && first_col == last_col; }
};

// Whether two rectangles share a cell (rectangles that only touch along an edge do not).
constexpr bool rects_share_a_cell(const CellRect& a, const CellRect& b) {
  return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
         b.first_col <= a.last_col;
}

// The area of a dynamic-array result; only spill_rect makes one.
struct SpillRect {
  uint64_t rows = 0;
  uint64_t cols = 0;
  uint32_t anchor_row = 0;
  uint32_t anchor_col = 0;
  friend bool operator==(const SpillRect&, const SpillRect&) = default;
};

// "B7" (trimmed, either case) to (7, 2); nothing when the column part is missing or not all
// letters, or either number does not fit 32 bits. Row 0 is accepted here; callers check the grid.
std::optional<CellAddress> parse_a1(std::string_view text);
// "A1:B2" or "A1" to its two corners as written (not reordered).
std::optional<std::pair<CellAddress, CellAddress>> parse_range_a1(std::string_view text);
// parse_a1 that also takes the absolute markers a reference may carry before its column and its
// row ("$B$7", "B$7", "$B7"), one at each place at most: "B$$7", "B7$" and "$" are no address.
std::optional<CellAddress> parse_marked_a1(std::string_view text);
// parse_range_a1 with each corner read by parse_marked_a1 ("$A$1:$B$6").
std::optional<std::pair<CellAddress, CellAddress>> parse_marked_range_a1(std::string_view text);
// The strict parser behind range arguments of the Python interface; messages quote the argument.
Result<CellRect> parse_range_address(std::string_view text);

std::string column_letters(uint32_t column);           // 1 -> "A", 27 -> "AA", 0 -> ""
std::string cell_a1_text(uint32_t row, uint32_t col);  // "B7"
std::string range_a1_text(const CellRect& rect);       // always two corners: "A1:A1"
std::string sqref_text(std::span<const CellRect> rects);  // "B3 A1:D2"
// One cell as "B3", any larger rectangle as its range_a1_text.
std::string cell_rect_text(const CellRect& rect);

Result<SpillRect> spill_rect(uint32_t anchor_row, uint32_t anchor_col, uint64_t rows, uint64_t cols);

}  // namespace vorpane
