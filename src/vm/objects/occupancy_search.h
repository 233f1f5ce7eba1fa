// The edge searches of Cells(r, c).End(direction) and the occupancy index they run on.
//
// Along one line of the active sheet (a column, whose positions are rows, or a row, whose positions
// are columns) a search finds the nearest occupied position at or before a start, or the end of the
// run of occupied positions that begins at a start. A cell is occupied when the sheet stores it and
// its value is not Empty (an empty text counts; a formula whose value is Empty does not).
//
// The index holds, per column, the sorted occupied rows and, per row, the sorted occupied columns
// of the active sheet. It is brought up to date by the first query after a change:
//   - a full rebuild (one pass over the sheet's stored cells) after bulk edits, activation, undo,
//     load, or any change of the cells it was not told about (the sheet's cell version moved on);
//   - otherwise, when the writes since the last query were reported cell by cell
//     (note_cells_written), only those cells are looked at again, so a loop that writes one cell
//     and queries costs the same per iteration however many cells the sheet holds.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "workbook/cow.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vorpane {

class SheetCells;
struct VmState;

enum class LineAxis : uint8_t {
  Column,  // the line is a column; positions are rows
  Row,     // the line is a row; positions are columns
};

// The lines of one sheet; every vector is sorted ascending without repeats and never empty.
struct OccupancyLines {
  FlatMap<uint32_t, std::vector<uint32_t>> occupied_rows_by_column;
  FlatMap<uint32_t, std::vector<uint32_t>> occupied_columns_by_row;
};

struct OccupancyIndex {
  // Shared by forks until one of them refreshes it.
  Cow<OccupancyLines> lines;
  bool built = false;
  SheetKey sheet;              // the sheet the lines describe
  uint64_t cells_version = 0;  // that sheet's cell version the lines and `pending` together account for
  // Cells of that sheet written since the last query; they are looked at again by the next one.
  std::vector<CellAddress> pending;
};

// Reported cells beyond this many since the last query make the next query rebuild instead.
inline constexpr size_t kOccupancyPendingLimit = 1024;

// Whether the sheet stores a non-Empty value at (row, col).
bool cell_occupied(const SheetCells& cells, uint32_t row, uint32_t col);

// A write that changed exactly `written` among the cells of the sheet `key`: the sheet's cell version
// was `version_before` before the write and `cells` is the sheet after it. Lets the next query
// refresh those cells only; when the index cannot account for the change that way (it was not in
// step before, or too many cells are waiting) the next query rebuilds it.
void note_cells_written(VmState& state, std::string_view key, uint64_t version_before, const SheetCells& cells,
                        std::span<const CellAddress> written);
// The same for a rectangle of written cells and the cells `cleared` beside it.
void note_rect_written(VmState& state, std::string_view key, uint64_t version_before, const SheetCells& cells,
                       const CellRect& rect, std::span<const CellAddress> cleared);

// Makes the index describe the active sheet from its stored cells, dropping what was pending.
// Fails only when the active sheet is missing (an internal invariant).
Result<void> rebuild_occupancy_index(VmState& state);

// The largest occupied position of the line at or before `start` (an occupied start is its own
// answer), or 1 when there is none. Over the active sheet, through the index.
Result<uint32_t> range_end_backward(VmState& state, LineAxis axis, uint32_t line, uint32_t start);

// The first position at or after `start` that is not occupied, stepping over the run of
// consecutively occupied positions that begins at `start`: `start` itself when it is not occupied.
// A run that reaches the last 32-bit position ends there (the position is returned unchanged).
Result<uint32_t> range_end_forward(VmState& state, LineAxis axis, uint32_t line, uint32_t start);

// The two searches over one line's sorted occupied positions.
uint32_t line_end_backward(std::span<const uint32_t> occupied, uint32_t start);
uint32_t line_end_forward(std::span<const uint32_t> occupied, uint32_t start);

}  // namespace vorpane
