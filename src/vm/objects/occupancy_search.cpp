#include "vm/objects/occupancy_search.h"

#include "types/address.h"
#include "workbook/sheet_cells.h"

#include <limits>

namespace vorpane {
namespace {

bool occupied_on_line(const SheetCells& cells, LineAxis axis, uint32_t line, uint32_t position) {
  return axis == LineAxis::Column ? cell_occupied(cells, position, line) : cell_occupied(cells, line, position);
}

}  // namespace

bool cell_occupied(const SheetCells& cells, uint32_t row, uint32_t col) {
  const Value* v = cells.find_value(row, col);
  return v != nullptr && !v->is_empty();
}

uint32_t range_end_backward(const SheetCells& cells, LineAxis axis, uint32_t line, uint32_t start) {
  if (start <= 1) return 1;
  // The stored cells of the line up to the start, the start included (an occupied start is its own
  // answer): the rectangle walk visits only the blocks that can hold them, or every stored cell once
  // when that is cheaper.
  const CellRect before = axis == LineAxis::Column ? CellRect{1, line, start, line}
                                                   : CellRect{line, 1, line, start};
  uint32_t best = 0;
  cells.for_each_in_rect(before, [&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    if (v.is_empty()) return;
    const uint32_t position = axis == LineAxis::Column ? row : col;
    if (position > best) best = position;
  });
  return best == 0 ? 1 : best;
}

uint32_t range_end_forward(const SheetCells& cells, LineAxis axis, uint32_t line, uint32_t start) {
  uint32_t position = start;
  // Each step is one lookup, and only occupied positions are stepped over, so the walk is as long as
  // the run.
  while (occupied_on_line(cells, axis, line, position)) {
    if (position == std::numeric_limits<uint32_t>::max()) return position;
    ++position;
  }
  return position;
}

}  // namespace vorpane
