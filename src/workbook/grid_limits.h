// The grid of a worksheet (1,048,576 rows and 16,384 columns) and the message of every range
// argument that reaches past it.
#pragma once

#include "types/address.h"

#include <cstdint>
#include <string>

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

}  // namespace vorpane
