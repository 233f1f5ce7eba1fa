// How the formula engine reads a sheet's cells: single cells, and rectangles in row-major order.
#pragma once

#include "formula/sheet_cells_standin.h"
#include "types/address.h"
#include "types/value.h"

#include <cstdint>

namespace vorpane {

// The stored value of a cell, or nullptr for an absent cell (which reads as Empty).
inline const Value* formula_cell_value(const SheetCells& cells, uint32_t row, uint32_t col) {
  return cells.find_value(row, col);
}

// Calls f(row, col, const Value* or nullptr) for every cell of the rectangle (first <= last on both
// axes), rows from first to last and, within a row, columns from first to last. Stops early when f
// returns false; returns whether it went through to the end.
template <class F>
bool visit_cells_row_major(const SheetCells& cells, const CellRect& rect, F&& f) {
  for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
    for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
      const auto r = static_cast<uint32_t>(row);
      const auto c = static_cast<uint32_t>(col);
      if (!f(r, c, cells.find_value(r, c))) return false;
    }
  }
  return true;
}

}  // namespace vorpane
