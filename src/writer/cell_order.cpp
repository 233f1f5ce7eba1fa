/*
 * Lists a sheet's cells, or just those written as text, and sorts them by one combined key.
 */
#include "writer/cell_order.h"


namespace vorpane {

namespace {

// The row fills the high half, so it outranks any column: row 2, column 3 gives 8589934595.
uint64_t order_key(const OrderedCell& cell) { return (uint64_t{cell.row} << 32) | cell.col; }

}  // namespace

std::vector<OrderedCell> cells_in_row_order(const SheetCells& cells) {
  std::vector<OrderedCell> out;
  out.reserve(cells.size());
  cells.for_each([&](uint32_t row, uint32_t col, const Value& value, const std::string_view*) {
    out.push_back({row, col, &value});
  });
  sort_by_u64_key(out, order_key);
  return out;
}

std::vector<OrderedCell> text_cells_in_row_order(const SheetCells& cells) {
  std::vector<OrderedCell> out;
  cells.for_each([&](uint32_t row, uint32_t col, const Value& value, const std::string_view*) {
    const Value* shown = written_cell_value(value);
    // For an array this points to its first element, not to the cell's own value.
    if (shown != nullptr && shown->is_str()) out.push_back({row, col, shown});
  });
  sort_by_u64_key(out, order_key);
  return out;
}

}  // namespace vorpane
