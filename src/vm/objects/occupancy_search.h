// The edge searches of Cells(r, c).End(direction): along one line of a sheet (a column, whose
// positions are rows, or a row, whose positions are columns), the nearest occupied position before
// or at a start, and the end of the run of occupied positions that begins at a start. A cell is occupied
// when the sheet stores it and its value is not Empty (an empty text counts; a formula whose value
// is Empty does not).
//
// Each search looks at the sheet's stored cells as they are: nothing is cached, so no staleness
// applies, and the cost is bounded by the stored cells of the sheet (the backward search) or by the
// length of the run (the forward search), never by the distance to the grid's edge.
#pragma once

#include <cstdint>

namespace vorpane {

class SheetCells;

enum class LineAxis : uint8_t {
  Column,  // the line is a column; positions are rows
  Row,     // the line is a row; positions are columns
};

// Whether the sheet stores a non-Empty value at (row, col).
bool cell_occupied(const SheetCells& cells, uint32_t row, uint32_t col);

// The largest occupied position of the line at or before `start` (an occupied start is its own
// answer), or 1 when there is none.
uint32_t range_end_backward(const SheetCells& cells, LineAxis axis, uint32_t line, uint32_t start);

// The first position at or after `start` that is not occupied, stepping over the run of
// consecutively occupied positions that begins at `start`: `start` itself when it is not occupied.
// A run that reaches the last 32-bit position ends there (the position is returned unchanged).
uint32_t range_end_forward(const SheetCells& cells, LineAxis axis, uint32_t line, uint32_t start);

}  // namespace vorpane
