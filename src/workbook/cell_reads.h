// Reads of a sheet's cells: rectangles (through the tile cache when large), rows and columns of the
// used range, formula texts, and the cell-collecting operations of the structural edits. Every read
// returns copies. Sheet names are lower-cased to their key; a missing sheet reads as empty.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

using ValueRows = std::vector<std::vector<Value>>;

// Rows first_row..last_row, each with columns first_col..last_col (first <= last on both axes).
// Reads of 1,024 cells or more that span at most 256 tiles go through the tile cache; the result
// is the same either way. Fails only with the tile cache's internal errors.
Result<ValueRows> read_value_block(const WorkbookState& wb, std::string_view sheet, uint32_t first_row,
                                   uint32_t first_col, uint32_t last_row, uint32_t last_col);
// The cells of the rectangle row by row as pointers into the sheet (nullptr where no cell is
// stored), read from the blocks without copying any value; valid until the sheet changes.
std::vector<const Value*> borrow_value_block(const WorkbookState& wb, std::string_view sheet, const CellRect& rect);
// Whether read_value_block takes the tiled path for this rectangle.
bool read_goes_through_tiles(uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col);

// The rectangle that iter_rows_values / iter_cols_values read: from (min_row, min_col) up to the
// given maxima, or up to the used range where a maximum is absent; nothing when the result is an
// empty list. Callers check its size before reading.
std::optional<CellRect> iter_rows_rect(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                       std::optional<uint32_t> max_row, uint32_t min_col,
                                       std::optional<uint32_t> max_col);
std::optional<CellRect> iter_cols_rect(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                       std::optional<uint32_t> max_row, uint32_t min_col,
                                       std::optional<uint32_t> max_col);
// read_value_block turned into columns: one list per column of the rectangle, top to bottom.
Result<ValueRows> read_column_block(const WorkbookState& wb, std::string_view sheet, const CellRect& rect);
// The rows (iter_rows_values) or columns (iter_cols_values) from the minimum up to the given
// maximum, or up to the used range when a maximum is absent.
Result<ValueRows> iter_rows_values(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                   std::optional<uint32_t> max_row, uint32_t min_col,
                                   std::optional<uint32_t> max_col);
Result<ValueRows> iter_cols_values(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                   std::optional<uint32_t> max_row, uint32_t min_col,
                                   std::optional<uint32_t> max_col);

// The stored formula text of each cell of the rectangle; absent for value cells and absent cells.
std::vector<std::vector<std::optional<std::string>>> read_range_formulas(const WorkbookState& wb,
                                                                         std::string_view sheet,
                                                                         uint32_t first_row, uint32_t first_col,
                                                                         uint32_t last_row, uint32_t last_col);

// Largest row and column of the non-Empty stored cells of a sheet; nothing without such a cell.
std::optional<std::pair<uint32_t, uint32_t>> sheet_used_range(const WorkbookState& wb, std::string_view sheet);
// Largest row and column over every stored cell of a sheet, Empty ones included; nothing when the
// sheet stores no cell.
std::optional<std::pair<uint32_t, uint32_t>> sheet_stored_extent(const WorkbookState& wb, std::string_view sheet);
// The smallest rectangle around the non-Empty stored cells of a sheet, each axis on its own;
// nothing without such a cell.
std::optional<CellRect> sheet_used_rect(const WorkbookState& wb, std::string_view sheet);

struct CollectedCell {
  uint32_t row;
  uint32_t col;
  Cell cell;
};
// Copies of the stored cells that pass each test, in no particular order.
std::vector<CollectedCell> collect_cells_in_rect(const WorkbookState& wb, std::string_view sheet, uint32_t first_row,
                                                 uint32_t first_col, uint32_t last_row, uint32_t last_col);
std::vector<CollectedCell> collect_cells_right_of(const WorkbookState& wb, std::string_view sheet, uint32_t col);
std::vector<CollectedCell> collect_cells_below(const WorkbookState& wb, std::string_view sheet, uint32_t row);
std::vector<CollectedCell> collect_cells_from_column(const WorkbookState& wb, std::string_view sheet, uint32_t col);
std::vector<CollectedCell> collect_cells_from_row(const WorkbookState& wb, std::string_view sheet, uint32_t row);

}  // namespace vorpane
