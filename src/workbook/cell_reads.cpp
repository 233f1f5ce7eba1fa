/*
 * Turns a sheet's block storage into plain lists: value rectangles, pointers to values, formula
 * texts, used extents and copies of chosen cells. Rectangle reads first pick a route by size.
 * Small or very widely spread ones walk the blocks directly, and the rest go through the tile
 * cache. The row and column iterators first resolve absent maxima into a rectangle and then use
 * that same read, with columns made by transposing rows. The inclusive loops end on equality with
 * the last row or column, so a rectangle must have first <= last on both axes before it gets here.
 */
#include "workbook/cell_reads.h"

#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"

#include <algorithm>
#include <limits>

namespace vorpane {
namespace {

// a * b in 32 bits, nothing when it overflows.
std::optional<uint32_t> mul32(uint32_t a, uint32_t b) {
  // Widening one operand makes the multiplication 64-bit, and the product of two 32-bit numbers
  // always fits there, so the check below sees the true value.
  const uint64_t p = uint64_t{a} * b;
  if (p > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(p);
}

// The rectangle's cells row by row, one block lookup per run of columns inside a block.
std::vector<const Value*> borrow_cells(const SheetCells* cells, uint32_t first_row, uint32_t first_col,
                                       uint32_t last_row, uint32_t last_col) {
  const uint64_t width = uint64_t{last_col} - first_col + 1;
  // Starting with nullptr everywhere lets the loop step over absent blocks without writing
  // anything.
  std::vector<const Value*> out((uint64_t{last_row} - first_row + 1) * width, nullptr);
  if (cells == nullptr || cells->empty()) return out;
  const Value** at = out.data();
  // There is no loop condition because with last_row at the largest u32, row <= last_row would
  // hold forever. The loop leaves at the equality check before the increment can wrap.
  for (uint32_t row = first_row;; ++row) {
    uint32_t col = first_col;
    while (true) {
      // The last 1-based column of the block holding col. Reading columns 40 to 70, column 40 lies
      // in block 1, which ends at (1 << 5) + 32 = 64, so the runs are 40..64 and 65..70. The sum
      // is 64-bit because it reaches 2^32 for the highest block.
      const uint64_t block_last = (uint64_t{cell_grid::block_col(col)} << cell_grid::kShift) + cell_grid::kSide;
      const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(last_col, block_last));
      const cell_store::CellBlock* block = cells->block(cell_grid::block_key(row, col));
      if (block == nullptr) {
        // Keeps the output position in step with the columns skipped; those slots stay nullptr.
        at += (stop - col) + 1;
      } else {
        for (uint32_t c = col;; ++c) {
          *at++ = block->find(cell_grid::block_index(row, c));
          if (c == stop) break;
        }
      }
      if (stop == last_col) break;
      // Cannot wrap, since stop is below last_col here.
      col = stop + 1;
    }
    if (row == last_row) break;
  }
  return out;
}

// Borrows pointers first and copies afterwards, cutting the flat list into rows of width entries.
// A position without a stored cell becomes a default Value, so a missing sheet still gives a
// result of full size.
ValueRows direct_read(const SheetCells* cells, uint32_t first_row, uint32_t first_col, uint32_t last_row,
                      uint32_t last_col) {
  const std::vector<const Value*> borrowed = borrow_cells(cells, first_row, first_col, last_row, last_col);
  const size_t width = uint64_t{last_col} - first_col + 1;
  ValueRows rows;
  rows.reserve(uint64_t{last_row} - first_row + 1);
  for (size_t i = 0; i < borrowed.size(); i += width) {
    std::vector<Value>& out = rows.emplace_back();
    out.reserve(width);
    for (size_t j = i; j < i + width; ++j) out.push_back(borrowed[j] == nullptr ? Value() : *borrowed[j]);
  }
  return rows;
}

// Visits every stored cell of the sheet, so the cost follows the sheet's size and not the number
// of matches. Cells holding an Empty value are collected too if they pass the test. The array kind
// is looked up only for cells with a formula; others keep the default of Cell.
template <class Test>
std::vector<CollectedCell> collect(const WorkbookState& wb, std::string_view sheet, Test&& test) {
  std::vector<CollectedCell> out;
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  if (cells == nullptr) return out;
  cells->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
    if (!test(row, col)) return;
    Cell cell;
    cell.value = v;
    if (formula != nullptr) {
      cell.formula = std::string(*formula);
      cell.array_kind = cells->formula_array_kind(row, col);
    }
    out.push_back({row, col, std::move(cell)});
  });
  return out;
}

}  // namespace

