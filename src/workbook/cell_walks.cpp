/*
 * Steps a cursor over a sheet rectangle in row-major order, and lists a rectangle's values or a
 * set of clipped intervals. The cursor keeps its next position in row_ and col_, and the loaded
 * row of blocks in band_ and parts_. Reading loads a band when the position enters one, while
 * skipping either advances the loaded parts or invalidates them. Rectangles that touch row or
 * column 0, or have no cells behind them, use single lookups instead.
 */
#include "workbook/cell_walks.h"

#include "types/vba_array.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vorpane {

uint64_t rect_cell_count(const CellRect& rect) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return 0;
  return (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
}

RectCursor::RectCursor(const SheetCells* cells, const CellRect& rect)
    : cells_(cells),
      rect_(rect),
      cols_(rect.first_col <= rect.last_col ? uint64_t{rect.last_col} - rect.first_col + 1 : 0),
      remaining_(rect_cell_count(rect)),
      row_(rect.first_row),
      col_(rect.first_col),
      slow_(cells == nullptr || cells->empty() || rect.first_row == 0 || rect.first_col == 0) {
  if (!slow_ && cols_ == 1) copy_ = ColumnCopy(*cells, rect.first_col, rect.first_row, rect.last_row);
}

void RectCursor::load_band() {
  // Rows count from 1, so row 70 gives 69: band 2, local row 5.
  band_ = (row_ - 1) >> cell_grid::kShift;
  const auto band = static_cast<uint32_t>(band_);
  const auto lr = static_cast<uint32_t>((row_ - 1) & (cell_grid::kSide - 1));
  parts_.clear();
  for (uint32_t bc = cell_grid::block_col(rect_.first_col);; ++bc) {
    const auto [c0, c1] = cell_walk_detail::local_span(bc, rect_.first_col, rect_.last_col);
    const cell_store::CellBlock* block = cells_->block(cell_grid::pack(band, bc), hint_);
    // Absent blocks get a part too, because read() finds a part by its block column's distance
    // from the first one.
    parts_.push_back({block, block != nullptr ? block->row_start(lr) : 0, c0, c1});
    if (bc == cell_grid::block_col(rect_.last_col)) break;
  }
}

void RectCursor::read_slowly(const Value** out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Value* v = cells_ == nullptr ? nullptr
                                       : cells_->find_value(static_cast<uint32_t>(row_), static_cast<uint32_t>(col_));
    out[k] = v == nullptr ? &kAbsentCellValue : v;
    if (++col_ > rect_.last_col) {
      col_ = rect_.first_col;
      ++row_;
    }
  }
}

void RectCursor::skip(size_t n) {
  // Also keeps a rectangle with reversed columns, where cols_ is 0, away from the division below.
  if (n == 0) return;
  remaining_ -= n;
  // Offset from the rectangle's first position. With columns 2 to 4, skipping 4 from column 3 of
  // the first row gives 0 + 1 + 4 = 5: one row down, column 4.
  const uint64_t at = (row_ - rect_.first_row) * cols_ + (col_ - rect_.first_col) + n;
  const uint64_t row = rect_.first_row + at / cols_;
  // Inside the loaded row of blocks the sparse parts' running slots move past the rows left
  // behind; anywhere else the next read loads the row of blocks afresh.
  if (!slow_ && ((row_ - 1) >> cell_grid::kShift) == band_ && ((row - 1) >> cell_grid::kShift) == band_) {
    for (uint64_t r = row_; r < row; ++r) pass_row(static_cast<uint32_t>((r - 1) & (cell_grid::kSide - 1)));
  } else {
    // No row lies in this band, so the next block read cannot reuse stale slots.
    band_ = ~uint64_t{0};
  }
  row_ = row;
  col_ = rect_.first_col + at % cols_;
}

Result<std::vector<Value>> sheet_rect_values(const SheetCells* cells, const CellRect& rect) {
  const uint64_t count = rect_cell_count(rect);
  std::vector<Value> values;
  try {
    // Reserving up front makes an oversized rectangle fail before any cell is read.
    values.reserve(count);
  } catch (const std::bad_alloc&) {
    return fail(kMsgOutOfMemory);
  } catch (const std::length_error&) {
    return fail(kMsgOutOfMemory);
  }
  if (count == 0) return values;
  // 64-bit counters let the loop end even when last_row is the largest 32-bit value.
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    // Charged before each row is read; a stop drops the values gathered so far.
    if (work_must_stop((rect.last_col - rect.first_col + 1) * kWorkUnitsPerCell)) return fail(work_stop_message());
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      if (cells == nullptr) {
        values.emplace_back();
        continue;
      }
      const Value* v = cells->find_value(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      values.push_back(v == nullptr ? Value() : *v);
    }
  }
  return values;
}

std::vector<std::pair<uint32_t, uint32_t>> clipped_intervals(std::span<const AxisInterval> intervals, uint32_t low,
                                                             uint32_t high) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const AxisInterval& interval : intervals) {
    const uint32_t lo = std::max(interval.first, low);
    const uint32_t hi = std::min(interval.last, high);
    // With a window of 5 to 7, 3 to 9 becomes 5 to 7, while 1 to 4 gives 5 and 4 and is dropped.
    // Overlapping or repeated intervals are not merged.
    if (lo <= hi) out.emplace_back(lo, hi);
  }
  return out;
}

}  // namespace vorpane
