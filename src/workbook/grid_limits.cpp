#include "workbook/grid_limits.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_range_exceeds_grid(uint32_t last_row, uint32_t last_col) {
  return fmt::format("range exceeds sheet bounds (max row {}, max col {}), got row {}, col {}", kMaxSheetRows,
                     kMaxSheetCols, last_row, last_col);
}

bool rect_within_grid(const CellRect& rect) {
  return rect.first_row >= 1 && rect.first_col >= 1 && rect.last_row <= kMaxSheetRows && rect.last_col <= kMaxSheetCols;
}

}  // namespace vorpane
