// The grid of a worksheet (1,048,576 rows and 16,384 columns) and the message of every range
// argument that reaches past it.
#pragma once

#include "types/address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr uint32_t kMaxSheetRows = 1'048'576;
inline constexpr uint32_t kMaxSheetCols = 16'384;

// One row or column number outside the grid.
inline constexpr char kMsgRowOutOfGrid[] = "row must be between 1 and 1_048_576";
inline constexpr char kMsgColOutOfGrid[] = "col must be between 1 and 16_384";

// "range exceeds sheet bounds (max row 1048576, max col 16384), got row {}, col {}" with the
// rectangle's last row and last column.
std::string msg_range_exceeds_grid(uint32_t last_row, uint32_t last_col);

// Whether the rectangle lies within the grid (rows and columns from 1, last within the limits).
bool rect_within_grid(const CellRect& rect);

// The lines a rectangle covers whole: every row of its columns, or every column of its rows. The
// whole sheet counts as columns, as Excel keeps a format of the whole sheet on its columns.
enum class WholeLines : uint8_t { None, Columns, Rows };
WholeLines whole_lines_of(const CellRect& rect);

// A column or row address ("B:B", "$B:$D", "5:5", "5:7") as the rectangle of those whole lines;
// nothing for any other text, a reversed pair or a line off the grid.
std::optional<CellRect> parse_whole_lines_address(std::string_view text);

}  // namespace vorpane
