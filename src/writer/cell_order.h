// The stored cells of a sheet in the order the writers walk them: ascending (row, column).
#pragma once

#include "types/value.h"
#include "workbook/sheet_cells.h"

#include <cstdint>
#include <vector>

namespace vorpane {

struct OrderedCell {
  uint32_t row = 0;
  uint32_t col = 0;
  const Value* value = nullptr;  // into the sheet; valid while it is not changed
};

// Every stored cell (Empty ones included), sorted by row, then column.
std::vector<OrderedCell> cells_in_row_order(const SheetCells& cells);

// The value a cell's written form shows: an array shows its first element in storage order (a
// formula such as =SEQUENCE(3) holds one until the spilling recalculation); none for an empty
// array and for kinds without a cell form (Empty, Null, Record, a nested array).
const Value* written_cell_value(const Value& value);

}  // namespace vorpane
