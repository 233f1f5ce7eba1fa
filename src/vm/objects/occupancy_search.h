// The edge searches of Cells(r, c).End(direction) and the occupancy index they run on.
//
// Along one line of a sheet (a column, whose positions are rows, or a row, whose positions
// are columns) a search walks from a start to the end of a run of occupied positions or to the next
// occupied position past a gap, as Range.End does. A cell is occupied when the sheet stores it and
// its value is not Empty (an empty text counts; a formula whose value is Empty does not).
//
// The index holds, per column, the sorted occupied rows and, per row, the sorted occupied columns
// of the sheet last searched (the lines of a few sheets searched before are kept aside, see
// OccupancyIndex::parked). It is brought up to date by the first query after a change:
//   - a full rebuild (one pass over the sheet's stored cells) after bulk edits, activation, undo,
//     load, a search on a sheet whose kept lines no longer match its cells, or any change of the
//     cells it was not told about (the sheet's cell version moved on);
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

// The lines of a sheet searched before another, kept as they were when the search moved on.
struct ParkedOccupancy {
  Cow<OccupancyLines> lines;
  SheetKey sheet;
  uint64_t cells_version = 0;  // that sheet's cell version the lines describe
};

// How many sheets' lines are kept besides the one in use: a macro that reads the last rows of a
// few sheets in turn switches between them without a rebuild at each switch.
inline constexpr size_t kParkedOccupancyLimit = 3;

struct OccupancyIndex {
  // Shared by forks until one of them refreshes it.
  Cow<OccupancyLines> lines;
  bool built = false;
  SheetKey sheet;              // the sheet the lines describe
  uint64_t cells_version = 0;  // that sheet's cell version the lines and `pending` together account for
  // Cells of that sheet written since the last query; they are looked at again by the next one.
  std::vector<CellAddress> pending;
  // Lines of other sheets, oldest first; one is taken back only while its sheet's cell version is
  // the one it describes, and all are dropped when the index is marked stale.
  std::vector<ParkedOccupancy> parked;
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

// The last row and column of the grid: where a search that meets no occupied cell stops.
inline constexpr uint32_t kGridLastRow = 1'048'576;
inline constexpr uint32_t kGridLastColumn = 16'384;

// Where Range.End lands from `start` along the line, moving towards higher positions (`forward`)
// or towards position 1, over the active sheet through the index:
//   - from an occupied start whose neighbour in that direction is occupied too, the far end of that
//     run of occupied positions;
//   - otherwise (an empty start, or an occupied one beside a gap) the nearest occupied position past
//     the start, or the edge of the grid when there is none (position 1, or the axis' last one).
// A start on or beyond the edge stays where it is.
Result<uint32_t> range_end(VmState& state, LineAxis axis, uint32_t line, uint32_t start, bool forward);
// The same search over the sheet `key`, active or not.
Result<uint32_t> range_end_on(VmState& state, const SheetKey& key, LineAxis axis, uint32_t line, uint32_t start,
                              bool forward);

// Range.CurrentRegion: the smallest rectangle holding `start` that no occupied cell touches from
// outside, diagonally included (bounded by empty rows and columns or the grid's edges), over the
// sheet's stored cells. An empty cell with no occupied neighbour is its own region.
CellRect current_region(const SheetCells* cells, const CellRect& start);

// The same search over one line's sorted occupied positions, `last` being the edge towards which
// the forward search runs.
uint32_t line_end(std::span<const uint32_t> occupied, uint32_t start, bool forward, uint32_t last);

}  // namespace vorpane
