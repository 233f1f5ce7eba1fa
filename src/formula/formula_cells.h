// How the formula engine reads a sheet's cells: single cells, and rectangles in row-major order
// straight from the sheet's 32x32 storage tiles (one tile lookup per tile and band of 32 rows, not
// one map lookup per cell).
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_cells.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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
  if (rect.first_row == 0 || rect.first_col == 0) {
    // Row or column 0 lies outside the tile grid's order; such rectangles are read cell by cell.
    for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
      for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
        const auto r = static_cast<uint32_t>(row);
        const auto c = static_cast<uint32_t>(col);
        if (!f(r, c, cells.find_value(r, c))) return false;
      }
    }
    return true;
  }
  const uint32_t first_tile_col = cell_grid::block_col(rect.first_col);
  const uint32_t last_tile_col = cell_grid::block_col(rect.last_col);
  std::vector<const cell_store::CellBlock*> band(size_t{last_tile_col} - first_tile_col + 1);
  uint64_t row = rect.first_row;
  while (row <= rect.last_row) {
    const uint32_t tile_row = cell_grid::block_row(static_cast<uint32_t>(row));
    const uint64_t band_last = std::min<uint64_t>(rect.last_row, (uint64_t{tile_row} + 1) * cell_grid::kSide);
    bool any = false;
    for (uint32_t tc = first_tile_col; tc <= last_tile_col; ++tc) {
      band[tc - first_tile_col] = cells.block(cell_grid::pack(tile_row, tc));
      any = any || band[tc - first_tile_col] != nullptr;
    }
    for (; row <= band_last; ++row) {
      const auto r = static_cast<uint32_t>(row);
      for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
        const auto c = static_cast<uint32_t>(col);
        const cell_store::CellBlock* tile = any ? band[cell_grid::block_col(c) - first_tile_col] : nullptr;
        if (!f(r, c, tile == nullptr ? nullptr : tile->find(cell_grid::block_index(r, c)))) return false;
      }
    }
  }
  return true;
}

}  // namespace vorpane
