// How the formula engine reads a sheet's cells: single cells, and rectangles in row-major order
// straight from the sheet's 32x32 storage blocks (every position, or the stored cells only), by
// reference and without a map lookup per cell.
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

// For folds that pass over Empty values: calls f(window, n) for the positions of a single-column
// rectangle, up to 64 at a time in order, absent cells as Empty, where the thread keeps a copy of
// the column (window a run of values, or pointers where a block is not kept; see window_at). Stops
// when f returns false. Nothing (and f never called) when the column is not read from a copy: the
// caller walks the stored cells instead. Charges the work meter as that walk does.
template <class F>
std::optional<bool> visit_column_windows(const SheetCells& cells, const CellRect& rect, F&& f) {
  if (rect.first_col != rect.last_col || rect.first_row > rect.last_row) return std::nullopt;
  RectCursor cursor(&cells, rect);
  const Value* pointers[64];
  bool first = true;
  for (uint64_t left = cursor.remaining(); left > 0;) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(64, left));
    const Value* run = cursor.read_run(n);
    if (first && run == nullptr) return std::nullopt;
    first = false;
    if (work_must_stop(n * 2 * kWorkUnitsPerCell)) return false;
    if (run != nullptr) {
      if (!f(run, n)) return false;
    } else {
      cursor.read(pointers, n);
      if (!f(static_cast<const Value* const*>(pointers), n)) return false;
    }
    left -= n;
  }
  return true;
}

}  // namespace vorpane
