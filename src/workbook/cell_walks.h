// The small loops that several readers of cells share: the values of a sheet's rectangle in
// row-major order, and a list of row or column intervals clipped to a window.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/sheet_cells.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

// Cells of a rectangle (0 when it is reversed), in 64 bits.
uint64_t rect_cell_count(const CellRect& rect);

// The values of the rectangle row by row (rows outer, columns inner), Empty where no cell is
// stored; all Empty when `cells` is null (a missing sheet). A rectangle too large to hold fails
// with "Out of memory".
Result<std::vector<Value>> sheet_rect_values(const SheetCells* cells, const CellRect& rect);

// The intervals that overlap [low, high], each clipped to it, in list order.
std::vector<std::pair<uint32_t, uint32_t>> clipped_intervals(std::span<const AxisInterval> intervals, uint32_t low,
                                                             uint32_t high);

}  // namespace vorpane