// The two overflow cases mean opposite things: too many cells to count is certainly not a small
// read, while too many tiles to count is certainly over the limit. A 32x32 read at (1, 1) has
// 1,024 cells in one tile and is tiled; columns 32 to 33 alone already touch two tiles.
bool read_goes_through_tiles(uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  // Row or column 0 wraps to the highest block number, so the differences below would not count
  // tiles. With first at least 1, last - first + 1 also cannot wrap to 0.
  if (first_row == 0 || first_col == 0) return false;
  const auto cells = mul32(last_row - first_row + 1, last_col - first_col + 1);
  if (cells && *cells < kTiledReadMinCells) return false;
  const auto tiles = mul32(cell_grid::block_row(last_row) - cell_grid::block_row(first_row) + 1,
                           cell_grid::block_col(last_col) - cell_grid::block_col(first_col) + 1);
  return tiles && *tiles <= kTiledReadMaxTiles;
}

// The sheet is looked up by its key here, not through find_sheet_cells, because the tiled read
// needs the key as well as the cells. A missing sheet is passed on as nullptr on both routes.
Result<ValueRows> read_value_block(const WorkbookState& wb, std::string_view sheet, uint32_t first_row,
                                   uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  const SheetKey key = sheet_key_of(sheet);
  auto it = wb.sheets.find(key);
  const SheetCells* cells = it == wb.sheets.end() ? nullptr : &it->second;
  if (!read_goes_through_tiles(first_row, first_col, last_row, last_col)) {
    return direct_read(cells, first_row, first_col, last_row, last_col);
  }
  return read_through_tiles(wb, key, cells, first_row, first_col, last_row, last_col);
}

// Cell (r, c) is at (r - first_row) * width + (c - first_col), where width is last_col - first_col
// + 1. The tile cache is not involved, whatever the size, and a missing sheet gives a full-size
// list of nullptr.
std::vector<const Value*> borrow_value_block(const WorkbookState& wb, std::string_view sheet, const CellRect& rect) {
  auto it = wb.sheets.find(sheet_key_of(sheet));
  return borrow_cells(it == wb.sheets.end() ? nullptr : &it->second, rect.first_row, rect.first_col, rect.last_row,
                      rect.last_col);
}

std::optional<CellRect> iter_rows_rect(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                       std::optional<uint32_t> max_row, uint32_t min_col,
                                       std::optional<uint32_t> max_col) {
  const auto used = sheet_used_range(wb, sheet);
  if (!used && !max_row) return std::nullopt;
  const uint32_t last_row = max_row ? *max_row : used->first;
  // On a sheet without a used range, a given max_row still yields rows, one column wide. With
  // minima of 1 and max_row 3, the rectangle is rows 1 to 3 of column 1.
  const uint32_t last_col = max_col ? *max_col : used ? used->second : min_col;
  // Happens, for example, when the used range ends at row 5 and min_row is 8. This check also
  // gives the reads the first <= last they depend on.
  if (last_row < min_row || last_col < min_col) return std::nullopt;
  return CellRect{min_row, min_col, last_row, last_col};
}

// The mirror of iter_rows_rect: here max_col decides whether a sheet without a used range gives
// anything, and an absent max_row then falls back to min_row.
std::optional<CellRect> iter_cols_rect(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                       std::optional<uint32_t> max_row, uint32_t min_col,
                                       std::optional<uint32_t> max_col) {
  const auto used = sheet_used_range(wb, sheet);
  if (!used && !max_col) return std::nullopt;
  const uint32_t last_col = max_col ? *max_col : used->second;
  const uint32_t last_row = max_row ? *max_row : used ? used->first : min_row;
  if (last_row < min_row || last_col < min_col) return std::nullopt;
  return CellRect{min_row, min_col, last_row, last_col};
}

Result<ValueRows> iter_rows_values(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                   std::optional<uint32_t> max_row, uint32_t min_col,
                                   std::optional<uint32_t> max_col) {
  const auto r = iter_rows_rect(wb, sheet, min_row, max_row, min_col, max_col);
  // No rectangle is a successful empty list, not an error.
  if (!r) return ValueRows();
  return read_value_block(wb, sheet, r->first_row, r->first_col, r->last_row, r->last_col);
}

Result<ValueRows> iter_cols_values(const WorkbookState& wb, std::string_view sheet, uint32_t min_row,
                                   std::optional<uint32_t> max_row, uint32_t min_col,
                                   std::optional<uint32_t> max_col) {
  const auto r = iter_cols_rect(wb, sheet, min_row, max_row, min_col, max_col);
  if (!r) return ValueRows();
  return read_column_block(wb, sheet, *r);
}

// Transposes by moving each value out of the rows, which are local copies, so the sheet is
// untouched. Two rows of three values become three lists of two.
Result<ValueRows> read_column_block(const WorkbookState& wb, std::string_view sheet, const CellRect& r) {
  auto rows = read_value_block(wb, sheet, r.first_row, r.first_col, r.last_row, r.last_col);
  if (!rows) return rows;
  ValueRows cols(uint64_t{r.last_col} - r.first_col + 1);
  for (auto& col : cols) col.reserve(rows->size());
  for (auto& row : *rows) {
    for (size_t j = 0; j < row.size(); ++j) cols[j].push_back(std::move(row[j]));
  }
  return cols;
}

