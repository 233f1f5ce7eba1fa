// How the formula engine reads a sheet's cells: single cells, and rectangles in row-major order
// straight from the sheet's 32x32 storage blocks (every position, or the stored cells only), by
// reference and without a map lookup per cell.
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"

#include <cstdint>
#include <utility>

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
  return for_each_position_row_major(cells, rect, std::forward<F>(f));
}

// Calls f(row, col, const Value&) for the stored cells of the rectangle only, in the same order;
// the cost follows the cells stored inside it, not its size. Stops early when f returns false.
template <class F>
bool visit_stored_cells_row_major(const SheetCells& cells, const CellRect& rect, F&& f) {
  return for_each_stored_row_major(cells, rect, std::forward<F>(f));
}

}  // namespace vorpane