// The result has the rectangle's full shape even for a missing sheet, with each entry absent.
std::vector<std::vector<std::optional<std::string>>> read_range_formulas(const WorkbookState& wb,
                                                                         std::string_view sheet,
                                                                         uint32_t first_row, uint32_t first_col,
                                                                         uint32_t last_row, uint32_t last_col) {
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  std::vector<std::vector<std::optional<std::string>>> rows;
  rows.reserve(uint64_t{last_row} - first_row + 1);
  for (uint32_t row = first_row;; ++row) {
    auto& out = rows.emplace_back();
    out.reserve(uint64_t{last_col} - first_col + 1);
    for (uint32_t col = first_col;; ++col) {
      std::optional<std::string> text;
      // A sheet without formulas skips the lookup for each cell.
      if (cells != nullptr && cells->formula_count() != 0) {
        if (auto f = cells->formula_at(row, col)) text = std::string(*f);
      }
      out.push_back(std::move(text));
      if (col == last_col) break;
    }
    if (row == last_row) break;
  }
  return rows;
}

std::optional<std::pair<uint32_t, uint32_t>> sheet_used_range(const WorkbookState& wb, std::string_view sheet) {
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  if (cells == nullptr) return std::nullopt;
  return cells->used_range();
}

std::optional<std::pair<uint32_t, uint32_t>> sheet_stored_extent(const WorkbookState& wb, std::string_view sheet) {
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  // With at least one stored cell past this point, the starting 0, 0 is always raised to real
  // coordinates.
  if (cells == nullptr || cells->empty()) return std::nullopt;
  std::pair<uint32_t, uint32_t> extent{0, 0};
  cells->for_each([&](uint32_t row, uint32_t col, const Value&, const std::string_view*) {
    extent.first = std::max(extent.first, row);
    extent.second = std::max(extent.second, col);
  });
  return extent;
}

std::optional<CellRect> sheet_used_rect(const WorkbookState& wb, std::string_view sheet) {
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  if (cells == nullptr) return std::nullopt;
  std::optional<CellRect> r;
  cells->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    // Only the value counts, so a formula cell whose value is Empty does not widen the rectangle.
    if (v.is_empty()) return;
    // The first cell found seeds all four edges, as the minima have no natural start. Cells (5, 2)
    // and (3, 7) end as rows 3 to 5, columns 2 to 7.
    if (!r) {
      r = CellRect{row, col, row, col};
      return;
    }
    r->first_row = std::min(r->first_row, row);
    r->first_col = std::min(r->first_col, col);
    r->last_row = std::max(r->last_row, row);
    r->last_col = std::max(r->last_col, col);
  });
  return r;
}

// Lets the storage walk just the rectangle instead of testing every cell as collect does, but
// builds the same copies.
std::vector<CollectedCell> collect_cells_in_rect(const WorkbookState& wb, std::string_view sheet, uint32_t first_row,
                                                 uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  std::vector<CollectedCell> out;
  const SheetCells* cells = find_sheet_cells(wb, sheet);
  if (cells == nullptr) return out;
  cells->for_each_in_rect(CellRect{first_row, first_col, last_row, last_col},
                          [&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
                            Cell cell;
                            cell.value = v;
                            if (formula != nullptr) {
                              cell.formula = std::string(*formula);
                              cell.array_kind = cells->formula_array_kind(row, col);
                            }
                            out.push_back({row, col, std::move(cell)});
                          });
  return out;
}

// Strictly right of col: with col 3, column 4 is the first one collected. Comparing with > avoids
// computing col + 1, which would wrap at the largest u32.
std::vector<CollectedCell> collect_cells_right_of(const WorkbookState& wb, std::string_view sheet, uint32_t col) {
  return collect(wb, sheet, [&](uint32_t, uint32_t c) { return c > col; });
}

std::vector<CollectedCell> collect_cells_below(const WorkbookState& wb, std::string_view sheet, uint32_t row) {
  return collect(wb, sheet, [&](uint32_t r, uint32_t) { return r > row; });
}

// Includes col itself, unlike collect_cells_right_of.
std::vector<CollectedCell> collect_cells_from_column(const WorkbookState& wb, std::string_view sheet, uint32_t col) {
  return collect(wb, sheet, [&](uint32_t, uint32_t c) { return c >= col; });
}

std::vector<CollectedCell> collect_cells_from_row(const WorkbookState& wb, std::string_view sheet, uint32_t row) {
  return collect(wb, sheet, [&](uint32_t r, uint32_t) { return r >= row; });
}

}  // namespace vorpane
